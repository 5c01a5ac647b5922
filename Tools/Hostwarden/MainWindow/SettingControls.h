#pragma once
// Which control of the main window shows which field of the settings table, and how. The
// settings table knows documents, keys and encodings; the window's side of it lives here.

#include <span>

#include "Tools/Hostwarden/Settings/SettingsRecord.h"

namespace hw {

enum class ControlKind {
  None,
  Edit,
  CheckBox,
  DropDown,      // the selected index
  EditDropDown,  // editable drop-down: the list and its edit text
  TimePicker,    // the duration as a time of day
  MenuCheck,     // a menu item's check mark
  AffinityBoxes, // the 64 processor check boxes from `control` on
};

struct SettingControl {
  SettingId id;
  int control;  // control or menu id; 0 = none
  ControlKind kind;
};

// One row per field of the settings table, in the table's order.
std::span<const SettingControl> SettingControls();
// The control row of a field.
const SettingControl& ControlOf(SettingId id);
// The row of an editable control (not a menu item, not the processor boxes), or null.
const SettingControl* EditableRowOfControl(int control);

}  // namespace hw
