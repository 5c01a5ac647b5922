// The file dialog, the shell and COM are loaded on their first use, not at the program's start;
// files dropped on the main dialog still reach it (through the shell, loaded then). A program of
// its own: it links what the product links and nothing else, so its imports are the product's.
#include <windows.h>
// After <windows.h>:
#include <commdlg.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Resource.h"
#include "Win32Toolbox/FriendlyDialog.h"

namespace {

bool Loaded(const wchar_t* dll) { return ::GetModuleHandleW(dll) != nullptr; }

class DropTarget final : public kv::win32::FriendlyDialog {
 public:
  std::vector<std::string> dropped;
  void OnDropFiles(const std::vector<std::string>& paths) override { dropped = paths; }
};

// A drop as the shell hands it over: DROPFILES and the wide names, each ended, then one more end.
HGLOBAL MakeDrop(const std::vector<std::wstring>& names) {
  std::size_t chars = 1;
  for (const std::wstring& n : names) chars += n.size() + 1;
  HGLOBAL memory = ::GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  auto* text = reinterpret_cast<wchar_t*>(drop + 1);
  for (const std::wstring& n : names) {
    std::memcpy(text, n.c_str(), (n.size() + 1) * sizeof(wchar_t));
    text += n.size() + 1;
  }
  ::GlobalUnlock(memory);
  return memory;
}

TEST(DelayLoad, TheDialogShellAndComLoadOnFirstUseAndDroppedFilesArrive) {
  // Nothing has used them yet in this test program: they are not loaded.
  EXPECT_FALSE(Loaded(L"comdlg32.dll"));
  EXPECT_FALSE(Loaded(L"shell32.dll"));

  DropTarget dialog;
  ASSERT_TRUE(dialog.CreateModeless(IDD_MAIN));
  HWND window = static_cast<HWND>(dialog.GetWindow());
  EXPECT_NE(::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
  EXPECT_FALSE(Loaded(L"shell32.dll")) << "creating the window must not load the shell";

  ::SendMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({L"C:\\mods\\one.txt", L"C:\\two é.ini"})), 0);
  EXPECT_EQ(dialog.dropped, (std::vector<std::string>{"C:\\mods\\one.txt", "C:\\two é.ini"}));
  EXPECT_TRUE(Loaded(L"shell32.dll"));
  dialog.Close();

  // The file dialog answers a call it refuses (no dialog shown) once it is loaded on demand.
  OPENFILENAMEW none{};
  EXPECT_FALSE(::GetOpenFileNameW(&none));
  EXPECT_TRUE(Loaded(L"comdlg32.dll"));
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  EXPECT_TRUE(SUCCEEDED(com));
  if (SUCCEEDED(com)) ::CoUninitialize();
}

}  // namespace
