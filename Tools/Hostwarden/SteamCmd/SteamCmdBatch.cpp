#include "Tools/Hostwarden/SteamCmd/SteamCmdBatch.h"

namespace hw {

std::string BuildSteamCmdBatch(const std::string& steamCmdPath, const std::string& parameters) {
  const std::string lines[] = {
      "@ECHO OFF",
      "MODE 180,50",
      "TITLE SteamCMD Batch File",
      "ECHO Running SteamCMD",
      "ECHO - Executable: " + steamCmdPath,
      "ECHO - Parameters: " + parameters,
      "ECHO.",
      "ECHO ----- Started %date% %time% -----",
      "\"" + steamCmdPath + "\" " + parameters,
      "ECHO.",
      "ECHO ----- Finished %date% %time% with status code %ERRORLEVEL% -----",
      "ECHO.",
      "TIMEOUT 3",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace hw
