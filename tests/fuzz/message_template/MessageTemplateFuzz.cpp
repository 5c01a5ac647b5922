// Fuzz target: message template expansion inserts values from outside as plain text and
// otherwise expands as the placeholders' order says.
#include <cstdio>
#include <cstdlib>

#include "message_template/MessageTemplateCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem = fuzz::CheckMessageTemplate(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
