// Escaping and formatting helpers of the HTTP server.
#include "HttpServer/HttpText.h"

#include <fmt/format.h>

namespace kv {

// Turns values into text fit for a page or a log line. Escaping is one pass over the input, so an
// ampersand it writes is not escaped again: "<b>" gives "&lt;b&gt;".
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c); break;
    }
  }
  return out;
}

std::string TextForLog(std::string_view text, std::size_t limit) {
  std::string out;
  const bool cut = text.size() > limit;
  for (char c : text.substr(0, cut ? limit : text.size())) {
    const auto b = static_cast<unsigned char>(c);
    // Compared as unsigned, bytes from 128 up pass unchanged; as negative signed chars they would
    // count as below 32 and become '?'.
    out.push_back(b < 32 || b == 127 ? '?' : c);
  }
  if (cut) out += "...";
  return out;
}

std::string Ipv4AddressText(std::uint32_t address) {
  if (address == 0) return "Unknown";
  return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 0xff, (address >> 8) & 0xff, address & 0xff);
}

}  // namespace kv
