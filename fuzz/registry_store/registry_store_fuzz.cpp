// The registry store's file is read back at every start and may have been edited by hand: any bytes
// must either parse or be refused, and whatever parses must come out the same after a second pass.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/win/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string once;
  if (!RegistryStoreNormalizeText(text, once)) return 0;
  std::string twice;
  if (!RegistryStoreNormalizeText(once, twice) || twice != once) std::abort();
  return 0;
}
