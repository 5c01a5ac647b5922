// A small console tool the scenario tests use to look at and operate the program's windows
// from outside, as an operator would: find windows, read texts, click buttons, post messages.
//
//   uiprobe windows [pid]                 visible top-level windows: hwnd pid class "title"
//   uiprobe wait <title-part> <ms> [class] waits for a visible top-level window; prints hwnd
//   uiprobe msgbox <pid|0> <ms>          waits for a message box (a dialog without the main
//                                         window's start button 1006); prints hwnd
//   uiprobe text <hwnd> [control-id]      window or control text (message box text: id 65535)
//   uiprobe click <hwnd> <control-id>     clicks a button (BM_CLICK, posted)
//   uiprobe command <hwnd> <id>           posts WM_COMMAND with the id (menu items)
//   uiprobe close <hwnd>                  posts WM_CLOSE
//   uiprobe pid <hwnd>                    process id of the window
//   uiprobe controls <hwnd>               every child: id class "text" visible enabled
//   uiprobe select <hwnd> <id> <index>    selects a drop-down item as the user would
//                                         (CB_SETCURSEL, then WM_COMMAND with CBN_SELCHANGE)
//   uiprobe settext <hwnd> <id> <text>    types a text as the user would (WM_SETTEXT, then the
//                                         parent's EN_CHANGE, or CBN_EDITCHANGE for a drop-down)
//   uiprobe settime <hwnd> <id> <HH:MM[:SS]> sets a time picker's time of day (its date kept; no
//                                         change notification: the window sees it when it next
//                                         reads its controls)
//   uiprobe gettime <hwnd> <id>           a time picker's time of day as HH:MM:SS
//   uiprobe checked <hwnd> <id>           1 when the check box is ticked, else 0
//   uiprobe icon <hwnd> <id>              the icon handle a static control or button shows (0x0: none);
//                                         one icon resource of the window's program has one handle
//                                         (for a button shown by an image list, the list's handle:
//                                         one list an icon resource and size)
//   uiprobe selection <hwnd> <id>         a drop-down's selected index (-1: none) and its text
//   uiprobe priority <pid> [class]        priority class of a process in hex, set first when given
//   uiprobe affinity <pid> [mask]         processor mask of a process in hex, set first when given
//   uiprobe tabs <hwnd> <id>              a tab strip: "selected <index>", then <index> "caption" per tab
//   uiprobe tooltip <hwnd> <id>           the control's tooltip text, as the window's tooltip window
//                                         hands it out, with \\, \r and \n escaped; fails when none
//   uiprobe rect <hwnd> [id]              "left top width height": the window on the screen, or the
//                                         control in the window's client area
//   uiprobe resize <hwnd> <width> <height> sizes the window as a drag of its frame would (limits apply)
//   uiprobe statusbar <hwnd> <id>         a status bar: "parts <n>", then per part <index> <right edge>
//                                         <icon handle> "text" "tooltip"
//   uiprobe resources <pid>               "handles=<n> gdi=<n> user=<n> windows=<n>" (-1: not told)
//   uiprobe sleep <ms>                    waits and ends (a long-running user script)
//   uiprobe ping <hwnd> <ms> <every-ms>   sends the window a null message every <every-ms> for <ms>
//                                         and prints "pings <n> slowest <ms> late <n>": how long the
//                                         window took to answer (late: over 250 ms or not at all)
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Narrow(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring Widen(const std::string& s) {
  if (s.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// The text as the window itself answers it: GetWindowText does not ask the controls of another
// process, so an edit's typed or set text would read as its creation caption.
std::wstring Text(HWND w) {
  DWORD_PTR length = 0;
  if (!::SendMessageTimeoutW(w, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length)) return {};
  std::wstring t(static_cast<std::size_t>(length) + 1, L'\0');
  DWORD_PTR got = 0;
  if (!::SendMessageTimeoutW(w, WM_GETTEXT, t.size(), reinterpret_cast<LPARAM>(t.data()), SMTO_ABORTIFHUNG, 2000,
                             &got))
    return {};
  t.resize(static_cast<std::size_t>(got));
  return t;
}

std::wstring ClassOf(HWND w) {
  wchar_t b[128] = {};
  ::GetClassNameW(w, b, 127);
  return b;
}

struct Found {
  DWORD pid = 0;
  std::vector<HWND> windows;
};

BOOL CALLBACK Collect(HWND w, LPARAM p) {
  auto* f = reinterpret_cast<Found*>(p);
  if (!::IsWindowVisible(w) || (::GetWindow(w, GW_OWNER) != nullptr && ClassOf(w) != L"#32770")) return TRUE;
  DWORD pid = 0;
  ::GetWindowThreadProcessId(w, &pid);
  if (f->pid == 0 || f->pid == pid) f->windows.push_back(w);
  return TRUE;
}

HWND ParseHandle(const char* s) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(s, nullptr, 0))); }

void PrintWindow(HWND w) {
  DWORD pid = 0;
  ::GetWindowThreadProcessId(w, &pid);
  std::printf("0x%llx %lu %s \"%s\"\n", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(w)), pid,
              Narrow(ClassOf(w)).c_str(), Narrow(Text(w)).c_str());
}

BOOL CALLBACK PrintChild(HWND w, LPARAM) {
  std::printf("%d %s \"%s\" %d %d\n", ::GetDlgCtrlID(w), Narrow(ClassOf(w)).c_str(), Narrow(Text(w)).c_str(),
              ::IsWindowVisible(w) ? 1 : 0, ::IsWindowEnabled(w) ? 1 : 0);
  return TRUE;
}

// The tooltip windows a dialog owns.
struct OwnedTooltips {
  HWND owner = nullptr;
  std::vector<HWND> windows;
};

BOOL CALLBACK CollectTooltip(HWND w, LPARAM p) {
  auto* found = reinterpret_cast<OwnedTooltips*>(p);
  if (ClassOf(w) == L"tooltips_class32" && ::GetWindow(w, GW_OWNER) == found->owner) found->windows.push_back(w);
  return TRUE;
}

// The text a tooltip window of `dialog` gives for `control` (registered by its window handle).
// The tooltip answers into memory of its own process: the tool record and the text buffer are
// placed there and read back.
std::wstring TooltipText(HWND dialog, HWND control) {
  OwnedTooltips found;
  found.owner = dialog;
  ::EnumWindows(CollectTooltip, reinterpret_cast<LPARAM>(&found));
  for (HWND tooltip : found.windows) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(tooltip, &pid);
    HANDLE process = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!process) continue;
    constexpr std::size_t kChars = 4096;
    char* remote = static_cast<char*>(::VirtualAllocEx(process, nullptr, sizeof(TTTOOLINFOW) + kChars * sizeof(wchar_t),
                                                       MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    std::wstring text;
    if (remote) {
      wchar_t* remoteText = reinterpret_cast<wchar_t*>(remote + sizeof(TTTOOLINFOW));
      TTTOOLINFOW tool{};
      tool.cbSize = sizeof(tool);
      tool.uFlags = TTF_IDISHWND;
      tool.hwnd = dialog;
      tool.uId = reinterpret_cast<UINT_PTR>(control);
      tool.lpszText = remoteText;
      std::vector<wchar_t> buffer(kChars, L'\0');
      DWORD_PTR answer = 0;
      if (::WriteProcessMemory(process, remote, &tool, sizeof tool, nullptr) &&
          ::WriteProcessMemory(process, remoteText, buffer.data(), kChars * sizeof(wchar_t), nullptr) &&
          ::SendMessageTimeoutW(tooltip, TTM_GETTEXTW, kChars, reinterpret_cast<LPARAM>(remote), SMTO_ABORTIFHUNG, 2000,
                                &answer) &&
          ::ReadProcessMemory(process, remoteText, buffer.data(), (kChars - 1) * sizeof(wchar_t), nullptr))
        text = buffer.data();
      ::VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    ::CloseHandle(process);
    if (!text.empty()) return text;
  }
  return {};
}

// Backslashes, carriage returns and line feeds written as escapes, so that a text prints on one
// line and reads back exactly.
std::wstring Escaped(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    if (c == L'\\')
      out += L"\\\\";
    else if (c == L'\r')
      out += L"\\r";
    else if (c == L'\n')
      out += L"\\n";
    else
      out += c;
  }
  return out;
}

// A process's open kernel handles counted in the system's handle list (Wine lists them there but
// answers GetProcessHandleCount for another process with 0); -1 when the list cannot be had.
long HandleCountFromSystemList(DWORD pid) {
  using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
  const auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (!query) return -1;
  struct Entry {  // SYSTEM_HANDLE_ENTRY
    ULONG ownerPid;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    PVOID object;
    ULONG access;
  };
  struct List {  // SYSTEM_HANDLE_INFORMATION
    ULONG count;
    Entry entries[1];
  };
  constexpr ULONG kSystemHandleInformation = 16;
  constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
  std::vector<unsigned char> buffer(1 << 18);
  for (int attempt = 0; attempt < 8; ++attempt) {
    ULONG needed = 0;
    const LONG status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status == kInfoLengthMismatch) {
      buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 4096));
      continue;
    }
    if (status != 0) return -1;
    ULONG count = 0;
    std::memcpy(&count, buffer.data(), sizeof count);
    const std::size_t first = offsetof(List, entries);
    if (first + std::size_t{count} * sizeof(Entry) > buffer.size()) return -1;
    long mine = 0;
    for (ULONG i = 0; i < count; ++i) {
      Entry e;
      std::memcpy(&e, buffer.data() + first + i * sizeof(Entry), sizeof e);
      if (e.ownerPid == pid) ++mine;
    }
    return mine > 0 ? mine : -1;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string verb = argv[1];
  if (verb == "sleep" && argc > 2) {
    ::Sleep(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 0)));
    return 0;
  }
  if (verb == "windows") {
    Found f;
    f.pid = argc > 2 ? static_cast<DWORD>(std::strtoul(argv[2], nullptr, 0)) : 0;
    ::EnumWindows(Collect, reinterpret_cast<LPARAM>(&f));
    for (HWND w : f.windows) PrintWindow(w);
    return 0;
  }
  if (verb == "resources" && argc > 2) {
    // A process's kernel handles, GDI and USER objects and its top-level and child windows
    // (-1 where the system cannot tell).
    const DWORD pid = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 0));
    HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return 1;
    DWORD handles = 0;
    // A live process always holds handles: a count of 0 is a system that does not count them.
    long handleCount = ::GetProcessHandleCount(process, &handles) && handles > 0 ? static_cast<long>(handles) : -1L;
    if (handleCount < 0) handleCount = HandleCountFromSystemList(pid);
    ::SetLastError(0);
    const DWORD gdi = ::GetGuiResources(process, GR_GDIOBJECTS);
    const long gdiCount = (gdi == 0 && ::GetLastError() != 0) ? -1L : static_cast<long>(gdi);
    ::SetLastError(0);
    const DWORD user = ::GetGuiResources(process, GR_USEROBJECTS);
    const long userCount = (user == 0 && ::GetLastError() != 0) ? -1L : static_cast<long>(user);
    ::CloseHandle(process);
    // Every window of the process, hidden ones too: a window leaked each cycle stays hidden.
    struct Count {
      DWORD pid;
      long windows;
    } count{pid, 0};
    ::EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
          auto* c = reinterpret_cast<Count*>(p);
          DWORD owner = 0;
          ::GetWindowThreadProcessId(w, &owner);
          if (owner != c->pid) return TRUE;
          ++c->windows;
          ::EnumChildWindows(
              w, [](HWND, LPARAM n) -> BOOL { ++*reinterpret_cast<long*>(n); return TRUE; },
              reinterpret_cast<LPARAM>(&c->windows));
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    const long windows = count.windows;
    std::printf("handles=%ld gdi=%ld user=%ld windows=%ld\n", handleCount, gdiCount, userCount, windows);
    return 0;
  }
  if (verb == "wait" && argc >= 4) {
    const std::wstring part = Widen(argv[2]);
    const DWORD deadline = ::GetTickCount() + static_cast<DWORD>(std::strtoul(argv[3], nullptr, 0));
    const std::wstring wantClass = argc > 4 ? Widen(argv[4]) : L"";
    do {
      Found f;
      ::EnumWindows(Collect, reinterpret_cast<LPARAM>(&f));
      for (HWND w : f.windows) {
        if (Text(w).find(part) != std::wstring::npos && (wantClass.empty() || ClassOf(w) == wantClass)) {
          PrintWindow(w);
          return 0;
        }
      }
      ::Sleep(50);
    } while (static_cast<LONG>(deadline - ::GetTickCount()) > 0);
    return 1;
  }
  if (verb == "msgbox" && argc >= 4) {
    const DWORD pid = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 0));
    const DWORD deadline = ::GetTickCount() + static_cast<DWORD>(std::strtoul(argv[3], nullptr, 0));
    do {
      Found f;
      f.pid = pid;
      ::EnumWindows(Collect, reinterpret_cast<LPARAM>(&f));
      for (HWND w : f.windows) {
        if (ClassOf(w) == L"#32770" && !::GetDlgItem(w, 1006)) {
          PrintWindow(w);
          return 0;
        }
      }
      ::Sleep(50);
    } while (static_cast<LONG>(deadline - ::GetTickCount()) > 0);
    return 1;
  }
  if ((verb == "priority" || verb == "affinity") && argc >= 3) {
    const DWORD pid = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 0));
    HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_SET_INFORMATION, FALSE, pid);
    if (!process) {
      std::fprintf(stderr, "cannot open process %lu\n", pid);
      return 1;
    }
    bool ok = true;
    if (verb == "priority") {
      if (argc > 3) ok = ::SetPriorityClass(process, static_cast<DWORD>(std::strtoul(argv[3], nullptr, 16))) != 0;
      std::printf("%lx\n", ::GetPriorityClass(process));
    } else {
      if (argc > 3) ok = ::SetProcessAffinityMask(process, static_cast<DWORD_PTR>(std::strtoull(argv[3], nullptr, 16))) != 0;
      DWORD_PTR mask = 0, system = 0;
      ::GetProcessAffinityMask(process, &mask, &system);
      std::printf("%llx\n", static_cast<unsigned long long>(mask));
    }
    ::CloseHandle(process);
    return ok ? 0 : 1;
  }
  if (argc < 3) return 2;
  HWND w = ParseHandle(argv[2]);
  if (!::IsWindow(w)) {
    std::fprintf(stderr, "no such window\n");
    return 1;
  }
  if (verb == "text") {
    HWND target = argc > 3 ? ::GetDlgItem(w, std::atoi(argv[3])) : w;
    std::printf("%s\n", Narrow(Text(target)).c_str());
    return 0;
  }
  if (verb == "ping" && argc > 4) {
    const ULONGLONG until = ::GetTickCount64() + static_cast<ULONGLONG>(std::atoll(argv[3]));
    const DWORD every = static_cast<DWORD>(std::atoi(argv[4]));
    unsigned pings = 0, late = 0;
    ULONGLONG slowest = 0;
    std::string lateAt;
    while (::GetTickCount64() < until) {
      const ULONGLONG sent = ::GetTickCount64();
      DWORD_PTR result = 0;
      const LRESULT answered = ::SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
      const ULONGLONG took = ::GetTickCount64() - sent;
      ++pings;
      if (took > slowest) slowest = took;
      if (!answered || took > 250) {
        ++late;
        SYSTEMTIME t;
        ::GetSystemTime(&t);
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, " %02u:%02u:%02u.%03u/%llu", t.wHour, t.wMinute, t.wSecond,
                      t.wMilliseconds, took);
        lateAt += stamp;
      }
      ::Sleep(every);
    }
    std::printf("pings %u slowest %llu late %u\n", pings, slowest, late);
    if (!lateAt.empty()) std::fprintf(stderr, "late at (UTC/ms):%s\n", lateAt.c_str());
    return 0;
  }
  if (verb == "click" && argc > 3) {
    HWND button = ::GetDlgItem(w, std::atoi(argv[3]));
    if (!button) return 1;
    ::PostMessageW(button, BM_CLICK, 0, 0);
    return 0;
  }
  if (verb == "command" && argc > 3) {
    ::PostMessageW(w, WM_COMMAND, MAKEWPARAM(std::atoi(argv[3]), 0), 0);
    return 0;
  }
  if (verb == "close") {
    ::PostMessageW(w, WM_CLOSE, 0, 0);
    return 0;
  }
  if (verb == "pid") {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(w, &pid);
    std::printf("%lu\n", pid);
    return 0;
  }
  if (verb == "select" && argc > 4) {
    const int id = std::atoi(argv[3]);
    HWND box = ::GetDlgItem(w, id);
    if (!box) return 1;
    ::SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(std::atoi(argv[4])), 0);
    ::PostMessageW(w, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(box));
    return 0;
  }
  if (verb == "settext" && argc > 4) {
    const int id = std::atoi(argv[3]);
    HWND control = ::GetDlgItem(w, id);
    if (!control) return 1;
    const std::wstring text = Widen(argv[4]);
    DWORD_PTR result = 0;
    if (!::SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 2000,
                               &result))
      return 1;
    const WORD code = ClassOf(control) == L"ComboBox" ? CBN_EDITCHANGE : EN_CHANGE;
    ::PostMessageW(w, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
    return 0;
  }
  if ((verb == "settime" && argc > 4) || (verb == "gettime" && argc > 3)) {
    // The picker answers into memory of its own process: the time is placed there. Its change
    // notification cannot be sent from here (Wine does not carry WM_NOTIFY between processes);
    // the window takes the new time at its next refresh or save.
    const int id = std::atoi(argv[3]);
    HWND picker = ::GetDlgItem(w, id);
    if (!picker) return 1;
    DWORD pid = 0;
    ::GetWindowThreadProcessId(picker, &pid);
    HANDLE process = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!process) return 1;
    auto* remote = static_cast<SYSTEMTIME*>(
        ::VirtualAllocEx(process, nullptr, sizeof(SYSTEMTIME), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!remote) {
      ::CloseHandle(process);
      return 1;
    }
    SYSTEMTIME time{};
    DWORD_PTR answer = 1;
    bool ok = ::SendMessageTimeoutW(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(remote), SMTO_ABORTIFHUNG,
                                    2000, &answer) &&
              answer == GDT_VALID && ::ReadProcessMemory(process, remote, &time, sizeof time, nullptr);
    if (ok && verb == "settime") {
      unsigned hour = 0, minute = 0, second = 0;
      ok = std::sscanf(argv[4], "%u:%u:%u", &hour, &minute, &second) >= 2 && hour < 24 && minute < 60 && second < 60;
      time.wHour = static_cast<WORD>(hour);
      time.wMinute = static_cast<WORD>(minute);
      time.wSecond = static_cast<WORD>(second);
      time.wMilliseconds = 0;
      DWORD_PTR set = 0;
      ok = ok && ::WriteProcessMemory(process, remote, &time, sizeof time, nullptr) &&
           ::SendMessageTimeoutW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(remote),
                                 SMTO_ABORTIFHUNG, 2000, &set) &&
           set != 0;
    }
    ::VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    ::CloseHandle(process);
    if (!ok) return 1;
    std::printf("%02u:%02u:%02u\n", time.wHour, time.wMinute, time.wSecond);
    return 0;
  }
  if (verb == "icon" && argc > 3) {
    HWND control = ::GetDlgItem(w, std::atoi(argv[3]));
    if (!control) return 1;
    wchar_t cls[32] = {};
    ::GetClassNameW(control, cls, 32);
    LRESULT icon = 0;
    if (lstrcmpiW(cls, L"Button") == 0) {
      // A button showing an image list: the list, read in the window's process.
      DWORD pid = 0;
      ::GetWindowThreadProcessId(control, &pid);
      HANDLE process = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
      void* remote = process ? ::VirtualAllocEx(process, nullptr, sizeof(BUTTON_IMAGELIST), MEM_COMMIT | MEM_RESERVE,
                                                PAGE_READWRITE)
                             : nullptr;
      BUTTON_IMAGELIST list{};
      DWORD_PTR answer = 0;
      if (remote && ::WriteProcessMemory(process, remote, &list, sizeof list, nullptr) &&
          ::SendMessageTimeoutW(control, BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(remote), SMTO_ABORTIFHUNG,
                                2000, &answer) &&
          answer && ::ReadProcessMemory(process, remote, &list, sizeof list, nullptr))
        icon = reinterpret_cast<LRESULT>(list.himl);
      if (remote) ::VirtualFreeEx(process, remote, 0, MEM_RELEASE);
      if (process) ::CloseHandle(process);
      if (!icon) icon = ::SendMessageW(control, BM_GETIMAGE, IMAGE_ICON, 0);
    } else {
      icon = ::SendMessageW(control, STM_GETICON, 0, 0);
    }
    std::printf("0x%llx\n", static_cast<unsigned long long>(icon));
    return 0;
  }
  if (verb == "checked" && argc > 3) {
    HWND box = ::GetDlgItem(w, std::atoi(argv[3]));
    if (!box) return 1;
    std::printf("%d\n", ::SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
    return 0;
  }
  if (verb == "selection" && argc > 3) {
    HWND box = ::GetDlgItem(w, std::atoi(argv[3]));
    if (!box) return 1;
    const LRESULT index = ::SendMessageW(box, CB_GETCURSEL, 0, 0);
    std::wstring text;
    if (index != CB_ERR) {
      text.resize(static_cast<std::size_t>(::SendMessageW(box, CB_GETLBTEXTLEN, index, 0)) + 1);
      const LRESULT n = ::SendMessageW(box, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
      text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    std::printf("%d %s\n", index == CB_ERR ? -1 : static_cast<int>(index), Narrow(text).c_str());
    return 0;
  }
  if (verb == "tabs" && argc > 3) {
    // The tab strip answers into memory of its own process: the item and its text buffer are
    // placed there and read back.
    HWND strip = ::GetDlgItem(w, std::atoi(argv[3]));
    if (!strip) return 1;
    DWORD pid = 0;
    ::GetWindowThreadProcessId(strip, &pid);
    HANDLE process = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!process) return 1;
    constexpr std::size_t kChars = 256;
    char* remote = static_cast<char*>(::VirtualAllocEx(process, nullptr, sizeof(TCITEMW) + kChars * sizeof(wchar_t),
                                                       MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!remote) {
      ::CloseHandle(process);
      return 1;
    }
    wchar_t* remoteText = reinterpret_cast<wchar_t*>(remote + sizeof(TCITEMW));
    std::printf("selected %d\n", static_cast<int>(::SendMessageW(strip, TCM_GETCURSEL, 0, 0)));
    const int count = static_cast<int>(::SendMessageW(strip, TCM_GETITEMCOUNT, 0, 0));
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = remoteText;
      item.cchTextMax = static_cast<int>(kChars);
      wchar_t text[kChars] = {};
      DWORD_PTR answer = 0;
      ok = ::WriteProcessMemory(process, remote, &item, sizeof item, nullptr) &&
           ::WriteProcessMemory(process, remoteText, text, sizeof text, nullptr) &&
           ::SendMessageTimeoutW(strip, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(remote),
                                 SMTO_ABORTIFHUNG, 2000, &answer) &&
           ::ReadProcessMemory(process, remoteText, text, sizeof text - sizeof(wchar_t), nullptr);
      if (ok) std::printf("%d \"%s\"\n", i, Narrow(text).c_str());
    }
    ::VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    ::CloseHandle(process);
    return ok ? 0 : 1;
  }
  if (verb == "tooltip" && argc > 3) {
    HWND control = ::GetDlgItem(w, std::atoi(argv[3]));
    if (!control) return 1;
    const std::wstring text = TooltipText(w, control);
    if (text.empty()) return 1;
    std::printf("%s\n", Narrow(Escaped(text)).c_str());
    return 0;
  }
  if (verb == "rect") {
    RECT r{};
    if (argc > 3) {
      HWND control = ::GetDlgItem(w, std::atoi(argv[3]));
      if (!control) return 1;
      ::GetWindowRect(control, &r);
      ::MapWindowPoints(HWND_DESKTOP, w, reinterpret_cast<POINT*>(&r), 2);
    } else {
      ::GetWindowRect(w, &r);
    }
    std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    return 0;
  }
  if (verb == "resize" && argc > 4) {
    return ::SetWindowPos(w, nullptr, 0, 0, std::atoi(argv[3]), std::atoi(argv[4]),
                          SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)
               ? 0
               : 1;
  }
  if (verb == "statusbar" && argc > 3) {
    // The status bar answers into memory of its own process, as the tab strip does: the part
    // boundaries and each text are placed there and read back. Per part: its right edge (-1:
    // to the bar's end), its icon handle (0: none; parts with the same icon share one), its
    // text and its tooltip.
    HWND bar = ::GetDlgItem(w, std::atoi(argv[3]));
    if (!bar) return 1;
    DWORD pid = 0;
    ::GetWindowThreadProcessId(bar, &pid);
    HANDLE process = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!process) return 1;
    constexpr std::size_t kChars = 512;
    constexpr int kMostParts = 64;
    char* remote = static_cast<char*>(::VirtualAllocEx(process, nullptr, kMostParts * sizeof(int) + kChars * sizeof(wchar_t),
                                                       MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!remote) {
      ::CloseHandle(process);
      return 1;
    }
    wchar_t* remoteText = reinterpret_cast<wchar_t*>(remote + kMostParts * sizeof(int));
    const auto ask = [&](UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR& answer) {
      return ::SendMessageTimeoutW(bar, message, wParam, lParam, SMTO_ABORTIFHUNG, 2000, &answer) != 0;
    };
    // A text the bar writes into the remote buffer.
    const auto text = [&](UINT message, WPARAM wParam, std::wstring& out) {
      wchar_t local[kChars] = {};
      DWORD_PTR answer = 0;
      if (!::WriteProcessMemory(process, remoteText, local, sizeof local, nullptr) ||
          !ask(message, wParam, reinterpret_cast<LPARAM>(remoteText), answer) ||
          !::ReadProcessMemory(process, remoteText, local, sizeof local - sizeof(wchar_t), nullptr))
        return false;
      out = local;
      return true;
    };
    DWORD_PTR count = 0;
    int edges[kMostParts] = {};
    bool ok = ask(SB_GETPARTS, kMostParts, reinterpret_cast<LPARAM>(remote), count) && count <= kMostParts &&
              ::ReadProcessMemory(process, remote, edges, sizeof edges, nullptr);
    if (ok) std::printf("parts %d\n", static_cast<int>(count));
    for (int i = 0; ok && i < static_cast<int>(count); ++i) {
      std::wstring partText, tip;
      DWORD_PTR icon = 0;
      ok = text(SB_GETTEXTW, static_cast<WPARAM>(i), partText) &&
           text(SB_GETTIPTEXTW, MAKEWPARAM(i, kChars - 1), tip) && ask(SB_GETICON, static_cast<WPARAM>(i), 0, icon);
      if (ok)
        std::printf("%d %d 0x%llx \"%s\" \"%s\"\n", i, edges[i], static_cast<unsigned long long>(icon),
                    Narrow(partText).c_str(), Narrow(tip).c_str());
    }
    ::VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    ::CloseHandle(process);
    return ok ? 0 : 1;
  }
  if (verb == "controls") {
    ::EnumChildWindows(w, PrintChild, 0);
    return 0;
  }
  return 2;
}
