// The floor of the idle benchmark: the least a supervisor of one server with Hostwarden's status
// bar can do once a second. A window as wide as Hostwarden's, with visual styles (the program's
// manifest) and a four-part status bar with icons and tooltips. Each second it opens the server
// process and reads its exit code, times and memory, reads one file's attributes, samples the
// system's CPU times, and sets the texts of the three parts that change every second (load,
// uptime, memory); the fourth part (the status line) is set once.
//   hw_idle_floor.exe <process id> <file> [<width> <height>]
#include <windows.h>
// After <windows.h>:
#include <commctrl.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Tools/Hostwarden/Resources/Resource.h"

namespace {

constexpr int kStatusBarId = 1;
constexpr int kPartWidths[] = {130, 300, 240};  // the last part runs to the right edge

DWORD g_ProcessId = 0;
std::wstring g_File;
HWND g_StatusBar = nullptr;
ULONGLONG g_LastIdle = 0, g_LastKernel = 0, g_LastUser = 0;

ULONGLONG Ticks(const FILETIME& time) { return (ULONGLONG{time.dwHighDateTime} << 32) | time.dwLowDateTime; }

// The system's load since the previous sample, in percent.
float SampleLoad() {
  FILETIME idle{}, kernel{}, user{};
  if (!::GetSystemTimes(&idle, &kernel, &user)) return 0.0f;
  const ULONGLONG i = Ticks(idle), k = Ticks(kernel), u = Ticks(user);
  float load = 0.0f;
  const ULONGLONG total = (k + u) - (g_LastKernel + g_LastUser);
  if (g_LastIdle != 0 && total != 0) load = static_cast<float>(total - (i - g_LastIdle)) * 100.0f / total;
  g_LastIdle = i;
  g_LastKernel = k;
  g_LastUser = u;
  return load;
}

void SetPartText(int part, const wchar_t* text) {
  ::SendMessageW(g_StatusBar, SB_SETTEXTW, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(text));
}

void Look() {
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  bool memoryRead = false;
  if (HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, g_ProcessId)) {
    DWORD code = 0;
    FILETIME creation{}, exit{}, kernel{}, user{};
    ::GetExitCodeProcess(process, &code);
    ::GetProcessTimes(process, &creation, &exit, &kernel, &user);
    memoryRead = ::GetProcessMemoryInfo(process, &memory, sizeof memory) != FALSE;
    ::CloseHandle(process);
  }
  WIN32_FILE_ATTRIBUTE_DATA file{};
  (void)::GetFileAttributesExW(g_File.c_str(), GetFileExInfoStandard, &file);

  wchar_t text[128];
  std::swprintf(text, 128, L"System Load: %2.1f%%", SampleLoad());
  SetPartText(0, text);
  const ULONGLONG seconds = ::GetTickCount64() / 1000;
  std::swprintf(text, 128, L"System Uptime: %llu days, %llu hours, %llu minutes, %llu seconds", seconds / 86400,
                seconds / 3600 % 24, seconds / 60 % 60, seconds % 60);
  SetPartText(1, text);
  if (memoryRead) {
    std::swprintf(text, 128, L" Memory usage: %.2fMB (Peak:%.2fMB)", memory.WorkingSetSize / 1048576.0,
                  memory.PeakWorkingSetSize / 1048576.0);
    SetPartText(2, text);
  }
}

void CreateStatusBar(HWND window, HINSTANCE instance) {
  g_StatusBar = ::CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBARS_TOOLTIPS, 0, 0, 0, 0, window,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusBarId)), instance, nullptr);
  int edges[4];
  int right = 0;
  for (int i = 0; i < 3; ++i) edges[i] = right += kPartWidths[i];
  edges[3] = -1;
  ::SendMessageW(g_StatusBar, SB_SETPARTS, 4, reinterpret_cast<LPARAM>(edges));
  const int icons[] = {IDI_STATUS_BAR_SYSTEM, IDI_STATUS_BAR_CLOCK, IDI_STATUS_BAR_SYSTEM, IDI_STATUS_BAR_INFO};
  const wchar_t* tips[] = {L"Shows the global CPU usage of the system.", L"Shows how long the system has been running",
                           L"Shows how much memory is being used", L"Information about the server status"};
  for (int i = 0; i < 4; ++i) {
    const HANDLE icon = ::LoadImageW(instance, MAKEINTRESOURCEW(icons[i]), IMAGE_ICON, 16, 16, LR_SHARED);
    ::SendMessageW(g_StatusBar, SB_SETICON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(icon));
    ::SendMessageW(g_StatusBar, SB_SETTIPTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(tips[i]));
  }
  SetPartText(3, L"Server is running");
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      Look();
      return 0;
    case WM_SIZE:
      if (g_StatusBar) ::SendMessageW(g_StatusBar, WM_SIZE, 0, 0);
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
  const int width = __argc > 4 ? static_cast<int>(std::wcstol(__wargv[3], nullptr, 10)) : 1210;
  const int height = __argc > 4 ? static_cast<int>(std::wcstol(__wargv[4], nullptr, 10)) : 640;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
  ::InitCommonControlsEx(&controls);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = L"HostwardenIdleFloor";
  ::RegisterClassW(&windowClass);
  HWND window = ::CreateWindowW(L"HostwardenIdleFloor", L"Idle floor", WS_OVERLAPPEDWINDOW, 0, 0, width, height,
                                nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  CreateStatusBar(window, instance);
  ::ShowWindow(window, SW_SHOWNOACTIVATE);
  Look();
  ::SetTimer(window, 1, 1000, nullptr);
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return 0;
}
