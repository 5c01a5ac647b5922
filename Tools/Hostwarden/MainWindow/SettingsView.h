#pragma once
// The settings as the main window shows and edits them: every row of the settings table bound to
// its control. The record is shown after each load; the window's values (possibly not saved yet)
// are read back through the same rows into a WindowValues value, once per tick, so no decision
// reads a control on its own.

#include <cstdint>
#include <string>
#include <vector>

#include "Tools/Hostwarden/Settings/Settings.h"
#include "Tools/Hostwarden/Settings/SettingsRecord.h"
#include "Tools/Hostwarden/Settings/WindowValues.h"
#include "Win32Toolbox/DialogControls.h"

namespace hw {

class SettingsView {
 public:
  SettingsView(kv::win32::DialogControls& controls, const Settings& settings);

  // The window's values before any file is read: drop-down contents, the start-up values of the
  // record, the built-in map list, time-picker formats and default times.
  void ShowStartupValues(const Settings& settings);
  // Every field of a document that was just loaded.
  void ShowDocument(SettingsDocument document, const Settings& settings);
  // The map drop-down: the entries of m_MapList, the first selected and in the edit part.
  void ShowMapList(const SettingsRecord& record);
  // The user message drop-down: the messages, the first in the edit part.
  void ShowUserMessages(const SettingsRecord& record);
  // Processor box i is enabled exactly when the system has processor i, and ticked when the mask
  // has it too.
  void ShowAffinityMask(std::uint64_t mask);
  // Bit n set when processor box n is ticked and enabled.
  std::uint64_t DesiredAffinityMask() const;
  // The adapter address drop-down.
  void ShowAdapterAddresses(const std::vector<std::string>& addresses);
  // Selects the first adapter entry equal to `address` when it is a valid IPv4 address.
  void SelectAdapterForAddress(const std::string& address, const std::vector<std::string>& addresses);

  WindowValues ReadWindowValues() const;

 private:
  void ShowField(const SettingField& field, const Settings& settings);

  kv::win32::DialogControls& m_Controls;
  const Settings& m_Settings;
};

}  // namespace hw
