// Fuzz target: the KeyValues reader keeps its bounds on any bytes.
#include <cstdio>
#include <cstdlib>

#include "acf_file/AcfFileCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem = fuzz::CheckAcfFile(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
