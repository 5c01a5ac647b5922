// Kelvane.dll: the engine library's version export. The values come from the build
// (HW_KELVANE_REVISION, HW_KELVANE_SNAPSHOT); a "Kelvane.version" file beside the library with
// "Revision=..." and "Snapshot=..." lines overrides them, so a test can stage an "update"
// without another build.

#include "server/SimIni.h"
#include "server/SimText.h"
#include "Tools/Hostwarden/Installation/InstallationFacts.h"

#include <windows.h>

#include <cstring>
#include <string>

#ifndef HW_KELVANE_REVISION
#define HW_KELVANE_REVISION "0"
#endif
#ifndef HW_KELVANE_SNAPSHOT
#define HW_KELVANE_SNAPSHOT "0"
#endif

namespace {

HMODULE g_Self = nullptr;

char* CopyText(const std::string& text) {
  char* out = new char[text.size() + 1];
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

}  // namespace

extern "C" {

__declspec(dllexport) int GetDebugVersionInformation(const hw::facts::VersionInfoEntry** entries) {
  std::string revision = HW_KELVANE_REVISION, snapshot = HW_KELVANE_SNAPSHOT;
  sim::IniDocument override;
  if (g_Self && override.Load(sim::FolderOf(sim::ModulePath(g_Self)) + L"Kelvane.version")) {
    revision = override.Get("", "Revision").value_or(revision);
    snapshot = override.Get("", "Snapshot").value_or(snapshot);
  }
  const std::string pairs[][2] = {{"Revision", revision},
                                  {"Snapshot", snapshot},
                                  {"Branch", "release"},
                                  {"Platform", "WindowsServer"}};
  constexpr int kCount = 4;
  auto* array = new hw::facts::VersionInfoEntry[kCount];
  for (int i = 0; i < kCount; ++i) array[i] = {CopyText(pairs[i][0]), CopyText(pairs[i][1])};
  if (entries) *entries = array;
  return kCount;
}

__declspec(dllexport) void FreeDebugVersionInformation(const hw::facts::VersionInfoEntry* entries) {
  if (!entries) return;
  for (int i = 0; i < 4; ++i) {
    delete[] entries[i].key;
    delete[] entries[i].value;
  }
  delete[] entries;
}

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_Self = instance;
  return TRUE;
}
