#pragma once
// One parsed HTTP request: request line, query string and form-body parameters, header lines
// and body. Parsing works on the bytes received so far, so the same code serves the socket
// loop, the unit tests and the fuzzer.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "HttpServer/HttpLimits.h"

namespace kv {

enum class HttpMethod : int { Get = 0, Post = 1, Options = 2, Other = 3 };

enum class HttpParseResult {
  Complete,                // a GET, POST or OPTIONS request that can be answered
  Incomplete,              // more bytes are needed
  Malformed,               // not understood (request line, method, target, length, encoding)
  UnsupportedContentType,  // a POST body of another type than form fields
  HeaderTooLarge,          // no end of the header block within the limit
  BodyTooLarge,            // a Content-Length above the limit
};

// Less-than on texts without regard to ASCII case (header names).
struct NoCaseLess {
  bool operator()(std::string_view a, std::string_view b) const;
  using is_transparent = void;
};

class HttpQuery {
 public:
  // Parses the bytes received so far from their start. Incomplete asks for more; every other
  // result is final. Parameters, headers and body are replaced by each call.
  HttpParseResult Parse(std::string_view received, const HttpLimits& limits);

  // A parameter by its lower-case name, or `defaultValue`.
  std::string GetParameter(std::string_view name, std::string_view defaultValue = {}) const;
  bool HasParameter(std::string_view name) const { return m_Parameters.count(std::string(name)) != 0; }
  // A header's trimmed value, whatever the case of its name; empty when absent.
  std::string GetHeader(std::string_view name) const;

  HttpMethod m_Method = HttpMethod::Other;
  std::string m_Target;   // the second token of the request line, as sent
  std::string m_Path;     // the target up to its first question mark
  std::string m_Version;  // the third token, as sent
  std::map<std::string, std::string> m_Parameters;  // lower-case name -> decoded value
  std::map<std::string, std::string, NoCaseLess> m_Headers;  // name as first sent -> value
  std::string m_Body;
  // After Incomplete: the number of bytes the whole request needs when that is known (a POST
  // whose header block has arrived), else 0.
  std::size_t m_BytesNeeded = 0;

  // The folder of the server's files, made once at start-up: the folder gets a trailing
  // backslash and is created with its parents when missing. Request bodies are never stored
  // anywhere; the folder is kept for the framework's start-up sequence.
  static bool SetStoragePath(const std::string& folder);
  static std::string GetStoragePath();
};

// Adds the fields of a query string ("a=1&b=x+y%21") to `parameters`: names lower-cased and
// not decoded; values decoded (plus is a blank, %XX a byte, a bad escape stays as it is); a
// repeated name gets "|" and the new value appended.
void ParseQueryString(std::string_view text, std::map<std::string, std::string>& parameters);
std::string DecodeQueryValue(std::string_view text);

}  // namespace kv
