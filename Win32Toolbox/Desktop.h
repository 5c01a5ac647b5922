#pragma once
// What the main window asks of the user's desktop: the clipboard, the folder and file pickers,
// Explorer, the default browser, the network adapters, the current user's registry values and
// the program's own command line. The program reaches them through DesktopApi so that tests can
// hand in their own; SystemDesktop() forwards to the system (Desktop.cpp), whose Win32 parts are
// in ProcessToolsWin32.cpp, RegistryWin32.cpp and DesktopWin32.cpp, with stand-ins for the
// native build beside them.

#include <optional>
#include <string>
#include <vector>

#include "Core/System.h"
#include "Win32Toolbox/ProcessTools.h"

namespace kv::win32 {

// One entry of a file picker's type list: its name and its pattern ("*.BAT").
struct FileTypeFilter {
  std::string name;
  std::string pattern;
};

// The file-open picker: only an existing file can be chosen; the first filter is selected and
// the picker opens in `initialFolder` when it is not empty. Empty when cancelled.
std::string PickExistingFile(WindowHandle owner, const std::vector<FileTypeFilter>& filters,
                             const std::string& initialFolder);
// Opens a web address in the user's default browser; false when the shell refused.
bool OpenInDefaultBrowser(const std::string& address);
// The program's command line exactly as it was started.
std::string GetOwnCommandLine();

class DesktopApi {
 public:
  virtual ~DesktopApi() = default;

  // False when the clipboard could not be opened or filled.
  virtual bool SetClipboardText(const std::string& text) = 0;
  // The folder picker; empty when cancelled.
  virtual std::string BrowseForFolder(WindowHandle owner, const std::string& title,
                                      const std::string& initialFolder) = 0;
  virtual std::string PickExistingFile(WindowHandle owner, const std::vector<FileTypeFilter>& filters,
                                       const std::string& initialFolder) = 0;
  // Explorer on the folder of `path` with `path` selected (or only the folder, see ShowInExplorer
  // of the process tools).
  virtual void ShowInExplorer(const std::string& path, bool openFolderOnly) = 0;
  virtual bool OpenInDefaultBrowser(const std::string& address) = 0;
  virtual std::vector<AdapterInfo> ListAdapters() = 0;

  // Text values below HKEY_CURRENT_USER (see Registry.h).
  virtual std::optional<std::string> ReadUserRegistryText(const std::string& key, const std::string& name) = 0;
  virtual bool WriteUserRegistryText(const std::string& key, const std::string& name, const std::string& value) = 0;
  virtual bool DeleteUserRegistryValue(const std::string& key, const std::string& name) = 0;

  virtual std::string OwnCommandLine() = 0;
};

// The system's implementation (one per process).
DesktopApi& SystemDesktop();

}  // namespace kv::win32
