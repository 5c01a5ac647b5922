// The SteamCMD launcher batch: what the command interpreter treats specially is escaped, the
// fixed lines stay as they are, and the file is written in the console's code page, or as UTF-8
// behind a switch of the console when the code page lacks a character.
#include <gtest/gtest.h>

#include <string>

#include "Tools/Hostwarden/SteamCmd/SteamCmdBatch.h"

namespace {

TEST(SteamCmdBatch, EscapesWhatTheInterpreterTreatsSpecially) {
  const struct {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"C:\\Servers\\Hostwarden\\steamcmd.exe", "C:\\Servers\\Hostwarden\\steamcmd.exe"},
      {"C:\\Base & \xC3\xA9 %x%\\", "C:\\Base ^& \xC3\xA9 %%x%%\\"},
      {"a^b|c<d>e(f)g", "a^^b^|c^<d^>e^(f^)g"},
      // Inside double quotes only "%" needs doubling; the quotes stay.
      {" +force_install_dir \"C:\\A & (B) ^ %P%\\Game\" +quit", " +force_install_dir \"C:\\A & (B) ^ %%P%%\\Game\" +quit"},
      {"\"q&\" & \"r\"", "\"q&\" ^& \"r\""},
      {"one\r\ntwo", "one  two"},  // never a second line
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(hw::EscapeBatchText(c.text), c.escaped) << c.text;
}

TEST(SteamCmdBatch, LinesForABaseFolderWithSpecialCharacters) {
  const std::string base = "C:\\Base & \xC3\xA9 %x%\\";
  const std::string parameters = " +force_install_dir \"" + base + "TarvokVeylDedicatedServer\"  +login anonymous  +quit";
  EXPECT_EQ(hw::BuildSteamCmdBatchText(base + "steamcmd.exe", parameters),
            "@ECHO OFF\r\n"
            "MODE 180,50\r\n"
            "TITLE SteamCMD Batch File\r\n"
            "ECHO Running SteamCMD\r\n"
            "ECHO - Executable: C:\\Base ^& \xC3\xA9 %%x%%\\steamcmd.exe\r\n"
            "ECHO - Parameters:  +force_install_dir \"C:\\Base & \xC3\xA9 %%x%%\\TarvokVeylDedicatedServer\"  +login "
            "anonymous  +quit\r\n"
            "ECHO.\r\n"
            "ECHO ----- Started %date% %time% -----\r\n"
            "\"C:\\Base & \xC3\xA9 %%x%%\\steamcmd.exe\"  +force_install_dir \"C:\\Base & \xC3\xA9 "
            "%%x%%\\TarvokVeylDedicatedServer\"  +login anonymous  +quit\r\n"
            "ECHO.\r\n"
            "ECHO ----- Finished %date% %time% with status code %ERRORLEVEL% -----\r\n"
            "ECHO.\r\n"
            "TIMEOUT 3\r\n");
}

TEST(SteamCmdBatch, WrittenInTheConsoleCodePageOrAsUtf8) {
  const std::string text = hw::BuildSteamCmdBatchText("C:\\B\xC3\xA9\\steamcmd.exe", " +quit");
  // A code page that has the character: its bytes as they are.
  const hw::ConsoleEncoder latin = [](std::string_view utf8, std::string& bytes) {
    bytes.clear();
    for (std::size_t i = 0; i < utf8.size(); ++i) {
      if (utf8.substr(i, 2) == "\xC3\xA9") {
        bytes += '\x82';  // "é" in the console code page of Western Europe and the US
        ++i;
      } else if (static_cast<unsigned char>(utf8[i]) >= 0x80) {
        return false;
      } else {
        bytes += utf8[i];
      }
    }
    return true;
  };
  std::string expected;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool letter = text.compare(i, 2, "\xC3\xA9") == 0;
    expected += letter ? '\x82' : text[i];
    i += letter ? 1 : 0;
  }
  EXPECT_EQ(hw::EncodeBatchFile(text, latin), expected);
  // One without it: UTF-8, with the console switched first.
  const hw::ConsoleEncoder none = [](std::string_view, std::string&) { return false; };
  EXPECT_EQ(hw::EncodeBatchFile(text, none), "@CHCP 65001 >NUL\r\n" + text);
  EXPECT_EQ(hw::BuildSteamCmdBatch("C:\\B\xC3\xA9\\steamcmd.exe", " +quit", none), "@CHCP 65001 >NUL\r\n" + text);
}

TEST(SteamCmdBatch, LaunchParametersQuoteThePathTwice) {
  EXPECT_EQ(hw::SteamCmdBatchLaunchParameters("C:\\Base & (x)\\SteamCMDLauncher.bat"),
            "/c \"\"C:\\Base & (x)\\SteamCMDLauncher.bat\"\"");
}

}  // namespace
