// The SteamCMD launcher batch file: escaping for the command interpreter and the console's
// code page.
#include "Tools/Hostwarden/SteamCmd/SteamCmdBatch.h"

namespace hw {

namespace {

constexpr std::string_view kSpecialOutsideQuotes = "&|<>^()";
// The first line of a UTF-8 batch file: from the next line on the console reads UTF-8.
constexpr std::string_view kSwitchToUtf8 = "@CHCP 65001 >NUL\r\n";

}  // namespace

std::string EscapeBatchText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '%') {
      out += '%';
    } else if (c == '\r' || c == '\n') {
      out += ' ';
      continue;
    } else if (!quoted && kSpecialOutsideQuotes.find(c) != std::string_view::npos) {
      out += '^';
    }
    out += c;
  }
  return out;
}

std::string BuildSteamCmdBatchText(const std::string& steamCmdPath, const std::string& parameters) {
  // "%date%", "%time%" and "%ERRORLEVEL%" stay for the interpreter to expand.
  const std::string lines[] = {
      "@ECHO OFF",
      "MODE 180,50",
      "TITLE SteamCMD Batch File",
      "ECHO Running SteamCMD",
      "ECHO - Executable: " + EscapeBatchText(steamCmdPath),
      "ECHO - Parameters: " + EscapeBatchText(parameters),
      "ECHO.",
      "ECHO ----- Started %date% %time% -----",
      EscapeBatchText("\"" + steamCmdPath + "\" " + parameters),
      "ECHO.",
      "ECHO ----- Finished %date% %time% with status code %ERRORLEVEL% -----",
      "ECHO.",
      "TIMEOUT 3",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string EncodeBatchFile(const std::string& text, const ConsoleEncoder& toConsole) {
  std::string bytes;
  if (toConsole && toConsole(text, bytes)) return bytes;
  return std::string(kSwitchToUtf8) + text;
}

std::string BuildSteamCmdBatch(const std::string& steamCmdPath, const std::string& parameters,
                               const ConsoleEncoder& toConsole) {
  return EncodeBatchFile(BuildSteamCmdBatchText(steamCmdPath, parameters), toConsole);
}

std::string SteamCmdBatchLaunchParameters(const std::string& batchPath) { return "/c \"\"" + batchPath + "\"\""; }

}  // namespace hw
