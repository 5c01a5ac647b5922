// Parsing one HTTP request from the bytes received so far.
#include "HttpServer/HttpQuery.h"

#include <mutex>

#include "Core/Debug/Logger.h"
#include "Core/IO/FileTools.h"
#include "HttpServer/HttpText.h"

namespace kv {

namespace {

// Turns the bytes received so far into a request: method, path, headers, parameters and body.
// HttpQuery::Parse starts over from the first byte on each call, so a caller appends data and
// calls again while the result is Incomplete. It cuts off the header block, reads the request line
// and headers, and for a POST goes on to the length, body and form fields. ParseQueryString fills
// one parameter map from both the URL and the body. Apart from the requests, a storage folder
// shared by the whole process is kept under a mutex.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::string_view kLineEnd = "\r\n";
// Space, tab, form feed, vertical tab, CR and LF.
constexpr std::string_view kValueBlanks = " \t\f\v\r\n";

std::string_view TrimView(std::string_view text, std::string_view chars) {
  const std::size_t first = text.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(chars);
  return text.substr(first, last - first + 1);
}

// A Content-Length value: decimal digits only, at most 18 of them.
bool ParseLength(std::string_view text, std::size_t& length) {
  // Eighteen digits stay below 10^18, so the sum cannot overflow a 64-bit size_t. Signs, blanks
  // and an empty text are refused, which also makes a missing header fail.
  if (text.empty() || text.size() > 18) return false;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  length = value;
  return true;
}

bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

bool HasControlByte(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) return true;
  }
  return false;
}

// Guards g_StoragePath, which is shared by all threads.
std::mutex g_StorageLock;
std::string g_StoragePath;

}  // namespace

// Both sides are folded before comparing, so "HOST" and "host" are one key in the header map. When
// one text is the start of the other, the shorter sorts first. Bytes compare as unsigned, so the
// order does not depend on whether char is signed.
bool NoCaseLess::operator()(std::string_view a, std::string_view b) const {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char x = LowerAscii(a[i]);
    const char y = LowerAscii(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return a.size() < b.size();
}

// Works in one pass and does not look at its own output again: "%2541" becomes "%41", not "A". An
// escape may give any byte, including zero or a line break.
std::string DecodeQueryValue(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      // The test i + 2 < size means both digits exist: "%41" passes at i = 0, while "%4" is copied
      // unchanged.
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void ParseQueryString(std::string_view text, std::map<std::string, std::string>& parameters) {
  std::size_t start = 0;
  // The bound is inclusive so that an empty last piece ends normally; after the last piece start
  // is size + 1. Empty pieces, as in "a=1&&b=2", are skipped.
  while (start <= text.size()) {
    std::size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    if (!piece.empty()) {
      const std::size_t equals = piece.find('=');
      std::string name(piece.substr(0, equals));
      for (char& c : name) c = LowerAscii(c);
      const std::string value =
          equals == std::string_view::npos ? std::string() : DecodeQueryValue(piece.substr(equals + 1));
      // try_emplace leaves an existing entry alone and reports it, so "A=1&a=2" ends as "1|2"
      // under "a".
      auto [it, inserted] = parameters.try_emplace(std::move(name), value);
      if (!inserted) {
        it->second += '|';
        it->second += value;
      }
    }
    start = end + 1;
  }
}

HttpParseResult HttpQuery::Parse(std::string_view received, const HttpLimits& limits) {
  m_Method = HttpMethod::Other;
  m_Target.clear();
  m_Path.clear();
  m_Version.clear();
  m_Parameters.clear();
  m_Headers.clear();
  m_Body.clear();
  m_BytesNeeded = 0;

  const std::size_t headerEnd = received.find(kHeaderEnd);
  if (headerEnd == std::string_view::npos) {
    // Once maxHeaderBytes have arrived without the blank line, its end could only lie past the
    // limit, so waiting for more is pointless.
    return received.size() >= limits.maxHeaderBytes ? HttpParseResult::HeaderTooLarge : HttpParseResult::Incomplete;
  }
  if (headerEnd + kHeaderEnd.size() > limits.maxHeaderBytes) return HttpParseResult::HeaderTooLarge;
  const std::string_view head = received.substr(0, headerEnd);

  // The request line: method, target and version, separated by blanks or tabs.
  std::size_t lineEnd = head.find(kLineEnd);
  const std::string_view requestLine = head.substr(0, lineEnd);
  std::string_view tokens[3];
  std::size_t count = 0;
  // Stops after three tokens; further text on the request line is ignored. Fewer than three is
  // malformed.
  for (std::size_t at = 0; at < requestLine.size() && count < 3;) {
    const std::size_t begin = requestLine.find_first_not_of(" \t", at);
    if (begin == std::string_view::npos) break;
    std::size_t end = requestLine.find_first_of(" \t", begin);
    if (end == std::string_view::npos) end = requestLine.size();
    tokens[count++] = requestLine.substr(begin, end - begin);
    at = end;
  }
  if (count < 3) return HttpParseResult::Malformed;
  // Method names are matched with their case, so "get" is malformed.
  if (tokens[0] == "GET") {
    m_Method = HttpMethod::Get;
  } else if (tokens[0] == "POST") {
    m_Method = HttpMethod::Post;
  } else if (tokens[0] == "OPTIONS") {
    m_Method = HttpMethod::Options;
  } else {
    return HttpParseResult::Malformed;
  }
  if (tokens[1].empty() || tokens[1][0] != '/' || HasControlByte(tokens[1])) return HttpParseResult::Malformed;
  m_Target.assign(tokens[1]);
  m_Version.assign(tokens[2]);
  const std::size_t question = m_Target.find('?');
  m_Path = m_Target.substr(0, question);
  if (question != std::string::npos) ParseQueryString(std::string_view(m_Target).substr(question + 1), m_Parameters);

  // Header lines: name before the first colon, value trimmed; a later line of the same name
  // (in any case) replaces the value. Lines without a colon carry nothing.
  while (lineEnd != std::string_view::npos) {
    const std::size_t begin = lineEnd + kLineEnd.size();
    // lineEnd must move on before the colon test below, since its continue relies on it to reach
    // the next line. The last line has no line end inside head, so npos ends the loop.
    lineEnd = head.find(kLineEnd, begin);
    const std::string_view line = head.substr(begin, lineEnd == std::string_view::npos ? head.npos : lineEnd - begin);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    m_Headers[std::string(line.substr(0, colon))] = std::string(TrimView(line.substr(colon + 1), kValueBlanks));
  }

  // A GET or OPTIONS is complete with its header block; bytes after it are not looked at.
  if (m_Method != HttpMethod::Post) return HttpParseResult::Complete;

  // A POST carries form fields of a known length; a chunked body is not taken.
  if (m_Headers.count("Transfer-Encoding") != 0) return HttpParseResult::Malformed;
  std::size_t length = 0;
  if (!ParseLength(GetHeader("Content-Length"), length)) return HttpParseResult::Malformed;
  // Checked before waiting for the body, so an oversized POST is refused as soon as its headers
  // are in.
  if (length > limits.maxBodyBytes) return HttpParseResult::BodyTooLarge;
  const std::string_view rest = received.substr(headerEnd + kHeaderEnd.size());
  if (rest.size() < length) {
    // With headerEnd at 196 and a length of 50, the request needs 196 + 4 + 50 = 250 bytes.
    m_BytesNeeded = headerEnd + kHeaderEnd.size() + length;
    return HttpParseResult::Incomplete;
  }
  m_Body.assign(rest.substr(0, length));

  // mediaType below is a view into this string, so it must stay a named local.
  const std::string contentType = GetHeader("Content-Type");
  if (contentType.empty()) return HttpParseResult::Malformed;
  const std::string_view mediaType = TrimView(std::string_view(contentType).substr(0, contentType.find(';')), " \t");
  if (EqualsNoCaseAscii(mediaType, "application/x-www-form-urlencoded")) {
    // Form fields join those of the URL: "a=1" there and "a=2" here give "1|2". A body with raw
    // control bytes adds no fields, yet the request is still Complete.
    if (!HasControlByte(m_Body)) ParseQueryString(m_Body, m_Parameters);
    return HttpParseResult::Complete;
  }
  return HttpParseResult::UnsupportedContentType;
}

std::string HttpQuery::GetParameter(std::string_view name, std::string_view defaultValue) const {
  // This map compares by exact case, so a name with capitals finds nothing: the keys were
  // lower-cased on parsing.
  const auto it = m_Parameters.find(std::string(name));
  return it == m_Parameters.end() ? std::string(defaultValue) : it->second;
}

std::string HttpQuery::GetHeader(std::string_view name) const {
  const auto it = m_Headers.find(name);
  return it == m_Headers.end() ? std::string() : it->second;
}

bool HttpQuery::SetStoragePath(const std::string& folder) {
  std::string path = folder;
  if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += '\\';
  // Held over both the folder creation and the assignment; on failure the earlier path stays in
  // place.
  std::lock_guard<std::mutex> lock(g_StorageLock);
  if (!CreateFolderChain(path)) {
    Log(CODEERROR, e_VfsStorage, "HttpQuery: Could not set '%s' as storage path", path);
    return false;
  }
  g_StoragePath = path;
  return true;
}

std::string HttpQuery::GetStoragePath() {
  // The copy is made under the lock, so a caller's string is unaffected by a later SetStoragePath.
  std::lock_guard<std::mutex> lock(g_StorageLock);
  return g_StoragePath;
}

}  // namespace kv
