#pragma once
// The settings as the main window holds them, possibly not saved yet: read from the controls
// through the settings table once per tick (by the window's settings view), compared with the
// record by the change detection and taken into the record by a save.

#include <string>

#include "Tools/Hostwarden/Settings/SettingsRecord.h"

namespace hw {

// The window's values: a record read from the controls through the settings table (numbers are
// the leading decimal integer of the text, no clamping; drop-downs the selected index, -1 when
// none; time pickers their full value; the processor mask the ticked and enabled boxes), plus
// what the table does not hold.
struct WindowValues {
  SettingsRecord record;
  std::string mapEntry;       // the map drop-down's text ("name|path", or typed)
  std::string userMessage;    // the user message drop-down's text
  std::string maxPlayersText; // the player limit as typed (the server's command line takes it so)
};

}  // namespace hw
