#pragma once
// The settings subsystem: the settings record and its five INI documents, loaded through the
// settings table. Each document is read again only when its file changed on disk, so the same
// calls make the first load and import edits made outside the program. The record is the one
// source of truth for every setting; the window shows and edits it through the table (the main
// window's settings view) and nothing here touches a control.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/IO/IniFile.h"
#include "Tools/Hostwarden/Settings/LauncherOptions.h"
#include "Tools/Hostwarden/Settings/SettingsRecord.h"
#include "Tools/Hostwarden/Settings/WindowValues.h"

namespace hw {

// What the change detection needs besides the window's values.
struct ChangeCheckInputs {
  // While a port test runs, the game and query port boxes are not compared.
  bool portTestRunning = false;
  // The mod list box counts only when it holds a valid mod list (checked without replacing).
  std::uint32_t workshopAppId = 0;
  std::function<bool(const std::string& path)> pathExists;  // none: no path exists
};

// Where the window differs from the record, and what the comparison asks of the window.
struct UnsavedChanges {
  std::vector<SettingId> fields;  // the fields whose control differs, in table order
  bool validateFiles = false;     // "Validate Files" differs from the record's flag
  // Documents whose last save failed: the record holds values their files do not.
  std::vector<SettingsDocument> unsavedDocuments;
  // Port boxes that changed to another valid port: the shown test results of these ports no
  // longer apply (the game port's change also concerns the raw port).
  bool clearGamePortTests = false;
  bool clearQueryPortTest = false;
  bool clearRconPortTest = false;
  bool clearWebPortTest = false;
  // The hang time-out picker differs and shows less than a minute: it is to show 00:01:00.
  bool zombieDelayTooShort = false;

  bool Any() const { return validateFiles || !fields.empty() || !unsavedDocuments.empty(); }
  explicit operator bool() const { return Any(); }
  bool Has(SettingId id) const;
};

// What a save did besides writing.
struct SaveOutcome {
  bool written = false;  // every one of the five documents was saved
  // One line per reason the server must redeploy and restart, each ending in CR LF; empty: no
  // restart.
  std::string reasons;

  // "The server needs to redeploy and restart for the following reasons:" and the reasons.
  std::string RedeployMessage() const;
};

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
  // The launcher's own options of the root file (read with the branch choice).
  const LauncherOptions& Options() const { return m_Options; }
  std::uint64_t SystemAffinityMask() const { return m_SystemAffinityMask; }
  void SetSystemAffinityMask(std::uint64_t mask) { m_SystemAffinityMask = mask; }

  // Points the root launcher file at "Hostwarden.ini" of the base folder.
  void SetRootFolder(const std::string& baseFolder);
  // Points the four documents of an installation at its configuration folder; each is read
  // afresh on its next reload.
  void SetConfigFolder(const std::string& configFolder);

  // The root launcher file: the branch choice and the launcher's options. True when it was read
  // (the branch flags may have changed).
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

  // ---- Saving (SettingsWriter.cpp) ----

  // The save of "Save Changes": takes the window's values into the record (every field of the
  // table but the map list, the user messages and the branch flags), moves the map entry of the
  // window to the front of the map list, gathers the redeploy reasons (a new map path, "Validate
  // Files"), imports files edited outside the program since their last read (their values win
  // for their file), then writes all five documents. The record keeps the window's values even
  // when a document could not be saved. Afterwards the record is what the window is to show
  // (the branch flags may differ from the installation in use when the root file was edited).
  SaveOutcome SaveIniFiles(const WindowValues& window);
  // Writes the record into the five documents, each key through the table's encoding, and saves
  // each document (every one is attempted). A document first takes in its file's current
  // content when it does not hold it, so the keys the program does not manage stay; a file that
  // cannot be read is not written. True only when all five were saved; each failure names its
  // file in the log. Each saved document is read back at once through its loader (logged as
  // reloaded), so the record holds the files as they read back.
  [[nodiscard]] bool WriteIniFiles();
  // Writes one field into its document, saves that document at once and reads it back (the
  // branch commands).
  [[nodiscard]] bool SaveField(SettingId id);
  // Replaces a document by `text` (an INI file edited in the log view) and saves it. The record
  // is not touched here: the next reload imports the file. A text that cannot be saved leaves
  // the document as its file stands.
  [[nodiscard]] bool SaveDocumentText(SettingsDocument document, std::string_view text);

  // Compares the window with the record, rule by rule of the settings table: an emptied server
  // name, an admin password of 4 bytes or fewer, a port box outside its range, an invalid mod
  // list and an invalid multihome address do not count as changes. Texts compare exactly. A
  // document whose last save failed counts until a save of it succeeds.
  UnsavedChanges HasUnsavedChanges(const WindowValues& window, const ChangeCheckInputs& inputs) const;

  // The player limit as the Game.ini file gives it ("40" when empty): the window shows this
  // text while the record holds the clamped number.
  const std::string& MaxPlayersText() const { return m_MaxPlayersText; }

 private:
  void LoadField(const SettingField& field, const kv::IniFile& ini);
  void LoadFields(SettingsDocument document, SettingId first, SettingId last);
  void TakeWindowValues(const WindowValues& window);
  void TakeMapEntry(const std::string& entry, std::string& reasons);
  bool HoldsFileContent(SettingsDocument document);
  void ReadBack(SettingsDocument document);
  bool WriteField(const SettingField& field);
  bool FieldDiffers(const SettingField& field, const WindowValues& window, const ChangeCheckInputs& inputs,
                    UnsavedChanges& changes) const;

  SettingsRecord m_Record;
  LauncherOptions m_Options;
  std::array<kv::IniFile, kSettingsDocumentCount> m_Documents;
  std::uint64_t m_SystemAffinityMask;
  std::string m_MaxPlayersText = "40";
  std::array<bool, kSettingsDocumentCount> m_SaveFailed{};
};

}  // namespace hw
