// libFuzzer target: an INI file read, edited, written and read again gives back what was read
// and what was set (see IniRoundTrip.h for the input's layout).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "IniRoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string failure =
      initrip::CheckIniRoundTrip(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!failure.empty()) {
    std::fprintf(stderr, "INI round trip broken: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
