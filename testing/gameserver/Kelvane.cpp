// Kelvane.dll: the engine library's version export. The values come from the build
// (HW_KELVANE_REVISION, HW_KELVANE_SNAPSHOT); a "Kelvane.version" file beside the library with
// "Revision=..." and "Snapshot=..." lines overrides them, so a test can stage an "update"
// without another build.
//
// Hostwarden loads this library into its own process for every probe and unloads it again, so
// the library uses nothing of the C++ runtime: a statically linked C++ runtime sets up its
// exception pool (73 KB of the shared C runtime heap) each time the library is loaded and never
// gives it back, which the loading program would see as a leak of its own. Only Win32 calls
// here; the texts handed out come from the process heap.

#include "Tools/Hostwarden/Installation/InstallationFacts.h"

#include <windows.h>

#ifndef HW_KELVANE_REVISION
#define HW_KELVANE_REVISION "0"
#endif
#ifndef HW_KELVANE_SNAPSHOT
#define HW_KELVANE_SNAPSHOT "0"
#endif

namespace {

HMODULE g_Self = nullptr;

constexpr int kCount = 4;
constexpr DWORD kMostOverrideBytes = 4096;
constexpr int kMostValue = 128;

// Copies at most `length` bytes of `text` (fewer at its end) and a terminating zero to `target`.
void CopyBounded(char* target, const char* text, int length) {
  int i = 0;
  for (; i < length && text[i]; ++i) target[i] = text[i];
  target[i] = '\0';
}

char* CopyText(const char* text) {
  int length = 0;
  while (text[length]) ++length;
  char* out = static_cast<char*>(::HeapAlloc(::GetProcessHeap(), 0, static_cast<SIZE_T>(length) + 1));
  if (out) CopyBounded(out, text, length);
  return out;
}

bool SameNoCase(const char* a, int aLength, const char* b) {
  int i = 0;
  for (; i < aLength && b[i]; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return i == aLength && !b[i];
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// "Kelvane.version" beside the library: "Key=Value" lines, keys without regard to case, the last
// line of a key wins; blanks around keys and values do not count.
void ReadOverride(char (&revision)[kMostValue + 1], char (&snapshot)[kMostValue + 1]) {
  if (!g_Self) return;
  wchar_t path[MAX_PATH + 32];
  const DWORD got = ::GetModuleFileNameW(g_Self, path, MAX_PATH);
  if (got == 0 || got >= MAX_PATH) return;
  DWORD slash = got;
  while (slash > 0 && path[slash - 1] != L'\\' && path[slash - 1] != L'/') --slash;
  const wchar_t name[] = L"Kelvane.version";
  for (DWORD i = 0; i < sizeof name / sizeof name[0]; ++i) path[slash + i] = name[i];

  HANDLE file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  char text[kMostOverrideBytes];
  DWORD size = 0;
  const BOOL read = ::ReadFile(file, text, sizeof text, &size, nullptr);
  ::CloseHandle(file);
  if (!read) return;

  DWORD at = (size >= 3 && text[0] == '\xEF' && text[1] == '\xBB' && text[2] == '\xBF') ? 3 : 0;
  while (at < size) {
    DWORD end = at;
    while (end < size && text[end] != '\n') ++end;
    DWORD keyStart = at, equals = at;
    while (equals < end && text[equals] != '=') ++equals;
    if (equals < end) {
      while (keyStart < equals && IsBlank(text[keyStart])) ++keyStart;
      DWORD keyEnd = equals;
      while (keyEnd > keyStart && IsBlank(text[keyEnd - 1])) --keyEnd;
      DWORD valueStart = equals + 1, valueEnd = end;
      while (valueStart < valueEnd && IsBlank(text[valueStart])) ++valueStart;
      while (valueEnd > valueStart && IsBlank(text[valueEnd - 1])) --valueEnd;
      char* target = nullptr;
      const int keyLength = static_cast<int>(keyEnd - keyStart);
      if (SameNoCase(text + keyStart, keyLength, "Revision")) target = revision;
      else if (SameNoCase(text + keyStart, keyLength, "Snapshot")) target = snapshot;
      const int length = static_cast<int>(valueEnd - valueStart);
      if (target) CopyBounded(target, text + valueStart, length < kMostValue ? length : kMostValue);
    }
    at = end + 1;
  }
}

}  // namespace

extern "C" {

__declspec(dllexport) void FreeDebugVersionInformation(const hw::facts::VersionInfoEntry* entries);

__declspec(dllexport) int GetDebugVersionInformation(const hw::facts::VersionInfoEntry** entries) {
  char revision[kMostValue + 1], snapshot[kMostValue + 1];
  CopyBounded(revision, HW_KELVANE_REVISION, kMostValue);
  CopyBounded(snapshot, HW_KELVANE_SNAPSHOT, kMostValue);
  ReadOverride(revision, snapshot);
  const char* const pairs[kCount][2] = {{"Revision", revision},
                                        {"Snapshot", snapshot},
                                        {"Branch", "release"},
                                        {"Platform", "WindowsServer"}};
  auto* array = static_cast<hw::facts::VersionInfoEntry*>(
      ::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(hw::facts::VersionInfoEntry) * kCount));
  if (!array) {
    if (entries) *entries = nullptr;
    return 0;
  }
  for (int i = 0; i < kCount; ++i)
    array[i] = {CopyText(pairs[i][0]), CopyText(pairs[i][1])};
  if (entries)
    *entries = array;
  else
    FreeDebugVersionInformation(array);
  return kCount;
}

__declspec(dllexport) void FreeDebugVersionInformation(const hw::facts::VersionInfoEntry* entries) {
  if (!entries) return;
  for (int i = 0; i < kCount; ++i) {
    ::HeapFree(::GetProcessHeap(), 0, const_cast<char*>(entries[i].key));
    ::HeapFree(::GetProcessHeap(), 0, const_cast<char*>(entries[i].value));
  }
  ::HeapFree(::GetProcessHeap(), 0, const_cast<hw::facts::VersionInfoEntry*>(entries));
}

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_Self = instance;
  return TRUE;
}
