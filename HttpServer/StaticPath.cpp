// Checking and spelling the paths of static files.
#include "HttpServer/StaticPath.h"

#include "Core/String/StringTools.h"

namespace kv {

namespace {

// Decides whether a requested file path may be looked up, and rewrites it into the spelling used
// for the lookup. The check refuses bad bytes in the raw path first, then normalizes it and tests
// each part, since decoding can produce spaces the raw text hides. NormalizeStaticPath itself
// refuses nothing, so LoadStaticFile calls it only after the check has passed.
constexpr std::size_t kMaxPathBytes = 1024;

// Looks only at what precedes the first dot, without trailing spaces, so "nul.txt" and "com1 .log"
// both match.
bool IsDeviceName(std::string_view part) {
  std::string_view base = part.substr(0, part.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  static constexpr std::string_view kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (std::string_view name : kNames)
    if (EqualsNoCase(base, name)) return true;
  if (base.size() == 4 && (StartsWithNoCase(base, "COM") || StartsWithNoCase(base, "LPT")) && base[3] >= '0' &&
      base[3] <= '9')
    return true;
  return false;
}

bool IsAllowedEscape(std::string_view rest) {
  return StartsWithNoCase(rest, "%20") || StartsWithNoCase(rest, "%3C") || StartsWithNoCase(rest, "%3E");
}

}  // namespace

bool IsAllowedStaticPath(std::string_view path) {
  if (path.size() > kMaxPathBytes) return false;
  if (!path.empty() && path.front() == '/') return false;
  if (path.find("..") != std::string_view::npos) return false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto b = static_cast<unsigned char>(path[i]);
    // Control bytes, and every byte of a non-ASCII character: the system would read some of
    // them as other characters (a superscript digit as a device number, a full-width dot ...).
    if (b < 32 || b >= 127) return false;
    switch (path[i]) {
      case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        return false;
      case '%':
        // Only escapes that NormalizeStaticPath rewrites pass, so an accepted path has no percent
        // sign left once normalized.
        if (!IsAllowedEscape(path.substr(i))) return false;
        break;
      default:
        break;
    }
  }
  // Every part of the path as it will be looked up.
  const std::string normalized = NormalizeStaticPath(path);
  if (!normalized.empty() && normalized.front() == '\\') return false;
  std::size_t start = 0;
  // The last part ends at size(), which moves start one past it and ends the loop.
  while (start <= normalized.size()) {
    std::size_t end = normalized.find('\\', start);
    if (end == std::string::npos) end = normalized.size();
    const std::string_view part = std::string_view(normalized).substr(start, end - start);
    if (!part.empty()) {
      if (part.back() == '.' || part.back() == ' ' || part.front() == ' ') return false;
      if (IsDeviceName(part)) return false;
    }
    start = end + 1;
  }
  return true;
}

// A run of slashes of either kind becomes one backslash: "a//b%20c" gives "a\b c".
std::string NormalizeStaticPath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (c == '/' || c == '\\') {
      if (out.empty() || out.back() != '\\') out.push_back('\\');
    } else if (c == '%' && StartsWithNoCase(path.substr(i), "%20")) {
      out.push_back(' ');
      i += 2;
    } else if (c == '%' && (StartsWithNoCase(path.substr(i), "%3C") || StartsWithNoCase(path.substr(i), "%3E"))) {
      out.push_back('_');
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  // "users" must match in case but may stand anywhere in the path; the extension matches in any
  // case: "users/7.PNG" becomes "users\7.jpg".
  if (out.find("users") != std::string::npos && EndsWithNoCase(out, ".png")) out.replace(out.size() - 4, 4, ".jpg");
  return out;
}

// The trailing backslash lets LoadFromRoots join root, folder and path directly; an empty result,
// as on 5 December, makes it skip the seasonal lookup.
std::string SeasonalFolder(DateTime utc) {
  const CalendarTime c = ToUtcCalendar(utc);
  if (c.month == 12 && c.day >= 6) return "christmas\\";
  if (c.month == 1 && c.day <= 14) return "newyear\\";
  return {};
}

}  // namespace kv
