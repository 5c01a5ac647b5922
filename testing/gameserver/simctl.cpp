// simctl.exe: a small Windows helper for the game-server tests (run under Wine).
//   simctl list                     every process: "<pid>\t<image path>"
//   simctl find <image path>        pids whose image path equals it (case-insensitive); exit 1 if none
//   simctl window <pid>             the visible ownerless top-level window: "<hwnd>\t<title>"; exit 1 if none
//   simctl close <pid> [<ms>]       post WM_CLOSE to that window (exit 1 if none); with ms, the process
//                                   is opened first and then waited for as by "wait"
//   simctl wait <pid> <ms>          wait for the process to end: prints its exit code; exit 2 on
//                                   time-out, 3 ("gone") when it had already ended
//   simctl control <pid> <ms> <file> <line>  open the process, append the line to the control
//                                   file, then wait as by "wait" (so a quick exit keeps its code)
//   simctl kill <pid>               terminate the process (exit code 1)
//   simctl version <dll>            load an engine library and print its version pairs "key=value"
//   simctl read <file>              open a file for reading as a log follower does and print its size

#include "server/SimText.h"
#include "Tools/Hostwarden/Installation/InstallationFacts.h"

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<DWORD> AllProcesses() {
  std::vector<DWORD> pids(4096);
  DWORD bytes = 0;
  if (!EnumProcesses(pids.data(), static_cast<DWORD>(pids.size() * sizeof(DWORD)), &bytes)) return {};
  pids.resize(bytes / sizeof(DWORD));
  return pids;
}

std::wstring ImagePath(DWORD pid) {
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!h) return {};
  wchar_t buf[MAX_PATH * 4];
  DWORD size = MAX_PATH * 4;
  std::wstring out;
  if (QueryFullProcessImageNameW(h, 0, buf, &size)) out.assign(buf, size);
  CloseHandle(h);
  return out;
}

struct WindowSearch {
  DWORD pid;
  HWND found;
};

BOOL CALLBACK PickWindow(HWND hwnd, LPARAM lp) {
  auto* search = reinterpret_cast<WindowSearch*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid == search->pid && IsWindowVisible(hwnd) && !GetWindow(hwnd, GW_OWNER)) {
    search->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

HWND ProcessWindow(DWORD pid) {
  WindowSearch search{pid, nullptr};
  EnumWindows(PickWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void Print(const std::string& text) {
  fwrite(text.data(), 1, text.size(), stdout);
  fflush(stdout);
}

// Waits for an opened process: prints its exit code (0), "gone" when it could not be opened (3),
// nothing on time-out (2).
int WaitAndReport(HANDLE h, DWORD ms) {
  if (!h) {
    Print("gone\n");
    return 3;
  }
  DWORD r = WaitForSingleObject(h, ms);
  DWORD code = 0;
  GetExitCodeProcess(h, &code);
  CloseHandle(h);
  if (r != WAIT_OBJECT_0) return 2;
  Print(std::to_string(code) + "\n");
  return 0;
}

int Usage() {
  Print("usage: simctl list | find <path> | window <pid> | close <pid> [ms] | wait <pid> <ms> | control <pid> <ms> <file> <line> | kill <pid> | version <dll> | read <file>\n");
  return 64;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using sim::Narrow;
  if (argc < 2) return Usage();
  std::wstring cmd = argv[1];
  DWORD pid = argc >= 3 ? static_cast<DWORD>(wcstoul(argv[2], nullptr, 10)) : 0;
  if (cmd == L"list") {
    for (DWORD p : AllProcesses()) Print(std::to_string(p) + "\t" + Narrow(ImagePath(p)) + "\n");
    return 0;
  }
  if (cmd == L"find" && argc >= 3) {
    std::wstring wanted = argv[2];
    int hits = 0;
    for (DWORD p : AllProcesses()) {
      std::wstring path = ImagePath(p);
      if (!path.empty() && CompareStringOrdinal(path.c_str(), -1, wanted.c_str(), -1, TRUE) == CSTR_EQUAL) {
        Print(std::to_string(p) + "\n");
        ++hits;
      }
    }
    return hits ? 0 : 1;
  }
  if ((cmd == L"window" || cmd == L"close") && argc >= 3) {
    HWND w = ProcessWindow(pid);
    if (!w) return 1;
    if (cmd == L"close") {
      HANDLE h = argc >= 4 ? OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid) : nullptr;
      if (!PostMessageW(w, WM_CLOSE, 0, 0)) return 2;
      return argc >= 4 ? WaitAndReport(h, wcstoul(argv[3], nullptr, 10)) : 0;
    }
    wchar_t title[256] = {};
    GetWindowTextW(w, title, 256);
    char hwnd[32];
    snprintf(hwnd, sizeof hwnd, "%p", static_cast<void*>(w));
    Print(std::string(hwnd) + "\t" + Narrow(title) + "\n");
    return 0;
  }
  if (cmd == L"wait" && argc >= 4) {
    HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    return WaitAndReport(h, wcstoul(argv[3], nullptr, 10));
  }
  if (cmd == L"control" && argc >= 6) {
    HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    HANDLE f = CreateFileW(argv[4], FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 4;
    std::string line = Narrow(argv[5]) + "\n";
    DWORD written = 0;
    WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(f);
    return WaitAndReport(h, wcstoul(argv[3], nullptr, 10));
  }
  if (cmd == L"kill" && argc >= 3) {
    HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!h) return 1;
    BOOL ok = TerminateProcess(h, 1);
    WaitForSingleObject(h, 5000);
    CloseHandle(h);
    return ok ? 0 : 2;
  }
  if (cmd == L"version" && argc >= 3) {
    HMODULE dll = LoadLibraryW(argv[2]);
    if (!dll) {
      Print("LoadLibrary failed: " + std::to_string(GetLastError()) + "\n");
      return 1;
    }
    auto get = reinterpret_cast<hw::facts::GetVersionInfoFn>(
        reinterpret_cast<void*>(GetProcAddress(dll, hw::facts::kVersionInfoExport)));
    auto release = reinterpret_cast<hw::facts::FreeVersionInfoFn>(
        reinterpret_cast<void*>(GetProcAddress(dll, hw::facts::kVersionInfoFreeExport)));
    if (!get || !release) {
      Print("export missing\n");
      FreeLibrary(dll);
      return 2;
    }
    const hw::facts::VersionInfoEntry* entries = nullptr;
    int n = get(&entries);
    for (int i = 0; i < n; ++i)
      Print(std::string(entries[i].key ? entries[i].key : "(null)") + "=" +
            (entries[i].value ? entries[i].value : "(null)") + "\n");
    release(entries);
    FreeLibrary(dll);
    return 0;
  }
  if (cmd == L"read" && argc >= 3) {
    HANDLE h = CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      Print("open failed: " + std::to_string(GetLastError()) + "\n");
      return 1;
    }
    std::string all;
    char buf[8192];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) all.append(buf, got);
    CloseHandle(h);
    Print(std::to_string(all.size()) + "\n");
    return 0;
  }
  return Usage();
}
