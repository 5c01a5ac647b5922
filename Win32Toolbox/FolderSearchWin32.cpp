// Win32 folder listing.
#include "Win32Toolbox/FolderSearch.h"

#include <windows.h>

#include "Core/UniqueResource.h"
#include "Win32Toolbox/Wide.h"

namespace kv::win32 {

namespace {
// A folder search, closed with FindClose.
struct FindTraits {
  using Handle = HANDLE;
  static Handle Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(Handle handle) { ::FindClose(handle); }
};
using FindHandle = kv::UniqueResource<FindTraits>;

// Reparse tags with this bit set name another place (junctions, symbolic links and the like).
constexpr DWORD kNameSurrogateBit = 0x20000000;

// A link when the entry is a reparse point whose tag names another place. The find data
// carries the tag in dwReserved0; a tag of 0 (a system that does not report it) counts as a
// link, so that an unknown reparse point is never walked into.
bool IsLink(DWORD attributes, DWORD reparseTag) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  return reparseTag == 0 || (reparseTag & kNameSurrogateBit) != 0;
}

FolderEntry EntryOf(const WIN32_FIND_DATAW& data) {
  return {Narrow(data.cFileName), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
          IsLink(data.dwFileAttributes, data.dwReserved0)};
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
}  // namespace

std::vector<FolderEntry> ListFolder(const std::string& folder, const std::string& pattern) {
  std::vector<FolderEntry> entries;
  std::string query = folder;
  if (!query.empty() && !IsSeparator(query.back())) query += '\\';
  query += pattern;
  WIN32_FIND_DATAW data{};
  FindHandle find(::FindFirstFileExW(Widen(query).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
  if (!find.valid()) return entries;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    entries.push_back(EntryOf(data));
  } while (::FindNextFileW(find.get(), &data));
  return entries;
}

bool GetFolderEntry(const std::string& path, FolderEntry& entry) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && IsSeparator(trimmed.back())) trimmed.pop_back();
  if (trimmed.empty() || trimmed.find_first_of("*?") != std::string::npos) return false;
  const std::wstring wide = Widen(trimmed);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  std::size_t cut = trimmed.size();
  while (cut > 0 && !IsSeparator(trimmed[cut - 1])) --cut;
  entry = {trimmed.substr(cut), (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0, false};
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // The tag comes with the find data of the path itself.
    WIN32_FIND_DATAW data{};
    FindHandle find(::FindFirstFileExW(wide.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
    entry.isLink = IsLink(attributes, find.valid() ? data.dwReserved0 : 0);
  }
  return true;
}

}  // namespace kv::win32
