/*
 * Requests arrive through the overridden interface and are answered from public fields, so a test
 * writes the scripted answers first, runs a window command, then reads back the records. Nothing
 * here reaches the real desktop. The registry map serves both directions: a test can fill it
 * beforehand, and what the code writes is found there by later reads. Records pile up over the
 * object's life and are not reset between commands.
 */
#pragma once
// A scripted desktop for tests of the main window's commands: the clipboard, the pickers'
// answers, the network adapters and the current user's registry are values the test sets and
// reads; Explorer, browser and picker requests are recorded.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Win32Toolbox/Desktop.h"

namespace hwtest {

class FakeDesktop final : public kv::win32::DesktopApi {
 public:
  // A scripted failure returns before anything changes, so the earlier text and the write count
  // both stay as they were.
  bool SetClipboardText(const std::string& text) override {
    if (clipboardFails) return false;
    clipboard = text;
    ++clipboardWrites;
    return true;
  }
  // The request is recorded even when the answer is empty, so a test can tell a cancelled picker
  // from one that was not opened. The answer is not used up: later calls get the same folder until
  // the test changes it.
  std::string BrowseForFolder(kv::WindowHandle, const std::string& title, const std::string& initialFolder) override {
    folderPickers.push_back({title, initialFolder});
    return folderAnswer;
  }
  std::string PickExistingFile(kv::WindowHandle, const std::vector<kv::win32::FileTypeFilter>& filters,
                               const std::string& initialFolder) override {
    filePickers.push_back({filters, initialFolder});
    return fileAnswer;
  }
  void ShowInExplorer(const std::string& path, bool openFolderOnly) override {
    explorer.push_back({path, openFolderOnly});
  }
  bool OpenInDefaultBrowser(const std::string& address) override {
    browsed.push_back(address);
    return true;
  }
  std::vector<kv::win32::AdapterInfo> ListAdapters() override {
    ++adapterListings;
    return adapters;
  }
  std::optional<std::string> ReadUserRegistryText(const std::string& key, const std::string& name) override {
    const auto it = registry.find({key, name});
    // An absent value gives nullopt, while a stored empty text comes back as an empty string.
    if (it == registry.end()) return std::nullopt;
    return it->second;
  }
  bool WriteUserRegistryText(const std::string& key, const std::string& name, const std::string& value) override {
    if (registryWritesFail) return false;
    registry[{key, name}] = value;
    return true;
  }
  bool DeleteUserRegistryValue(const std::string& key, const std::string& name) override {
    if (registryWritesFail) return false;
    // Erasing a value that does not exist still reports success; registryWritesFail is what makes
    // a deletion fail.
    registry.erase({key, name});
    return true;
  }
  std::string OwnCommandLine() override { return commandLine; }

  // Scripted answers.
  bool clipboardFails = false;
  std::string folderAnswer;  // empty: cancelled
  std::string fileAnswer;
  std::vector<kv::win32::AdapterInfo> adapters;
  bool registryWritesFail = false;
  std::string commandLine = "\"C:\\Hostwarden\\hostwarden.exe\" -basefolder D:\\Servers";

  // What happened.
  std::string clipboard;
  int clipboardWrites = 0;
  struct FolderPicker {
    std::string title, initialFolder;
  };
  std::vector<FolderPicker> folderPickers;
  struct FilePicker {
    std::vector<kv::win32::FileTypeFilter> filters;
    std::string initialFolder;
  };
  std::vector<FilePicker> filePickers;
  std::vector<std::pair<std::string, bool>> explorer;
  std::vector<std::string> browsed;
  int adapterListings = 0;
  // Keyed by the pair of registry key and value name, compared exactly, so a different letter case
  // is a different entry.
  std::map<std::pair<std::string, std::string>, std::string> registry;
};

}  // namespace hwtest
