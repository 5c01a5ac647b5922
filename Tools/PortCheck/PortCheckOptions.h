#pragma once
// The service's command line.

#include <optional>
#include <string>
#include <vector>

#include "Tools/PortCheck/PortCheckServer.h"

namespace portcheck {

struct PortCheckOptions {
  PortCheckSettings settings;
  std::string logFile;  // empty: standard output
  bool help = false;
};

// "--port N", "--bind ADDRESS", "--log FILE", "--trust-proxy ADDRESS" (repeatable) and "--help",
// each also as "--name=value". Nothing, with `error` set, for anything else.
std::optional<PortCheckOptions> ParsePortCheckOptions(const std::vector<std::string>& arguments, std::string& error);

extern const char* const kPortCheckUsage;

}  // namespace portcheck
