#pragma once
// The status icons beside the settings that can be judged as they are typed (the server name,
// the two passwords, the player limit, the tick rate, the mod list, the multihome address) and
// beside the five ports (the last port test's result), and the raw port's text, which follows
// the game port.

#include <array>
#include <string>
#include <vector>

#include "Tools/Hostwarden/Network/PortTestResults.h"

struct SettingsRecord;

namespace hw {

// The icon of each status control for the values the window shows. `modListAccepted`: the mod
// list's text is a valid mod list. Lengths are those of the UTF-8 texts.
std::vector<StatusIcon> StatusIconsFor(const SettingsRecord& window, bool modListAccepted,
                                       const PortTestResults& portTests);

// The raw UDP port's text for a game port: always the next port.
std::string RawPortTextFor(int gamePort);

}  // namespace hw
