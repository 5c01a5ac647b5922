// The floor of the idle benchmark: the least a supervisor of one server can do once a second. A
// window with a one-second timer that opens one known process, reads its exit code and times,
// and reads one file's attributes; nothing else.
//   hw_idle_floor.exe <process id> <file>
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

DWORD g_ProcessId = 0;
std::wstring g_File;

void Look() {
  if (HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, g_ProcessId)) {
    DWORD code = 0;
    FILETIME creation{}, exit{}, kernel{}, user{};
    ::GetExitCodeProcess(process, &code);
    ::GetProcessTimes(process, &creation, &exit, &kernel, &user);
    ::CloseHandle(process);
  }
  (void)::GetFileAttributesW(g_File.c_str());
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      Look();
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  if (__argc < 3) return 2;
  g_ProcessId = static_cast<DWORD>(std::wcstoul(__wargv[1], nullptr, 10));
  g_File = __wargv[2];
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"HostwardenIdleFloor";
  ::RegisterClassW(&windowClass);
  HWND window = ::CreateWindowW(L"HostwardenIdleFloor", L"Idle floor", WS_OVERLAPPEDWINDOW, 0, 0, 320, 120, nullptr,
                                nullptr, instance, nullptr);
  if (!window) return 1;
  ::ShowWindow(window, SW_SHOWNOACTIVATE);
  ::SetTimer(window, 1, 1000, nullptr);
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return 0;
}
