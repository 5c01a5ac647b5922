// Win32 implementation of the system tools declared in Win32Toolbox/SystemTools.h.
#include "Win32Toolbox/SystemTools.h"

#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Win32Toolbox/FolderSearch.h"
#include "Win32Toolbox/Wide.h"

namespace kv::sys {

bool GetAffinityMasks(std::uint64_t& processMask, std::uint64_t& systemMask) {
  // The call writes DWORD_PTR values, which are 32 bits wide in a 32-bit process, so they go
  // through locals instead of straight into the 64-bit results.
  DWORD_PTR process = 0, system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) {
    processMask = systemMask = 0;
    return false;
  }
  processMask = process;
  systemMask = system;
  return true;
}

NamedMutex::~NamedMutex() { Close(); }

bool NamedMutex::Create(const std::string& name, std::uint32_t& error) {
  // A mutex held from an earlier call goes first; otherwise creating the same name again would
  // collide with this object's own handle. After a failed Create the object therefore holds
  // nothing.
  Close();
  ::SetLastError(0);
  UniqueHandle mutex(::CreateMutexW(nullptr, TRUE, win32::Widen(name).c_str()));
  // For a name that already exists, CreateMutexW still returns a valid handle and reports the fact
  // only through the last error. That is why the error is cleared before the call and tested along
  // with the handle.
  error = ::GetLastError();
  if (!mutex || error != 0) return false;
  m_Handle = std::move(mutex);
  return true;
}

void NamedMutex::Close() {
  // Makes a repeated Close harmless, as when the destructor runs after an explicit one. Windows
  // lets only the owning thread release a mutex, so Close belongs on the thread that called
  // Create.
  if (!m_Handle) return;
  ::ReleaseMutex(static_cast<HANDLE>(m_Handle.get()));
  m_Handle.reset();
}

int ShowNativeMessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                         unsigned flags, std::uint32_t& error) {
  const int answer = ::MessageBoxW(static_cast<HWND>(owner), win32::Widen(text).c_str(),
                                   win32::Widen(caption).c_str(), flags);
  if (answer == 0) error = ::GetLastError();
  return answer;
}

namespace {
// Returning FALSE ends the enumeration at the first match. GetParent also reports the owner of a
// popup window, so owned dialogs are passed over as well.
BOOL CALLBACK FindTopWindow(HWND window, LPARAM param) {
  if (::GetParent(window) == nullptr && ::IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(param) = window;
    return FALSE;
  }
  return TRUE;
}
}  // namespace

WindowHandle GetThreadTopWindow() {
  HWND found = nullptr;
  ::EnumThreadWindows(::GetCurrentThreadId(), FindTopWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

WindowHandle GetActiveWindowOfThread() { return ::GetActiveWindow(); }
bool IsFileReadOnly(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(win32::Widen(path).c_str());
  // The failure value has all bits set, so without the first test a missing file would count as
  // read-only.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

bool CopyFileReplacing(const std::string& from, const std::string& to) {
  return ::CopyFileW(win32::Widen(from).c_str(), win32::Widen(to).c_str(), FALSE) != 0;
}

bool MoveFileReplacing(const std::string& from, const std::string& to) {
  // The copy flag lets a move to another volume work as a copy followed by a delete.
  return ::MoveFileExW(win32::Widen(from).c_str(), win32::Widen(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != 0;
}

namespace {

// Deletes one file, or one link (the link itself), clearing a read-only attribute when that is
// what stops it.
bool DeleteEntry(const std::string& path, bool folderLink) {
  const std::wstring wide = win32::Widen(path);
  // A link to a folder has to be removed as a directory, which leaves its target alone;
  // DeleteFileW would refuse it.
  const auto remove = [&] { return folderLink ? ::RemoveDirectoryW(wide.c_str()) : ::DeleteFileW(wide.c_str()); };
  if (remove()) return true;
  // A read-only attribute shows up as "access denied". Other errors, such as a file in use, would
  // not be cured by clearing attributes.
  if (::GetLastError() != ERROR_ACCESS_DENIED) return false;
  ::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
  return remove() != 0;
}

// Files and links first, then the sub-folders, then the folder. A junction or symbolic link is
// deleted as a link: nothing it points to is ever entered.
bool DeleteTree(const std::string& folder) {
  bool ok = true;
  std::vector<std::string> subfolders;
  for (const win32::FolderEntry& entry : win32::ListFolder(folder, "*")) {
    const std::string full = folder + "\\" + entry.name;
    if (entry.IsFolderToEnter())
      subfolders.push_back(full);
    else
      ok = DeleteEntry(full, entry.isFolder) && ok;
  }
  // The call stands to the left of && so that an earlier failure does not skip it: as much as
  // possible is deleted, and the result still reports the failure.
  for (const std::string& sub : subfolders) ok = DeleteTree(sub) && ok;
  // The folder comes last because RemoveDirectoryW only takes an empty one.
  return DeleteEntry(folder, true) && ok;
}

}  // namespace

bool DeleteFolderTree(const std::string& path) {
  std::string folder = path;
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  // Trailing separators are already gone, so "C:\" arrives here as "C:" and "\" as an empty
  // string.
  if (folder.empty() || (folder.size() == 2 && folder[1] == ':')) return false;  // never a whole drive
  win32::FolderEntry self;
  if (!win32::GetFolderEntry(folder, self)) return false;
  // Links must be handled before folders, since a junction is both and DeleteTree would list the
  // contents of its target.
  if (self.isLink) return DeleteEntry(folder, self.isFolder);
  return self.isFolder && DeleteTree(folder);
}

bool RenameFolder(const std::string& from, const std::string& to) {
  std::wstring source = win32::Widen(from);
  std::wstring target = win32::Widen(to);
  while (source.size() > 3 && (source.back() == L'\\' || source.back() == L'/')) source.pop_back();
  while (target.size() > 3 && (target.back() == L'\\' || target.back() == L'/')) target.pop_back();
  // Without flags the call fails when the target exists, and it does not copy to another volume.
  // The trimming above stops at three characters to keep a root such as "C:\" intact.
  return ::MoveFileExW(source.c_str(), target.c_str(), 0) != 0;
}

ShellRun ShellExecuteAndWait(WindowHandle owner, const std::string& program, const std::string& parameters,
                             unsigned timeLimitMs) {
  ShellRun run;
  const std::wstring file = win32::Widen(program);
  const std::wstring arguments = win32::Widen(parameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // Without SEE_MASK_NOCLOSEPROCESS no process handle comes back, and there would be nothing to
  // wait for.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;  // no error box: scripts run unattended
  info.hwnd = static_cast<HWND>(owner);
  info.lpVerb = nullptr;
  info.lpFile = file.c_str();
  info.lpParameters = arguments.empty() ? nullptr : arguments.c_str();
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) {
    run.error = ::GetLastError();
    return run;
  }
  run.started = true;
  const UniqueHandle process(info.hProcess);
  // The shell can succeed without giving a process, for instance when a running program takes over
  // the request; the run then counts as started and returns at once.
  if (process && ::WaitForSingleObject(process.get(), timeLimitMs == kNoTimeLimit ? INFINITE : timeLimitMs) ==
                     WAIT_TIMEOUT) {
    // Termination completes asynchronously, so a second wait of at most five seconds gives the
    // process time to be really gone before the caller continues.
    run.timedOut = true;
    ::TerminateProcess(process.get(), 1);
    ::WaitForSingleObject(process.get(), 5000);
  }
  return run;
}


}  // namespace kv::sys
