// BMP file images from outside (splash pictures, credits, a picture beside a mix) through the reader.
#include <cstddef>
#include <cstdint>

#include "platform/display/bitmap_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plivex_display::DecodedImage image;
  if (plivex_display::DecodeBmpFile(data, size, &image)) {
    volatile uint32_t sum = 0;
    for (uint32_t p : image.pixels) sum = sum + p;
  }
  return 0;
}
