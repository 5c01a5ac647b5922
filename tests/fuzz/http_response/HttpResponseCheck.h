#pragma once
// The HTTP client's reading of a response: the head's lines fed one at a time as a transfer
// hands them over, the status and the announced length read from single lines, and the wait a
// rate limit names ("Retry-After", or "retry_after" in the body). Nothing may fault, what is
// kept stays within its bound, the fields are those of the last response's head, and a wait is
// a sane one. Shared by the fuzz target and the corpus replay test.
//
// Input: one byte chooses the bound of the kept fields (a small one, or the loader's); the rest
// is the response: its head's lines, each ended by LF, up to the first empty one (LF or CR LF
// alone), then the body.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Core/IO/HttpResponseHead.h"
#include "Core/String/StringTools.h"
#include "FuzzInput.h"
#include "Tools/Hostwarden/Notices/DiscordWebhook.h"

namespace fuzz {

inline std::string CheckHttpResponse(const std::uint8_t* data, std::size_t size) {
  InputReader input(data, size);
  const std::uint8_t choice = input.Byte();
  const std::size_t bound = choice < 128 ? 1 + choice * 2u : kv::HttpResponseHead::kDefaultMaxFieldBytes;
  std::string_view rest = input.Rest();
  std::vector<std::string_view> lines;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
    rest.remove_prefix(line.size());
    if (line == "\n" || line == "\r\n") break;
    lines.push_back(line);
  }
  const std::string body(rest);

  kv::HttpResponseHead head(bound);
  std::size_t lastStatusLine = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    head.AddLine(line);
    const int status = kv::HttpStatusOfLine(line);
    if (status < 0 || status > 999) return "a status out of range: " + std::to_string(status);
    if (kv::IsHttpStatusLine(line)) {
      lastStatusLine = i;
      if (head.Status() != status) return "the status is not that of the last status line";
    } else if (status != 0) {
      return "a status from a line that is no status line";
    }
    const long long length = kv::HttpContentLengthOfLine(line);
    if (length < -1) return "a negative announced length";
    if (length >= 0 && !kv::StartsWithNoCase(line, "Content-Length:")) return "a length from another line";
  }
  if (lastStatusLine == lines.size() && head.Status() != 0) return "a status without a status line";

  // The fields: those of the lines after the last status line that hold a colon after their
  // first byte, up to the first that would take the kept lines past the bound.
  std::vector<std::pair<std::string, std::string>> expected;
  std::size_t kept = 0;
  for (std::size_t i = lastStatusLine == lines.size() ? 0 : lastStatusLine + 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    if (line.size() > bound - kept) break;
    kept += line.size();
    expected.emplace_back(kv::Trim(line.substr(0, colon)), kv::Trim(line.substr(colon + 1)));
  }
  if (head.Fields() != expected) return "the kept fields differ from the last head's field lines";
  for (const auto& [name, value] : head.Fields()) {
    std::string first;
    for (const auto& [other, otherValue] : head.Fields()) {
      if (kv::EqualsNoCase(other, name)) {
        first = otherValue;
        break;
      }
    }
    if (head.Field(name) != first) return "a field looked up by name is not the first of that name";
  }

  const auto wait = DiscordRetryAfter(head.Field("Retry-After"), body);
  if (wait && (wait->count() < 0 || wait->count() > 86'400'000)) return "an absurd wait: " + std::to_string(wait->count());
  if (DiscordRetryAfter(head.Field("Retry-After"), body) != wait) return "the wait is not the same twice";
  return {};
}

}  // namespace fuzz
