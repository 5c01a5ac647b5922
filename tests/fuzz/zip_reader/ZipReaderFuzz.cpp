// Fuzz target: the zip reader and the inflater never crash, never exceed their ceilings and
// always give a reason for a failure.
#include <cstdio>
#include <cstdlib>

#include "zip_reader/ZipReaderCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem = fuzz::CheckZipReader(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
