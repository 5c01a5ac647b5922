// Win32 folder listing.
#include "Win32Toolbox/FolderSearch.h"

#include <windows.h>

#include "Win32Toolbox/Wide.h"

namespace kv::win32 {

namespace {
class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : m_Handle(handle) {}
  ~FindHandle() {
    if (m_Handle != INVALID_HANDLE_VALUE) ::FindClose(m_Handle);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  HANDLE get() const { return m_Handle; }
  bool valid() const { return m_Handle != INVALID_HANDLE_VALUE; }

 private:
  HANDLE m_Handle;
};
}  // namespace

std::vector<FolderEntry> ListFolder(const std::string& folder, const std::string& pattern) {
  std::vector<FolderEntry> entries;
  std::string query = folder;
  if (!query.empty() && query.back() != '\\' && query.back() != '/') query += '\\';
  query += pattern;
  WIN32_FIND_DATAW data{};
  FindHandle find(::FindFirstFileExW(Widen(query).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
  if (!find.valid()) return entries;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    entries.push_back({Narrow(name), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (::FindNextFileW(find.get(), &data));
  return entries;
}

}  // namespace kv::win32
