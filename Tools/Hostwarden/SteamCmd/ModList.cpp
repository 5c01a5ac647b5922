// The mod list: normalising pasted and dropped text, and generating "modlist.txt".
#include "Tools/Hostwarden/SteamCmd/ModList.h"

#include <limits>

#include "Core/Debug/Logger.h"
#include "Core/IO/FileTools.h"
#include "Core/String/StringTools.h"
#include "Core/System.h"

using kv::DATAERROR;
using kv::e_Hostwarden;
using kv::IMPORTANT;
#include "Win32Toolbox/FolderSearch.h"
#include "Win32Toolbox/SystemTools.h"

namespace hw {

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Position of `needle` in `text`, ASCII letters compared without regard to case.
std::size_t FindNoCase(std::string_view text, std::string_view needle, std::size_t from = 0) {
  // The loop adds to `i` and never subtracts sizes, so its bound cannot wrap below zero; npos
  // means no match.
  if (needle.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && LowerAscii(text[i + k]) == LowerAscii(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

// The number of a text of digits; 0 when it is not one or does not fit in 64 bits.
std::uint64_t ParseId(std::string_view digits) {
  // 0 doubles as "no id", so the text "0" reads the same as a text that is not a number.
  if (!IsDecimalNumber(digits)) return 0;
  std::uint64_t value = 0;
  for (char c : digits) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, because unsigned arithmetic would wrap silently. With value
    // 1844674407370955161, digit 5 still fits (the 64-bit maximum ends in 5), while digit 6 lowers
    // the bound to 1844674407370955160 and gives 0.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The value of the query parameter whose name is exactly `name` (ASCII letters compared
// without regard to case) in the query of an address: the text after the first "?", up to a
// "#", in "&"-separated name=value pairs. Empty when there is none.
std::string_view QueryValue(std::string_view address, std::string_view name) {
  const std::size_t question = address.find('?');
  if (question == std::string_view::npos) return {};
  std::string_view query = address.substr(question + 1);
  // Without a "#", find gives npos and substr keeps the whole query.
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t equals = pair.find('=');
    // Equal lengths plus a match at 0 mean the whole name matches. Looking for "id" in
    // "appid=5&id=7" passes over the first pair and returns "7".
    if (equals != std::string_view::npos && equals == name.size() && FindNoCase(pair.substr(0, equals), name) == 0)
      return pair.substr(equals + 1);
    // The last pair has to leave here: npos + 1 wraps to 0, so nothing would be removed and the
    // loop would not end.
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

}  // namespace

bool IsDecimalNumber(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::uint64_t GetWorkshopItemId(std::string_view entry, std::uint32_t workshopAppId) {
  if (FindNoCase(entry, kSteamCommunityHost) != std::string_view::npos) {
    // An address without a usable id falls through to the path test below.
    if (const std::uint64_t value = ParseId(QueryValue(entry, "id"))) return value;
  }
  // The closing backslash makes the app id match as a whole: 12 does not match a folder named 123.
  const std::string pattern = "\\steamapps\\workshop\\content\\" + std::to_string(workshopAppId) + "\\";
  const std::size_t at = FindNoCase(entry, pattern);
  if (at != std::string_view::npos) {
    std::string_view id = entry.substr(at + pattern.size());
    // The id runs to the next backslash or the end of the text: "...\content\12\345\a.pak" gives
    // 345 for app id 12.
    id = id.substr(0, id.find('\\'));
    return ParseId(id);
  }
  return 0;
}

bool NormalizeModList(std::string& text, bool replace, std::uint32_t workshopAppId, const PathExists& exists) {
  std::string result;
  std::size_t start = 0;
  // `<=` admits the empty piece after a final separator; `start` then becomes size + 1, which ends
  // the loop.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(",;\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string_view raw = std::string_view(text).substr(start, end - start);
    start = end + 1;
    // Only pieces of no length are dropped here. "1,,2" becomes "1,2", but a piece of blanks is
    // trimmed to nothing further down and makes the call return false.
    if (raw.empty()) continue;
    if (!result.empty()) result += ',';
    const std::string piece = kv::Trim(raw);
    if (IsDecimalNumber(piece)) {
      // Copied as text, so leading zeros stay and the length is not limited to 64 bits.
      result += piece;
    } else if (const std::uint64_t id = GetWorkshopItemId(piece, workshopAppId)) {
      // This test comes before the one for existence, so a pak inside the Workshop content folder
      // is listed by its id even when the file is present.
      result += std::to_string(id);
    } else if (!piece.empty() && exists(piece)) {
      result += piece;
    } else if (kv::EndsWithNoCase(piece, ".pak")) {
      // For a missing "D:\mods\123\abc.pak", `last` stops at "abc", which is no number, and
      // `before` at "123", which becomes the entry.
      const std::string_view stem = std::string_view(piece).substr(0, piece.size() - 4);
      std::size_t last = stem.size();
      while (last > 0 && !IsSeparator(stem[last - 1])) --last;
      // The file's name without ".pak"...
      if (IsDecimalNumber(stem.substr(last))) {
        result += stem.substr(last);
        continue;
      }
      // ... or the name of the folder that holds it: the text between the last two separators.
      if (last == 0) return false;
      std::size_t before = last - 1;
      while (before > 0 && !IsSeparator(stem[before - 1])) --before;
      // The folder needs a separator on both sides, so "123\abc.pak" is refused.
      if (before == 0) return false;
      const std::string_view folder = stem.substr(before, last - 1 - before);
      if (!IsDecimalNumber(folder)) return false;
      result += folder;
    } else {
      return false;
    }
  }
  // The list is built apart from `text`, so an early false leaves the input as it was. Without
  // `replace` the call only checks.
  if (replace) text = result;
  return true;
}

ModListContent BuildModListContent(std::string_view modList, const ListItemPaks& listPaks, const PathExists& exists) {
  ModListContent out;
  std::size_t start = 0;
  while (start <= modList.size()) {
    std::size_t end = modList.find(',', start);
    if (end == std::string_view::npos) end = modList.size();
    const std::string_view raw = modList.substr(start, end - start);
    start = end + 1;
    if (raw.empty()) continue;
    const std::string piece = kv::Trim(raw);
    if (IsDecimalNumber(piece)) {
      // A number is taken as an item id without asking `exists`.
      for (const std::string& pak : listPaks(piece)) out.content += pak + "\r\n";
    } else if (!piece.empty() && exists(piece)) {
      out.content += piece + "\r\n";
    } else {
      out.issues += "The entry '" + piece + "' is neither a mod id or valid path to a pak file";
    }
  }
  return out;
}

bool PathExistsOnDisk(const std::string& path) { return kv::sys::FileExists(path) || kv::sys::FolderExists(path); }

ModListWrite WriteModListFile(const std::string& modList, const std::string& workshopContentFolder,
                              const std::string& modListPath) {
  const auto listPaks = [&workshopContentFolder](const std::string& itemId) {
    std::vector<std::string> paths;
    // The id is appended directly, so `workshopContentFolder` has to end with a separator.
    const std::string folder = workshopContentFolder + itemId + "\\";
    for (const auto& entry : kv::win32::ListFolder(folder, "*.pak"))
      if (!entry.isFolder) paths.push_back(folder + entry.name);
    return paths;
  };
  const ModListContent list = BuildModListContent(modList, listPaks, &PathExistsOnDisk);

  ModListWrite result;
  // Issues mark the result as failed but do not end the function: the entries that did resolve
  // still go on to the write below.
  if (!list.issues.empty()) {
    result.ok = false;
    result.message = "Found some issues while generating the list of mods:\r\n " + list.issues;
  }
  if (list.content.empty() && kv::sys::FileExists(modListPath) && kv::sys::IsFileReadOnly(modListPath)) {
    kv::Log(kv::IMPORTANT, kv::e_Hostwarden,
            "The file '%s' is read-only, and there are no mods specified in the UI: Skipping the modlist.txt update.",
            modListPath);
    // `ok` keeps what the issues made of it: true for an empty list, false when a bad entry left
    // the content empty.
    return result;
  }
  // A read-only file is refused on every system (a replacing move could pass over it elsewhere).
  if (kv::sys::IsFileReadOnly(modListPath) || !kv::WriteWholeFile(modListPath, list.content)) {
    result.ok = false;
    if (!result.message.empty()) result.message += "\r\n";
    result.message += "Could not save " + modListPath;
  }
  return result;
}

}  // namespace hw
