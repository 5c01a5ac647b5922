// Win32 desktop tools: the file-open picker, the default browser and the own command line.
#include "Win32Toolbox/Desktop.h"

#include <windows.h>

#include <commdlg.h>

#include <cwchar>

#include "Win32Toolbox/Wide.h"

namespace kv::win32 {

std::string PickExistingFile(WindowHandle owner, const std::vector<FileTypeFilter>& filters,
                             const std::string& initialFolder) {
  // The type list: name and pattern pairs, each ended by a null, the whole list by a second one.
  std::wstring filterList;
  for (const FileTypeFilter& filter : filters) {
    filterList += Widen(filter.name);
    filterList += L'\0';
    filterList += Widen(filter.pattern);
    filterList += L'\0';
  }
  filterList += L'\0';
  const std::wstring folder = Widen(initialFolder);
  // Room for a path of 2048 characters.
  std::wstring path(2048, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = static_cast<HWND>(owner);
  dialog.lpstrFilter = filters.empty() ? nullptr : filterList.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = static_cast<DWORD>(path.size());
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_EXPLORER;
  if (!::GetOpenFileNameW(&dialog)) return {};
  path.resize(std::wcslen(path.c_str()));
  return Narrow(path);
}

bool OpenInDefaultBrowser(const std::string& address) { return ShellOpen(nullptr, address, "") > 32; }

std::string GetOwnCommandLine() {
  const wchar_t* line = ::GetCommandLineW();
  return line ? Narrow(line) : std::string();
}

}  // namespace kv::win32
