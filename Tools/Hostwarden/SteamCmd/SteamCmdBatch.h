#pragma once
// The launcher batch file that runs SteamCMD in a console window of its own, written so that
// the command interpreter reads every path exactly: characters it treats specially ("&", "%",
// "^", "(", ")" and the others) are escaped, and the file is in the code page the console reads
// it in.

#include <functional>
#include <string>
#include <string_view>

namespace hw {

// Text escaped for one line of a batch file: "%" is doubled everywhere; outside double quotes
// the characters & | < > ^ ( ) get a "^" in front (inside them the interpreter takes them as
// they are). Line breaks become blanks, so the text stays on its line.
std::string EscapeBatchText(std::string_view text);

// The lines of the launcher batch, each ended by CR LF, as UTF-8: an echo of the executable and
// the parameters, the start time, the run of `steamCmdPath` (quoted) with `parameters`, then
// the finish time with the exit status, and a short pause before the window closes.
std::string BuildSteamCmdBatchText(const std::string& steamCmdPath, const std::string& parameters);

// Converts UTF-8 text into the code page a new console reads batch files in; false when a
// character has no form there.
using ConsoleEncoder = std::function<bool(std::string_view utf8, std::string& bytes)>;

// The bytes of a batch file for UTF-8 `text`: in the console's code page when every character
// has a form there; otherwise as UTF-8 behind a first command that switches the console to
// UTF-8 (which the interpreter of current Windows versions follows).
std::string EncodeBatchFile(const std::string& text, const ConsoleEncoder& toConsole);

// The launcher batch file's bytes: BuildSteamCmdBatchText encoded by EncodeBatchFile.
std::string BuildSteamCmdBatch(const std::string& steamCmdPath, const std::string& parameters,
                               const ConsoleEncoder& toConsole);

// The command interpreter's parameters that run the batch file at `batchPath` and end: the
// path in double quotes, inside one more pair that the interpreter strips (a single pair would
// be stripped itself when the path holds "&" or a parenthesis).
std::string SteamCmdBatchLaunchParameters(const std::string& batchPath);

}  // namespace hw
