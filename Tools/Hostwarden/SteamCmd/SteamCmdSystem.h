#pragma once
// What a SteamCMD run needs of the operating system, and where SteamCMD comes from.

#include <cstdint>
#include <string>

#include "Core/System.h"

namespace hw {

// The raw-data resource that carries the SteamCMD program in builds that embed it.
inline constexpr int kSteamCmdResourceId = 123;
// Where a build without the resource fetches the SteamCMD archive (a zip holding steamcmd.exe).
inline constexpr const char* kSteamCmdDownloadUrl = "https://steamcdn-a.akamaihd.net/client/installer/steamcmd.zip";
// The command interpreter that runs the batch file in its own console window.
inline constexpr const char* kCommandInterpreter = "cmd.exe";

// What a SteamCMD run needs of the operating system, in one replaceable place. The system's
// implementation (SystemSteamCmd) forwards to the toolbox; tests derive their own.
class SteamCmdSystem {
 public:
  struct Launch {
    std::uintptr_t shellResult = 0;  // more than 32 on success
    std::uint32_t processId = 0;     // the command interpreter, 0 when unknown
  };
  virtual ~SteamCmdSystem() = default;
  virtual Launch OpenConsoleProgram(kv::WindowHandle owner, const std::string& program,
                                    const std::string& parameters) = 0;
  virtual std::uint32_t FindProcessByImagePath(const std::string& path, std::string& foundPath) = 0;
  virtual std::uint32_t GetParentProcessId(std::uint32_t processId) = 0;  // 0 when unknown
  virtual bool IsProcessRunning(std::uint32_t processId) = 0;
  virtual std::string GetProcessImagePath(std::uint32_t processId) = 0;
  virtual std::string CaptureConsole(std::uint32_t processId) = 0;
  // The SteamCMD program embedded in the executable; false when this build carries none.
  virtual bool LoadEmbeddedSteamCmd(std::string& bytes) = 0;
  // The body of a completed download with HTTP status 200; false otherwise.
  virtual bool Download(const std::string& url, std::string& body) = 0;
  virtual std::uint64_t MonotonicMs() = 0;
  virtual void SleepMs(unsigned milliseconds) = 0;
  // Ends a process (a SteamCMD that stopped working); true when it is gone.
  virtual bool EndProcess(std::uint32_t processId) = 0;
};

SteamCmdSystem& SystemSteamCmd();

}  // namespace hw
