#pragma once
// The settings subsystem: the settings record and its five INI documents, loaded through the
// settings table. Each document is read again only when its file changed on disk, so the same
// calls make the first load and import edits made outside the program. The record is the one
// source of truth for every setting; the window shows and edits it through the table (the main
// window's settings view) and nothing here touches a control.

#include <array>
#include <cstdint>
#include <string>

#include "Core/IO/IniFile.h"
#include "Tools/Hostwarden/Settings/SettingsRecord.h"

namespace hw {

class Settings {
 public:
  // `systemAffinityMask`: the processors the system has (a stored mask naming none of them
  // means processors 0 to 7).
  explicit Settings(std::uint64_t systemAffinityMask = ~std::uint64_t{0});

  SettingsRecord& Record() { return m_Record; }
  const SettingsRecord& Record() const { return m_Record; }
  kv::IniFile& Document(SettingsDocument document) { return m_Documents[static_cast<std::size_t>(document)]; }
  const kv::IniFile& Document(SettingsDocument document) const {
    return m_Documents[static_cast<std::size_t>(document)];
  }
  std::uint64_t SystemAffinityMask() const { return m_SystemAffinityMask; }
  void SetSystemAffinityMask(std::uint64_t mask) { m_SystemAffinityMask = mask; }

  // Points the root launcher file at "Hostwarden.ini" of the base folder.
  void SetRootFolder(const std::string& baseFolder);
  // Points the four documents of an installation at its configuration folder; each is read
  // afresh on its next reload.
  void SetConfigFolder(const std::string& configFolder);

  // The root launcher file: the branch choice. True when it was read (the branch flags may
  // have changed).
  bool ReloadBranchSettings();
  // The four documents of the installation. Each is read only when its file changed and then
  // loads all of that document's fields into the record (logged); true when it was read.
  // Callers that load several call them in this order.
  bool ReloadLauncherSettings();
  bool ReloadEngineSettings();
  bool ReloadServerSettings();
  bool ReloadGameSettings();

  // Rebuilds m_MapList from `list`, dropping later entries of a name already taken and the
  // entry named `excludedName`; without an excluded name the first entry becomes the startup map.
  void RebuildMapList(const std::string& list, const std::string& excludedName);
  // Puts `text` at the front of the user messages (once).
  void AddUserMessage(const std::string& text);

  // The player limit as the Game.ini file gives it ("40" when empty): the window shows this
  // text while the record holds the clamped number.
  const std::string& MaxPlayersText() const { return m_MaxPlayersText; }

 private:
  void LoadField(const SettingField& field, const kv::IniFile& ini);
  void LoadFields(SettingsDocument document, SettingId first, SettingId last);

  SettingsRecord m_Record;
  std::array<kv::IniFile, kSettingsDocumentCount> m_Documents;
  std::uint64_t m_SystemAffinityMask;
  std::string m_MaxPlayersText = "40";
};

}  // namespace hw
