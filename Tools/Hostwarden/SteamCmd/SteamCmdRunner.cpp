// SteamCMD runs: the parameter string, the launcher batch file, the start in a console window
// with the search for the SteamCMD process, the console capture, and putting steamcmd.exe in
// place (from the executable's resource, or downloaded and unpacked).
#include "Tools/Hostwarden/SteamCmd/SteamCmdRunner.h"

#include <fmt/printf.h>

#include <utility>

#include "Core/Debug/Logger.h"
#include "Core/IO/FileTools.h"
#include "Core/String/StringTools.h"
#include "Core/System.h"
#include "Tools/Hostwarden/Installation/InstallationFacts.h"
#include "Tools/Hostwarden/SteamCmd/ModList.h"
#include "Tools/Hostwarden/SteamCmd/SteamCmdArchive.h"
#include "Tools/Hostwarden/SteamCmd/SteamCmdBatch.h"
#include "Win32Toolbox/ConsoleLaunch.h"

namespace hw {

using kv::DATAERROR;
using kv::e_Hostwarden;
using kv::IMPORTANT;

namespace {

constexpr const char* kSteamUser = "anonymous";
constexpr const char* kSteamPassword = "";
constexpr std::uint64_t kMinimumWaitMs = 2'000;
constexpr std::uint64_t kMaximumWaitMs = 10'000;
constexpr unsigned kPollPauseMs = 10;
constexpr unsigned kPassesPerProgressLine = 50;
constexpr std::uintptr_t kHighestShellError = 32;

// Writes steamcmd.exe from the embedded resource, or from the downloaded archive.
bool ProvideSteamCmdExecutable(SteamCmdSystem& system, const SteamCmdStart& start) {
  std::string program;
  if (!system.LoadEmbeddedSteamCmd(program)) {
    // This build carries no SteamCMD: fetch the official archive and unpack the program.
    kv::Log(IMPORTANT, e_Hostwarden, "Downloading SteamCMD from '%s'", start.downloadUrl);
    std::string archive;
    if (!system.Download(start.downloadUrl, archive)) {
      kv::Log(DATAERROR, e_Hostwarden, "Failed downloading SteamCMD from '%s'", start.downloadUrl);
      return false;
    }
    std::string error;
    if (!hw::ExtractZipEntry(archive, hw::facts::kSteamCmdName, program, error)) {
      kv::Log(DATAERROR, e_Hostwarden, "Failed unpacking %s from '%s': %s", hw::facts::kSteamCmdName,
              start.downloadUrl, error);
      return false;
    }
  }
  return kv::WriteWholeFile(start.steamCmdPath, program);
}

// Takes over a SteamCMD of this installation that still runs, or the still open console of the
// last start; true when there is one.
bool FollowRunningSteamCmd(SteamCmdSystem& system, const SteamCmdStart& start, SteamCmdStartResult& result) {
  std::string foundPath;
  const std::uint32_t running = system.FindProcessByImagePath(start.steamCmdPath, foundPath);
  if (running != 0) {
    std::uint32_t console = system.GetParentProcessId(running);
    // A hidden run of our own (app information) has no console of its own: it ends with SteamCMD.
    if (console == 0 || console == kv::sys::GetCurrentProcessId()) console = running;
    result.steamCmdProcessId = running;
    result.consoleProcessId = console;
    kv::Log(IMPORTANT, e_Hostwarden,
            "SteamCMD is already running from '%s' (process id %u): following that run instead of starting another",
            foundPath, running);
    return true;
  }
  const std::uint32_t console = start.lastConsoleId;
  if (console != 0 && system.IsProcessRunning(console) &&
      kv::EndsWithNoCase(system.GetProcessImagePath(console), kCommandInterpreter)) {
    // The console of an earlier start whose SteamCMD was not found in time is still open.
    result.steamCmdProcessId = console;
    result.consoleProcessId = console;
    result.launchedConsoleId = console;
    kv::Log(IMPORTANT, e_Hostwarden,
            "The SteamCMD console of the last start (process id %u) is still open: following it instead of starting "
            "another run",
            console);
    return true;
  }
  return false;
}

}  // namespace

SteamCmdStartResult StartSteamCmd(SteamCmdSystem& system, const SteamCmdStart& start) {
  SteamCmdStartResult result;
  // Never two runs on one installation.
  if (FollowRunningSteamCmd(system, start, result)) {
    result.started = true;
    return result;
  }

  if (!kv::sys::FileExists(start.steamCmdPath)) {
    kv::Log(IMPORTANT, e_Hostwarden, "'%s' does not exist, going to create it", start.steamCmdPath);
    if (!kv::CreateFolderChain(start.baseFolder)) {
      kv::Log(DATAERROR, e_Hostwarden, "Failed accessing/creating the directory '%s", start.baseFolder);
      return result;
    }
    if (!ProvideSteamCmdExecutable(system, start)) {
      kv::Log(DATAERROR, e_Hostwarden, "Failed saving SteamCMD.exe to '%s", start.steamCmdPath);
      return result;
    }
  }

  // A batch file that cannot be written would leave an older one to run with other parameters.
  if (!kv::WriteWholeFile(start.batchPath, BuildSteamCmdBatch(start.steamCmdPath, start.parameters, &kv::win32::ToConsoleCodePage))) {
    kv::Log(DATAERROR, e_Hostwarden, "Could not write the SteamCMD batch file '%s': SteamCMD is not started",
            start.batchPath);
    result.failureMessage = fmt::sprintf("Could not write the SteamCMD batch file '%s'.", start.batchPath);
    return result;
  }

  const SteamCmdSystem::Launch launch =
      system.OpenConsoleProgram(start.owner, kCommandInterpreter, SteamCmdBatchLaunchParameters(start.batchPath));
  if (launch.shellResult > kHighestShellError) {
    result.launched = true;
    result.launchedConsoleId = launch.processId;
    // Look for the process again and again; the ids of the last pass count. A process found
    // early is kept only once 2 seconds have passed; none at all ends the wait after 10.
    const std::uint64_t begin = system.MonotonicMs();
    for (unsigned pass = 0;; ++pass) {
      if (pass % kPassesPerProgressLine == 0) kv::Log(IMPORTANT, e_Hostwarden, "Checking if SteamCMD started...");
      std::string foundPath;
      result.steamCmdProcessId = system.FindProcessByImagePath(start.steamCmdPath, foundPath);
      result.consoleProcessId = result.steamCmdProcessId != 0 ? system.GetParentProcessId(result.steamCmdProcessId) : 0;
      system.SleepMs(kPollPauseMs);
      const std::uint64_t elapsed = system.MonotonicMs() - begin;
      if (result.steamCmdProcessId != 0 && elapsed >= kMinimumWaitMs) break;
      if (elapsed >= kMaximumWaitMs) break;
    }
    if (result.steamCmdProcessId != 0) {
      kv::Log(IMPORTANT, e_Hostwarden, "Found it, SteamCMD process id is %u", result.steamCmdProcessId);
      result.started = true;
      return result;
    }
    result.consoleProcessId = 0;
  }

  result.failureMessage = fmt::sprintf(
      "Failed running SteamCMD.exe, please check that the executable is present in the '%s' folder, or use "
      "-basefolder to point to the correct location.\r\nShellExecute returned error code: %u",
      start.baseFolder, static_cast<unsigned>(launch.shellResult));
  return result;
}

SteamCmdRunner::SteamCmdRunner(SteamCmdSystem& system, kv::Worker& worker, const kv::Clock& clock,
                               const InstallationLayout& layout)
    : m_System(system), m_Worker(worker), m_Clock(clock), m_Layout(layout) {}

std::string SteamCmdRunner::GetForceInstallDirParameter() const {
  return " +force_install_dir \"" + m_Layout.m_BaseFolder + m_Layout.m_GameFolder + "\" ";
}

std::string SteamCmdRunner::GetSteamLoginParameters() const {
  return std::string(" +login ") + kSteamUser + " " + kSteamPassword;
}

std::string SteamCmdRunner::GetAppUpdateParameters(bool validate) const {
  std::string text = " +app_update " + std::to_string(m_Layout.m_ServerAppId) + " -beta " + hw::facts::kSteamBeta;
  if (validate) text += " validate";
  return text;
}

std::string SteamCmdRunner::GetWorkshopDownloadParameters(const std::string& modList, bool validate) const {
  std::string text;
  std::size_t start = 0;
  while (start <= modList.size()) {
    std::size_t comma = modList.find(',', start);
    if (comma == std::string::npos) comma = modList.size();
    const std::string piece = kv::Trim(std::string_view(modList).substr(start, comma - start));
    // Only Workshop item ids; local pak paths and addresses are not SteamCMD's business.
    if (hw::IsDecimalNumber(piece))
      text += fmt::sprintf(" +workshop_download_item %u %s%s", m_Layout.m_WorkshopAppId, piece,
                           validate ? " validate" : "");
    start = comma + 1;
  }
  return text;
}

std::string SteamCmdRunner::BuildSteamCmdParameters(const std::string& modList, bool validate) const {
  return GetForceInstallDirParameter() + GetSteamLoginParameters() + GetAppUpdateParameters(validate) +
         GetWorkshopDownloadParameters(modList, true) + " +quit";
}

void SteamCmdRunner::StartRun(const std::string& modList, bool validate, kv::WindowHandle owner,
                              std::function<void(const SteamCmdStartResult&)> done) {
  if (m_HeldForAppInfo) {
    kv::Log(IMPORTANT, e_Hostwarden, "SteamCMD is busy with the update check: the update run starts once it is done");
    m_Starting = true;
    m_StartAfterHold = [this, modList, validate, owner, done = std::move(done)]() mutable {
      StartRun(modList, validate, owner, std::move(done));
    };
    return;
  }
  m_SteamCmdOutput.clear();
  m_LastCapture.clear();
  m_SteamCmdProcessId = 0;
  m_SteamCmdConsoleProcessId = 0;
  SteamCmdStart start;
  start.baseFolder = m_Layout.m_BaseFolder;
  start.steamCmdPath = m_Layout.m_SteamCmdPath;
  start.batchPath = m_Layout.m_SteamCmdBatchPath;
  start.parameters = BuildSteamCmdParameters(modList, validate);
  start.downloadUrl = m_SteamCmdDownloadUrl;
  start.lastConsoleId = m_SteamCmdLaunchedConsoleId;
  start.owner = owner;
  kv::Log(IMPORTANT, e_Hostwarden, "Starting SteamCMD with '%s'", start.parameters);
  m_Starting = true;
  SteamCmdSystem* system = &m_System;
  m_Worker.Run([system, start] { return StartSteamCmd(*system, start); },
               [this, done = std::move(done)](const SteamCmdStartResult& result) {
                 m_Starting = false;
                 m_SteamCmdLaunchedConsoleId = result.launchedConsoleId;
                 m_SteamCmdProcessId = result.steamCmdProcessId;
                 m_SteamCmdConsoleProcessId = result.consoleProcessId;
                 m_LastOutputChange = m_Clock.NowUtc();
                 if (done) done(result);
               });
}

bool SteamCmdRunner::HoldForAppInfoRun() {
  if (m_HeldForAppInfo || IsRunUnderWay()) return false;
  m_HeldForAppInfo = true;
  return true;
}

void SteamCmdRunner::ReleaseAppInfoRun() {
  if (!m_HeldForAppInfo) return;
  m_HeldForAppInfo = false;
  if (m_StartAfterHold) std::exchange(m_StartAfterHold, {})();
}

bool SteamCmdRunner::CheckRunInProgress() {
  if (m_SteamCmdProcessId == 0 && m_SteamCmdConsoleProcessId == 0) return false;
  if (!m_System.IsProcessRunning(m_SteamCmdConsoleProcessId)) {
    m_SteamCmdProcessId = 0;
    m_SteamCmdConsoleProcessId = 0;
  }
  // The run counts for this poll even when it has just ended.
  return true;
}

bool SteamCmdRunner::CaptureSteamCmdOutput(bool& hung) {
  hung = false;
  if (m_SteamCmdProcessId == 0) return false;
  const kv::DateTime now = m_Clock.NowUtc();
  std::string text = m_System.CaptureConsole(m_SteamCmdConsoleProcessId);
  // Any change of the screen shows SteamCMD at work: a full console scrolls without growing.
  if (text != m_LastCapture) {
    m_LastCapture = text;
    m_LastOutputChange = now;
  }
  if (text.size() > m_SteamCmdOutput.size()) {
    m_SteamCmdOutput = std::move(text);
    return true;
  }
  if (m_LastOutputChange != 0 && now > m_LastOutputChange + kHangLimit) {
    kv::Log(kv::DATAERROR, e_Hostwarden,
            "SteamCMD (process id %u) has shown nothing new for %u minutes: ending it", m_SteamCmdProcessId,
            static_cast<unsigned>(kHangLimit / kv::kTicksPerSecond / 60));
    // Ending a process waits for it: on the worker, never on the owner's thread.
    SteamCmdSystem* system = &m_System;
    const std::uint32_t steamCmdId = m_SteamCmdProcessId;
    const std::uint32_t consoleId = m_SteamCmdConsoleProcessId;
    m_Worker.RunThen(
        [system, steamCmdId, consoleId] {
          if (!system->EndProcess(steamCmdId))
            kv::Log(kv::CODEERROR, e_Hostwarden, "Could not end SteamCMD (process id %u)", steamCmdId);
          if (consoleId != steamCmdId) (void)system->EndProcess(consoleId);
        },
        {});
    m_SteamCmdProcessId = 0;
    m_SteamCmdConsoleProcessId = 0;
    m_SteamCmdLaunchedConsoleId = 0;
    hung = true;
  }
  return false;
}

}  // namespace hw
