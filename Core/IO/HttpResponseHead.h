#pragma once
// The head of an HTTP response as a client receives it, one header line at a time: the status
// line and the header fields. Pure: lines in, values out. The URL loader feeds it the lines its
// transfer hands over; a download reads the status and the announced length of the body from
// single lines as they come.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv {

// True when the line is a status line: it begins with "HTTP/" (the case aside).
bool IsHttpStatusLine(std::string_view line);

// The status code of a status line ("HTTP/1.1 429 Too Many Requests"): the three digits after
// its first blank, which end the line or are followed by a blank, CR or LF; 0 when the line is
// no status line or has no such code.
int HttpStatusOfLine(std::string_view line);

// The value of a "Content-Length:" header line (the name's case aside, blanks around the value
// ignored); -1 when the line is another one or its value is not a plain decimal number, the
// largest long long when the number has more than 18 digits.
long long HttpContentLengthOfLine(std::string_view line);

class HttpResponseHead {
 public:
  static constexpr std::size_t kDefaultMaxFieldBytes = 64 * 1024;

  explicit HttpResponseHead(std::size_t maxFieldBytes = kDefaultMaxFieldBytes) : m_MaxFieldBytes(maxFieldBytes) {}

  // One line as received, its line end included or not. A status line begins the head of a
  // new response (after an interim "100 Continue", say): the status and fields of the one
  // before are forgotten. A field line ("Name: value": a colon after its first byte) is kept,
  // name and value trimmed of white space, while the field lines kept since the status line take
  // at most the bound in bytes (as received); from the first that does not fit on, none is kept.
  // Other lines (the blank line that ends the head) change nothing.
  void AddLine(std::string_view line);
  void Clear();

  // The status of the last status line; 0 when there was none or it had no code.
  int Status() const { return m_Status; }
  // The kept fields, in order, names as sent.
  const std::vector<std::pair<std::string, std::string>>& Fields() const { return m_Fields; }
  // The value of the first kept field of that name (compared without case); empty when none.
  std::string Field(std::string_view name) const;

 private:
  std::size_t m_MaxFieldBytes;
  std::size_t m_FieldBytes = 0;
  int m_Status = 0;
  std::vector<std::pair<std::string, std::string>> m_Fields;
};

}  // namespace kv
