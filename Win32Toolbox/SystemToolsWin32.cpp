// Win32 implementation of the system tools declared in Win32Toolbox/SystemTools.h.
#include "Win32Toolbox/SystemTools.h"

#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Win32Toolbox/Wide.h"

namespace kv::sys {

bool GetAffinityMasks(std::uint64_t& processMask, std::uint64_t& systemMask) {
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
  Close();
  ::SetLastError(0);
  HANDLE mutex = ::CreateMutexW(nullptr, TRUE, win32::Widen(name).c_str());
  error = ::GetLastError();
  if (!mutex || error != 0) {
    if (mutex) ::CloseHandle(mutex);
    return false;
  }
  m_Handle = mutex;
  return true;
}

void NamedMutex::Close() {
  if (!m_Handle) return;
  ::ReleaseMutex(static_cast<HANDLE>(m_Handle));
  ::CloseHandle(static_cast<HANDLE>(m_Handle));
  m_Handle = nullptr;
}

int ShowNativeMessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                         unsigned flags, std::uint32_t& error) {
  const int answer = ::MessageBoxW(static_cast<HWND>(owner), win32::Widen(text).c_str(),
                                   win32::Widen(caption).c_str(), flags);
  if (answer == 0) error = ::GetLastError();
  return answer;
}

namespace {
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
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

bool CopyFileReplacing(const std::string& from, const std::string& to) {
  return ::CopyFileW(win32::Widen(from).c_str(), win32::Widen(to).c_str(), FALSE) != 0;
}

bool DeleteFolderTree(const std::string& path) {
  std::string folder = path;
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  if (folder.empty()) return false;
  bool ok = true;
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(win32::Widen(folder + "\\*.*").c_str(), &found);
  std::vector<std::string> subfolders;
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = win32::Narrow(found.cFileName);
      if (name == "." || name == "..") continue;
      const std::string full = folder + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        subfolders.push_back(full);
      } else {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
          ::SetFileAttributesW(win32::Widen(full).c_str(), FILE_ATTRIBUTE_NORMAL);
        ok = (::DeleteFileW(win32::Widen(full).c_str()) != 0) && ok;
      }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  for (const std::string& sub : subfolders) ok = DeleteFolderTree(sub) && ok;
  return (::RemoveDirectoryW(win32::Widen(folder).c_str()) != 0) && ok;
}


bool ShellExecuteAndWait(WindowHandle owner, const std::string& program, const std::string& parameters,
                         std::uint32_t& error) {
  const std::wstring file = win32::Widen(program);
  const std::wstring arguments = win32::Widen(parameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = static_cast<HWND>(owner);
  info.lpVerb = nullptr;
  info.lpFile = file.c_str();
  info.lpParameters = arguments.empty() ? nullptr : arguments.c_str();
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) {
    error = ::GetLastError();
    return false;
  }
  if (info.hProcess) {
    ::WaitForSingleObject(info.hProcess, INFINITE);
    ::CloseHandle(info.hProcess);
  }
  return true;
}


}  // namespace kv::sys
