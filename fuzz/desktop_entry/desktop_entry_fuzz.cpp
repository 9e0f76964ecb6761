// Arbitrary bytes as a .desktop file and as an Exec value: no argument is ever empty, and splitting
// the same value twice gives the same arguments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/win/process.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string exec = DesktopEntryExec(text);
  for (std::string_view value : {std::string_view(exec), text}) {
    const auto args = ParseDesktopExec(value);
    for (const std::string& a : args) {
      if (a.empty()) std::abort();
    }
    if (ParseDesktopExec(value) != args) std::abort();
  }
  return 0;
}
