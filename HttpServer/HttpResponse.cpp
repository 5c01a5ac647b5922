// Status lines, the response header block and the MIME table.
#include "HttpServer/HttpResponse.h"

#include <fmt/format.h>

#include "Core/String/StringTools.h"

namespace kv {

// Builds the text that goes ahead of a response body and picks the content type for a file path.
// BuildResponseHeader starts with StatusLine, adds the fixed headers, then the caller's lines,
// length and type, and closes with the blank line. GetMimeType works on its own and pairs the type
// with a cache time in seconds. A status without its own case goes out as 500, so a new one must
// be added to the switch.
std::string_view StatusLine(int status) {
  switch (status) {
    case 200: return "HTTP/1.1 200 OK\r\n";
    case 201: return "HTTP/1.1 201 Created\r\n";
    case 202: return "HTTP/1.1 202 Accepted\r\n";
    case 204: return "HTTP/1.1 204 No Content\r\n";
    case 303: return "HTTP/1.1 303 See Other\r\n";
    case 400: return "HTTP/1.1 400 Bad Request\r\n";
    case 404: return "HTTP/1.1 404 Not Found\r\n";
    case 429: return "HTTP/1.1 429 Too Many Requests\r\n";
    case 501: return "HTTP/1.1 501 Method Not Implemented\r\n";
    case 503: return "HTTP/1.1 503 Service Unavailable\r\n";
    default: return "HTTP/1.1 500 Internal Server Error\r\n";
  }
}

std::string BuildResponseHeader(int status, std::size_t length, std::string_view contentType,
                                std::string_view extraLines) {
  std::string header;
  header.reserve(480 + extraLines.size());
  header += StatusLine(status);
  header +=
      "Server: KV5 Minimalistic HTTP Server\r\n"
      "Connection: close\r\n"
      "Accept-Ranges: none\r\n"
      "Access-Control-Allow-Headers: access-control-allow-origin\r\n"
      "Access-Control-Allow-Origin: *\r\n"
      "X-Frame-Options: DENY\r\n"
      "X-Content-Type-Options: nosniff\r\n"
      "Content-Security-Policy: default-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'\r\n";
  // The line end is added here, so extraLines must come without a final one; a second would end
  // the header block early.
  if (!extraLines.empty()) {
    header += extraLines;
    header += "\r\n";
  }
  // A length of 0 sends no Content-Length, just like kNoContentLength; "Connection: close" then
  // marks the end of the body.
  if (length != 0 && length != kNoContentLength) header += fmt::format("Content-Length: {}\r\n", length);
  // The charset is appended to whatever type is given, so callers pass the bare type.
  if (!contentType.empty()) {
    header += "Content-Type: ";
    header += contentType;
    header += "; charset=utf-8\r\n";
  }
  header += "\r\n";
  return header;
}

MimeType GetMimeType(std::string_view path) {
  struct Entry {
    const char* extension;
    const char* type;
  };
  static constexpr Entry kTable[] = {
      {".html", "text/html"},   {".txt", "text/plain"}, {".nfo", "text/plain"},
      {".ico", "image/x-icon"}, {".gif", "image/gif"},  {".png", "image/png"},
      {".jpg", "image/jpeg"},   {".bmp", "image/bmp"},  {".css", "text/css"},
      {".js", "application/javascript"}, {".swf", "application/x-shockwave-flash"},
  };
  // Set apart from the table, so unknown extensions also get 3600 seconds; ".html" gets 0.
  const int cacheSeconds = EndsWithNoCase(path, ".html") ? 0 : 3600;
  for (const Entry& e : kTable)
    if (EndsWithNoCase(path, e.extension)) return {e.type, cacheSeconds};
  return {"application/octet-stream", cacheSeconds};
}

}  // namespace kv
