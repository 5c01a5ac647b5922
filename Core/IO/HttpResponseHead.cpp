// The head of an HTTP response, line by line.
#include "Core/IO/HttpResponseHead.h"

#include <cstdlib>
#include <limits>

#include "Core/String/StringTools.h"

namespace kv {

bool IsHttpStatusLine(std::string_view line) { return StartsWithNoCase(line, "HTTP/"); }

// For "HTTP/1.1 429 Too Many Requests" the first blank is at 8, so the code is read from positions
// 9 to 11 and position 12 must end it. "HTTP/1.1 4290" therefore gives 0, not 429.
int HttpStatusOfLine(std::string_view line) {
  if (!IsHttpStatusLine(line)) return 0;
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos || line.size() - blank - 1 < 3) return 0;
  const std::string_view code = line.substr(blank + 1, 3);
  int status = 0;
  for (const char c : code) {
    if (c < '0' || c > '9') return 0;
    status = status * 10 + (c - '0');
  }
  const std::size_t after = blank + 4;
  if (after < line.size() && line[after] != ' ' && line[after] != '\r' && line[after] != '\n') return 0;
  return status;
}

long long HttpContentLengthOfLine(std::string_view line) {
  constexpr std::string_view kName = "Content-Length:";
  if (!StartsWithNoCase(line, kName)) return -1;
  const std::string value = Trim(line.substr(kName.size()));
  if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return -1;
  // Any 18-digit number fits in a long long, so atoll below cannot overflow. Leading zeros count
  // towards the 18.
  if (value.size() > 18) return std::numeric_limits<long long>::max();
  return std::atoll(value.c_str());
}

void HttpResponseHead::AddLine(std::string_view line) {
  if (IsHttpStatusLine(line)) {
    Clear();
    m_Status = HttpStatusOfLine(line);
    return;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return;
  // m_FieldBytes never exceeds m_MaxFieldBytes, so the subtraction cannot wrap. Once the count is
  // set to the bound no room is left, and as a field line has at least two bytes, each later one
  // is refused until the count is reset.
  if (line.size() > m_MaxFieldBytes - m_FieldBytes) {
    m_FieldBytes = m_MaxFieldBytes;  // nothing after a field that did not fit is kept either
    return;
  }
  m_FieldBytes += line.size();
  m_Fields.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
}

void HttpResponseHead::Clear() {
  m_Status = 0;
  m_FieldBytes = 0;
  m_Fields.clear();
}

std::string HttpResponseHead::Field(std::string_view name) const {
  // A field sent with an empty value looks the same as an absent one here; Fields() tells them
  // apart.
  for (const auto& [field, value] : m_Fields)
    if (EqualsNoCase(field, name)) return value;
  return {};
}

}  // namespace kv
