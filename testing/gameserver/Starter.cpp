// TarvokSandboxServer.exe: the starter in the server folder. It finds the server image
// ("TarvokSandboxServer-Win64-*.exe") below its own folder's "TarvokSandbox\", starts it with
// its own parameter text and environment, and exits. Exit code 0 when the server was started,
// 1 when no image was found, 2 when it could not be started.

#include "server/SimText.h"
#include "Tools/Hostwarden/Installation/InstallationFacts.h"

#include <windows.h>

#include <string>

namespace {

// Depth-first search for the first file matching pattern below folder (trailing backslash).
bool FindImage(const std::wstring& folder, const std::wstring& pattern, std::wstring& found) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((folder + pattern).c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        found = folder + fd.cFileName;
        FindClose(h);
        return true;
      }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  h = FindFirstFileW((folder + L"*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = false;
  do {
    std::wstring name = fd.cFileName;
    if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != L"." && name != L"..")
      ok = FindImage(folder + name + L"\\", pattern, found);
  } while (!ok && FindNextFileW(h, &fd));
  FindClose(h);
  return ok;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
  using namespace sim;
  namespace facts = hw::facts;
  std::wstring own = FolderOf(ModulePath(nullptr));
  std::wstring image;
  if (!FindImage(own + Widen(facts::kGameSubfolder) + L"\\", Widen(facts::kServerImagePattern), image)) {
    OutputDebugStringW(L"TarvokSandboxServer: no server image found\n");
    return 1;
  }
  std::wstring parameters = ParametersOf(GetCommandLineW());
  std::wstring commandLine = L"\"" + image + L"\"";
  if (!parameters.empty()) commandLine += L" " + parameters;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = static_cast<WORD>(show);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(image.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      FolderOf(image).c_str(), &si, &pi)) {
    OutputDebugStringW(L"TarvokSandboxServer: cannot start the server image\n");
    return 2;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return 0;
}
