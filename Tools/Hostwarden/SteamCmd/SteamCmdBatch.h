#pragma once
// The launcher batch file that runs SteamCMD in its own console window.

#include <string>

namespace hw {

// The batch file's text for a parameter string (CR LF line ends).
std::string BuildSteamCmdBatch(const std::string& steamCmdPath, const std::string& parameters);

}  // namespace hw
