#pragma once
// SteamCMD runs: the parameter string, the launcher batch file, the start in a console window
// with the search for the SteamCMD process (a worker job: it waits seconds), the console capture
// while the run goes on, and putting steamcmd.exe in place (from the executable's resource, or
// downloaded and unpacked). Never two runs on one installation.

#include <cstdint>
#include <functional>
#include <string>

#include "Core/Threads/Worker.h"
#include "Core/Time/Clock.h"
#include "Tools/Hostwarden/Installation/InstallationLayout.h"
#include "Tools/Hostwarden/SteamCmd/SteamCmdSystem.h"

namespace hw {

struct TestState;

// Everything a start of SteamCMD needs, as values (the job runs on a worker).
struct SteamCmdStart {
  std::string baseFolder;
  std::string steamCmdPath;
  std::string batchPath;
  std::string parameters;   // the whole parameter string
  std::string downloadUrl;  // where a missing steamcmd.exe comes from when the build embeds none
  std::uint32_t lastConsoleId = 0;  // the command interpreter of the previous start
  kv::WindowHandle owner = nullptr;
};

struct SteamCmdStartResult {
  bool started = false;   // a run of this installation is under way (started or followed)
  bool launched = false;  // the console was opened by this start
  std::uint32_t steamCmdProcessId = 0;
  std::uint32_t consoleProcessId = 0;
  std::uint32_t launchedConsoleId = 0;  // kept to follow a console whose SteamCMD was not seen
  // For the operator when the start failed in a way they must act on; empty otherwise.
  std::string failureMessage;
};

// The blocking part of a start, for a worker: follows a run of this installation that still
// goes on, or puts steamcmd.exe in place, writes the batch file, opens it in a console and looks
// 2 to 10 seconds for the SteamCMD process.
SteamCmdStartResult StartSteamCmd(SteamCmdSystem& system, const SteamCmdStart& start);

class SteamCmdRunner {
 public:
  SteamCmdRunner(SteamCmdSystem& system, kv::Worker& worker, const kv::Clock& clock,
                 const InstallationLayout& layout);

  // Pieces of the parameter string: the install folder, the log-on, the app update (with
  // "validate" when asked) and the Workshop items of the mod list.
  std::string GetForceInstallDirParameter() const;
  std::string GetSteamLoginParameters() const;
  std::string GetAppUpdateParameters(bool validate) const;
  std::string GetWorkshopDownloadParameters(const std::string& modList, bool validate) const;
  // The whole parameter string, ending with " +quit".
  std::string BuildSteamCmdParameters(const std::string& modList, bool validate) const;

  // Starts an update run on the worker; `done` gets the result on the owner's thread, after the
  // run's ids are taken over. Logs the parameters first.
  void StartRun(const std::string& modList, bool validate, kv::WindowHandle owner,
                std::function<void(const SteamCmdStartResult&)> done);
  bool IsStarting() const { return m_Starting; }

  // The update check's hidden app-information run takes the installation too: it moves
  // SteamCMD's app-information cache aside while it runs. Hold returns false (and holds nothing)
  // while an update run starts or goes on; while the hold lasts, an update run that is asked for
  // waits and starts when the hold is released.
  [[nodiscard]] bool HoldForAppInfoRun();
  void ReleaseAppInfoRun();
  bool IsHeldForAppInfoRun() const { return m_HeldForAppInfo; }
  // An update run starts or goes on (or waits for the hold to end).
  bool IsRunUnderWay() const { return m_Starting || m_SteamCmdProcessId != 0 || m_SteamCmdConsoleProcessId != 0; }

  // The status poll's step: while a run is in progress, ends it when its console has closed.
  // True while a run is in progress (the server then counts as absent).
  bool CheckRunInProgress();
  // SteamCMD itself runs (the updating state).
  bool IsUpdating() const { return m_SteamCmdProcessId != 0; }
  // Per tick while a run goes on: keeps the longest console screen seen. True when it grew. A
  // run whose console shows nothing new for kHangLimit is ended (logged); `hung` is then set.
  bool CaptureSteamCmdOutput(bool& hung);
  const std::string& Output() const { return m_SteamCmdOutput; }

  // Where a missing steamcmd.exe is downloaded from when the build embeds none.
  void SetDownloadUrl(std::string url) { m_SteamCmdDownloadUrl = std::move(url); }
  static constexpr kv::DateTime kHangLimit = 15 * 60 * kv::kTicksPerSecond;

  // Ids of the run in progress: the SteamCMD process and the command interpreter that owns its
  // console window; both 0 when none.
  std::uint32_t SteamCmdProcessId() const { return m_SteamCmdProcessId; }
  std::uint32_t SteamCmdConsoleProcessId() const { return m_SteamCmdConsoleProcessId; }

 private:
  friend struct TestState;  // tests/support/TestState.h
  std::string m_SteamCmdDownloadUrl = kSteamCmdDownloadUrl;
  std::uint32_t m_SteamCmdProcessId = 0;
  std::uint32_t m_SteamCmdConsoleProcessId = 0;
  SteamCmdSystem& m_System;
  kv::Worker& m_Worker;
  const kv::Clock& m_Clock;
  const InstallationLayout& m_Layout;
  bool m_Starting = false;
  bool m_HeldForAppInfo = false;
  // An update run asked for while the app-information run held the installation.
  std::function<void()> m_StartAfterHold;
  // The command interpreter of the last start. Kept after a start whose SteamCMD process was not
  // found in time: while it still runs, its batch file may yet run SteamCMD, so no other run of
  // this installation is started.
  std::uint32_t m_SteamCmdLaunchedConsoleId = 0;
  std::string m_SteamCmdOutput;  // what the "SteamCMD Log" tab shows
  std::string m_LastCapture;     // the console screen as last read
  kv::DateTime m_LastOutputChange = 0;  // when the screen last changed
};

}  // namespace hw
