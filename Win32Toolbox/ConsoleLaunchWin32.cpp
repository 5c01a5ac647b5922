// Win32: a console program started through the shell, and raw-data resources.
#include "Win32Toolbox/ConsoleLaunch.h"

#include <windows.h>

#include <shellapi.h>

#include "Win32Toolbox/Wide.h"

namespace kv::win32 {

ConsoleLaunch ShellOpenConsole(WindowHandle owner, const std::string& program, const std::string& parameters) {
  // The structure below holds bare pointers into these strings, so they must live until the call
  // has returned.
  const std::wstring wideProgram = Widen(program);
  const std::wstring wideParameters = Widen(parameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // NOCLOSEPROCESS asks for the process handle that the id is read from. NOASYNC has the launch
  // finished before the call returns, as the calling thread may end or run no message loop.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;  // no error box: unattended
  info.hwnd = static_cast<HWND>(owner);
  info.lpVerb = L"open";
  info.lpFile = wideProgram.c_str();
  info.lpParameters = wideParameters.empty() ? nullptr : wideParameters.c_str();
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWDEFAULT;
  ConsoleLaunch launch;
  const BOOL started = ::ShellExecuteExW(&info);
  launch.shellResult = reinterpret_cast<std::uintptr_t>(info.hInstApp);
  // Callers tell success by a result above 32, so a start reported with a smaller number is raised
  // to 33.
  if (started && launch.shellResult <= 32) launch.shellResult = 33;  // success without a result code
  if (!started && launch.shellResult > 32) launch.shellResult = ::GetLastError();
  // The shell can succeed without starting a process of its own; the handle is then null and the
  // id stays 0. Otherwise the handle is closed on return, and the process runs on.
  const kv::UniqueHandle process(info.hProcess);
  if (process) launch.processId = ::GetProcessId(process.get());
  return launch;
}

// Converts in two passes, the first to learn the length and the second to fill the buffer. On
// false `bytes` is left empty.
bool ToConsoleCodePage(std::string_view text, std::string& bytes) {
  bytes.clear();
  const UINT codePage = ::GetOEMCP();
  // For UTF-8 WideCharToMultiByte rejects the used-default argument, and the text is in the right
  // form already.
  if (codePage == CP_UTF8) {
    bytes.assign(text);
    return true;
  }
  // WideCharToMultiByte fails on a length of 0, which would make an empty text look like one that
  // cannot be converted.
  if (text.empty()) return true;
  const std::wstring wide = Widen(text);
  BOOL usedDefault = FALSE;
  // Without WC_NO_BEST_FIT_CHARS a character could be swapped for a similar one with usedDefault
  // still false, and a batch file would quietly say something else.
  const int length = ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, &usedDefault);
  if (length <= 0 || usedDefault) return false;
  bytes.resize(static_cast<std::size_t>(length));
  if (::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), bytes.data(),
                            length, nullptr, &usedDefault) != length ||
      usedDefault) {
    bytes.clear();
    return false;
  }
  return true;
}

// The resource memory belongs to the module and needs no freeing; the bytes are copied out. A
// resource of size 0 counts as none.
bool LoadRawDataResource(int id, std::string& bytes) {
  bytes.clear();
  HMODULE self = ::GetModuleHandleW(nullptr);
  HRSRC found = ::FindResourceW(self, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (!found) return false;
  HGLOBAL loaded = ::LoadResource(self, found);
  if (!loaded) return false;
  const DWORD size = ::SizeofResource(self, found);
  const void* data = ::LockResource(loaded);
  if (!data || size == 0) return false;
  bytes.assign(static_cast<const char*>(data), size);
  return true;
}

}  // namespace kv::win32
