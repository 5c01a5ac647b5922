// Fuzz target: the server log parser gives the same results however its input is split.
#include <cstdio>
#include <cstdlib>

#include "server_log/ServerLogChunking.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem = fuzz::CheckServerLogChunking(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
