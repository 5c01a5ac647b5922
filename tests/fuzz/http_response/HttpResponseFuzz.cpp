// Fuzz target: the HTTP client's reading of a response's head and of a rate limit's wait.
#include <cstdio>
#include <cstdlib>

#include "Core/Debug/Logger.h"
#include "http_response/HttpResponseCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kv::StartLogging(0);  // a writer that drains the log queue; nothing is written anywhere
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem = fuzz::CheckHttpResponse(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
