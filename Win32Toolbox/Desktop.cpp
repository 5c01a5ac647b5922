// The system's DesktopApi: forwards to the platform's process tools, registry and desktop tools.
#include "Win32Toolbox/Desktop.h"

#include "Win32Toolbox/Registry.h"

namespace kv::win32 {

namespace {

// Holds no state: each override passes its arguments on unchanged, so failures reach the caller
// just as the free functions report them.
class SystemDesktopApi final : public DesktopApi {
 public:
  // The win32:: qualifier is needed here and below: inside the class the plain name finds this
  // member first, and the call would recurse without end.
  bool SetClipboardText(const std::string& text) override { return win32::SetClipboardText(text); }
  std::string BrowseForFolder(WindowHandle owner, const std::string& title, const std::string& initialFolder) override {
    return win32::BrowseForFolder(owner, title, initialFolder);
  }
  std::string PickExistingFile(WindowHandle owner, const std::vector<FileTypeFilter>& filters,
                               const std::string& initialFolder) override {
    return win32::PickExistingFile(owner, filters, initialFolder);
  }
  void ShowInExplorer(const std::string& path, bool openFolderOnly) override {
    win32::ShowInExplorer(path, openFolderOnly);
  }
  bool OpenInDefaultBrowser(const std::string& address) override { return win32::OpenInDefaultBrowser(address); }
  std::vector<AdapterInfo> ListAdapters() override { return win32::ListAdapters(); }
  std::optional<std::string> ReadUserRegistryText(const std::string& key, const std::string& name) override {
    // Resolves to kv::sys, found from the enclosing kv namespace; the qualifier also bypasses the
    // member of the same name.
    return sys::ReadUserRegistryText(key, name);
  }
  bool WriteUserRegistryText(const std::string& key, const std::string& name, const std::string& value) override {
    return sys::WriteUserRegistryText(key, name, value);
  }
  bool DeleteUserRegistryValue(const std::string& key, const std::string& name) override {
    return sys::DeleteUserRegistryValue(key, name);
  }
  // Needs no qualifier, as the member's name differs from the free function's.
  std::string OwnCommandLine() override { return GetOwnCommandLine(); }
};

}  // namespace

DesktopApi& SystemDesktop() {
  // Built on the first call, which C++ makes thread-safe, and kept until exit; callers borrow the
  // reference and must not delete it.
  static SystemDesktopApi desktop;
  return desktop;
}

}  // namespace kv::win32
