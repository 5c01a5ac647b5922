// The service's command line.
#include "Tools/PortCheck/PortCheckOptions.h"

#include "Core/Net/Ipv4Address.h"

namespace portcheck {

// The defaults named in this text are written by hand and must follow those in PortCheckSettings.
const char* const kPortCheckUsage =
    "Usage: hostwarden-portcheck [--port N] [--bind ADDRESS] [--log FILE] [--trust-proxy ADDRESS]...\n"
    "  --port N               the TCP port to listen on (default 8080)\n"
    "  --bind ADDRESS         the local IPv4 address to listen on (default 0.0.0.0, every address)\n"
    "  --log FILE             append the log to FILE instead of writing it to standard output\n"
    "  --trust-proxy ADDRESS  a reverse proxy's IPv4 address whose X-Forwarded-For names the caller\n";

// Reads the arguments from left to right and gives up at the first bad one. A repeated --port,
// --bind or --log overwrites the earlier value, while each --trust-proxy adds to the set.
std::optional<PortCheckOptions> ParsePortCheckOptions(const std::vector<std::string>& arguments, std::string& error) {
  PortCheckOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    std::optional<std::string> value;
    const std::size_t equals = name.find('=');
    // The first '=' splits, so "--log=a=b" names the file "a=b". Without the leading "--" nothing
    // is split, and "-h=x" is an unknown option.
    if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    if (name == "--help" || name == "-h") {
      // Parsing goes on after --help, so a bad option behind it is still an error.
      options.help = true;
      continue;
    }
    if (name != "--port" && name != "--bind" && name != "--log" && name != "--trust-proxy") {
      error = "Unknown option '" + arguments[i] + "'";
      return std::nullopt;
    }
    if (!value) {
      if (i + 1 >= arguments.size()) {
        error = "The option " + name + " needs a value";
        return std::nullopt;
      }
      // The next argument is taken as the value whatever it looks like, and the loop then skips
      // it.
      value = arguments[++i];
    }
    if (name == "--port") {
      const std::optional<std::uint16_t> port = ParseCheckPort(*value);
      if (!port) {
        error = "The port must be a number from 1 to 65535: '" + *value + "'";
        return std::nullopt;
      }
      options.settings.port = *port;
    } else if (name == "--bind" || name == "--trust-proxy") {
      const std::optional<std::uint32_t> address = kv::ParseIpv4Address(*value);
      if (!address) {
        error = "Not a dotted IPv4 address for " + name + ": '" + *value + "'";
        return std::nullopt;
      }
      if (name == "--bind") {
        // The address was parsed only to check it; the settings keep the text, which
        // SetBindAddress is given later.
        options.settings.bindAddress = *value;
      } else {
        options.settings.trustedProxies.insert(*address);
      }
    } else {
      // "--log=" arrives here with an empty value. An empty logFile stands for standard output, so
      // it is refused rather than silently ignored.
      if (value->empty()) {
        error = "The option --log needs a file name";
        return std::nullopt;
      }
      options.logFile = *value;
    }
  }
  return options;
}

}  // namespace portcheck
