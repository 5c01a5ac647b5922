// Fuzz target: the change-log page's markers and dates on any bytes.
#include <cstdio>
#include <cstdlib>

#include "workshop_page/WorkshopPageCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem = fuzz::CheckWorkshopPage(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
