#pragma once
// The fixed parts of an answer: status lines, the response header block and the MIME table.

#include <cstddef>
#include <string>
#include <string_view>

namespace kv {

// "HTTP/1.1 200 OK\r\n" and so on; an unknown status gives the 500 line.
std::string_view StatusLine(int status);

// A length meaning "no Content-Length line".
inline constexpr std::size_t kNoContentLength = static_cast<std::size_t>(-1);

// The whole header block: status line, the server's fixed lines (which forbid framing by other
// sites, forbid guessing a type other than the one given, and let a page use only the server's
// own resources: no inline script, no form sent elsewhere), `extraLines` (one or more lines without the last CR LF), "Content-Length" unless the
// length is 0 or kNoContentLength, "Content-Type" with the UTF-8 charset when a type is given,
// and the blank line.
std::string BuildResponseHeader(int status, std::size_t length, std::string_view contentType,
                                std::string_view extraLines);

// The MIME type by a path's extension (case-insensitive; "application/octet-stream" for
// anything unknown) and how long a browser may keep it: 0 for HTML pages, an hour otherwise.
struct MimeType {
  const char* type;
  int cacheSeconds;
};
MimeType GetMimeType(std::string_view path);

}  // namespace kv
