// SteamCMD runs: the parameter string, the launcher batch file, the start in a console window
// with the search for the SteamCMD process, the console capture, and putting steamcmd.exe in
// place (from the executable's resource, or downloaded and unpacked).
#include <string>

#include <fmt/printf.h>

#include "Core/Application.h"
#include "Core/Debug/Logger.h"
#include "Core/IO/FileTools.h"
#include "Core/String/StringTools.h"
#include "Core/System.h"
#include "Tools/Hostwarden/App/Hostwarden.h"
#include "Tools/Hostwarden/Installation/InstallationFacts.h"
#include "Tools/Hostwarden/SteamCmd/ModList.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Tools/Hostwarden/SteamCmd/SteamCmdArchive.h"
#include "Tools/Hostwarden/SteamCmd/SteamCmdBatch.h"
#include "Win32Toolbox/ConsoleLaunch.h"
#include "Win32Toolbox/MessageBox.h"

using kv::DATAERROR;
using kv::e_Hostwarden;
using kv::IMPORTANT;

namespace {

constexpr const char* kSteamUser = "anonymous";
constexpr const char* kSteamPassword = "";
constexpr int kSteamCmdLogTab = 5;
constexpr std::uint64_t kMinimumWaitMs = 2'000;
constexpr std::uint64_t kMaximumWaitMs = 10'000;
constexpr unsigned kPollPauseMs = 10;
constexpr unsigned kPassesPerProgressLine = 50;
constexpr std::uintptr_t kHighestShellError = 32;

}  // namespace

std::string Hostwarden::GetForceInstallDirParameter() const {
  return " +force_install_dir \"" + m_BaseFolder + m_GameFolder + "\" ";
}

std::string Hostwarden::GetSteamLoginParameters() const {
  return std::string(" +login ") + kSteamUser + " " + kSteamPassword;
}

std::string Hostwarden::GetAppUpdateParameters() {
  std::string text = " +app_update " + std::to_string(m_ServerAppId) + " -beta " + hw::facts::kSteamBeta;
  if (m_ValidateFiles) {
    // A validation is asked for once.
    text += " validate";
    m_ValidateFiles = false;
    Controls().SetChecked(IDC_VALIDATE_FILES, false);
  }
  return text;
}

std::string Hostwarden::GetWorkshopDownloadParameters(bool validate) const {
  std::string text;
  std::size_t start = 0;
  while (start <= m_ModList.size()) {
    std::size_t comma = m_ModList.find(',', start);
    if (comma == std::string::npos) comma = m_ModList.size();
    const std::string piece = kv::Trim(std::string_view(m_ModList).substr(start, comma - start));
    // Only Workshop item ids; local pak paths and addresses are not SteamCMD's business.
    if (hw::IsDecimalNumber(piece))
      text += fmt::sprintf(" +workshop_download_item %u %s%s", m_WorkshopAppId, piece, validate ? " validate" : "");
    start = comma + 1;
  }
  return text;
}

std::string Hostwarden::BuildSteamCmdParameters() {
  return GetForceInstallDirParameter() + GetSteamLoginParameters() + GetAppUpdateParameters() +
         GetWorkshopDownloadParameters(true) + " +quit";
}

std::string Hostwarden::BuildSteamCmdBatch(const std::string& parameters) const {
  return hw::BuildSteamCmdBatch(m_SteamCmdPath, parameters, &kv::win32::ToConsoleCodePage);
}

bool Hostwarden::ProvideSteamCmdExecutable() {
  hw::SteamCmdSystem& system = *m_SteamCmdSystem;
  std::string program;
  if (!system.LoadEmbeddedSteamCmd(program)) {
    // This build carries no SteamCMD: fetch the official archive and unpack the program.
    kv::Log(IMPORTANT, e_Hostwarden, "Downloading SteamCMD from '%s'", m_SteamCmdDownloadUrl);
    std::string archive;
    if (!system.Download(m_SteamCmdDownloadUrl, archive)) {
      kv::Log(DATAERROR, e_Hostwarden, "Failed downloading SteamCMD from '%s'", m_SteamCmdDownloadUrl);
      return false;
    }
    std::string error;
    if (!hw::ExtractZipEntry(archive, hw::facts::kSteamCmdName, program, error)) {
      kv::Log(DATAERROR, e_Hostwarden, "Failed unpacking %s from '%s': %s", hw::facts::kSteamCmdName,
              m_SteamCmdDownloadUrl, error);
      return false;
    }
  }
  return kv::WriteWholeFile(m_SteamCmdPath, program);
}

bool Hostwarden::FollowRunningSteamCmd() {
  hw::SteamCmdSystem& system = *m_SteamCmdSystem;
  std::string foundPath;
  const std::uint32_t running = system.FindProcessByImagePath(m_SteamCmdPath, foundPath);
  if (running != 0) {
    std::uint32_t console = system.GetParentProcessId(running);
    // A hidden run of our own (app information) has no console of its own: it ends with SteamCMD.
    if (console == 0 || console == kv::sys::GetCurrentProcessId()) console = running;
    m_SteamCmdProcessId = running;
    m_SteamCmdConsoleProcessId = console;
    kv::Log(IMPORTANT, e_Hostwarden,
            "SteamCMD is already running from '%s' (process id %u): following that run instead of starting another",
            foundPath, running);
    return true;
  }
  const std::uint32_t console = m_SteamCmdLaunchedConsoleId;
  if (console != 0 && system.IsProcessRunning(console) &&
      kv::EndsWithNoCase(system.GetProcessImagePath(console), hw::kCommandInterpreter)) {
    // The console of an earlier start whose SteamCMD was not found in time is still open.
    m_SteamCmdProcessId = console;
    m_SteamCmdConsoleProcessId = console;
    kv::Log(IMPORTANT, e_Hostwarden,
            "The SteamCMD console of the last start (process id %u) is still open: following it instead of starting "
            "another run",
            console);
    return true;
  }
  m_SteamCmdLaunchedConsoleId = 0;
  return false;
}

bool Hostwarden::RunSteamCMD() {
  hw::SteamCmdSystem& system = *m_SteamCmdSystem;
  m_SteamCmdOutput.clear();
  m_SteamCmdProcessId = 0;
  m_SteamCmdConsoleProcessId = 0;

  // Never two runs on one installation.
  if (FollowRunningSteamCmd()) {
    RefreshLogView(true);
    return true;
  }

  if (!kv::sys::FileExists(m_SteamCmdPath)) {
    kv::Log(IMPORTANT, e_Hostwarden, "'%s' does not exist, going to create it", m_SteamCmdPath);
    if (!kv::CreateFolderChain(m_BaseFolder)) {
      kv::Log(DATAERROR, e_Hostwarden, "Failed accessing/creating the directory '%s", m_BaseFolder);
      return false;
    }
    if (!ProvideSteamCmdExecutable()) {
      kv::Log(DATAERROR, e_Hostwarden, "Failed saving SteamCMD.exe to '%s", m_SteamCmdPath);
      return false;
    }
  }

  const std::string parameters = BuildSteamCmdParameters();
  kv::Log(IMPORTANT, e_Hostwarden, "Starting SteamCMD with '%s'", parameters);
  // A batch file that cannot be written leaves the previous one to run (or the start fails).
  (void)kv::WriteWholeFile(m_SteamCmdBatchPath, BuildSteamCmdBatch(parameters));

  const hw::SteamCmdSystem::Launch launch =
      system.OpenConsoleProgram(GetWindow(), hw::kCommandInterpreter, hw::SteamCmdBatchLaunchParameters(m_SteamCmdBatchPath));
  m_SteamCmdLaunchedConsoleId = launch.shellResult > kHighestShellError ? launch.processId : 0;
  if (launch.shellResult > kHighestShellError) {
    m_LogTab = kSteamCmdLogTab;
    Controls().SetTabSelection(IDC_LOG_TABS, kSteamCmdLogTab);
    RefreshLogView(true);

    // Look for the process again and again; the ids of the last pass count. A process found
    // early is kept only once 2 seconds have passed; none at all ends the wait after 10.
    const std::uint64_t start = system.MonotonicMs();
    for (unsigned pass = 0;; ++pass) {
      if (pass % kPassesPerProgressLine == 0) kv::Log(IMPORTANT, e_Hostwarden, "Checking if SteamCMD started...");
      std::string foundPath;
      m_SteamCmdProcessId = system.FindProcessByImagePath(m_SteamCmdPath, foundPath);
      m_SteamCmdConsoleProcessId = m_SteamCmdProcessId != 0 ? system.GetParentProcessId(m_SteamCmdProcessId) : 0;
      system.SleepMs(kPollPauseMs);
      const std::uint64_t elapsed = system.MonotonicMs() - start;
      if (m_SteamCmdProcessId != 0 && elapsed >= kMinimumWaitMs) break;
      if (elapsed >= kMaximumWaitMs) break;
    }
    if (m_SteamCmdProcessId != 0) {
      kv::Log(IMPORTANT, e_Hostwarden, "Found it, SteamCMD process id is %u", m_SteamCmdProcessId);
      return true;
    }
    m_SteamCmdConsoleProcessId = 0;
  }

  kv::ShowMessageBox(kv::sys::mb::kIconInformation,
                     "Failed running SteamCMD.exe, please check that the executable is present in the '%s' folder, or "
                     "use -basefolder to point to the correct location.\r\nShellExecute returned error code: %u",
                     m_BaseFolder, static_cast<unsigned>(launch.shellResult));
  return false;
}

void Hostwarden::CaptureSteamCmdOutput() {
  if (m_SteamCmdProcessId == 0) return;
  std::string text = m_SteamCmdSystem->CaptureConsole(m_SteamCmdConsoleProcessId);
  if (text.size() > m_SteamCmdOutput.size()) {
    m_SteamCmdOutput = std::move(text);
    RefreshLogView(true);
  }
}
