// Saving from the main window: the change-detection pass behind "Save Changes" (with the status
// icons, the raw port and the background check's timer), the save and the restart its redeploy
// reasons ask for, the question before a start with unsaved changes, the branch commands of the
// Preferences menu and Ctrl+S in the log view. What is saved and compared is the settings
// subsystem's; the window reads its controls into the values it hands over and shows the result.
#include <fmt/printf.h>

#include "Core/Debug/Logger.h"
#include "Core/Net/Ipv4Address.h"
#include "Core/Time/Clock.h"
#include "Tools/Hostwarden/MainWindow/MainWindow.h"
#include "Tools/Hostwarden/MainWindow/SettingControls.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Tools/Hostwarden/SteamCmd/ModList.h"
#include "Win32Toolbox/MessageBox.h"

namespace hw {

namespace {

using kv::e_Hostwarden;
using kv::IMPORTANT;
namespace mb = kv::sys::mb;

constexpr std::uint64_t kTicksPerDay = 86'400ULL * kv::kTicksPerSecond;
constexpr std::uint64_t kTicksPerMillisecond = kv::kTicksPerSecond / 1000;
constexpr std::uint64_t kShortestZombieDelay = 60 * kv::kTicksPerSecond;

constexpr const char* kSaveFailed =
    "Some problem occurred when trying to save the settings: Please look at the log files and report the issue.";
constexpr const char* kUnsavedChangesQuestion =
    "You have unsaved changes, starting the server without saving them will reset the values.\r\n\r\n"
    "Do you want to save your changes before starting the server?";
constexpr const char* kTwoInstallations =
    "Warning: 'Live' and 'Public Beta' are two separate installations of the game server with completely "
    "independent parameters.\r\n\r\n";

const char* BranchName(bool publicBeta) { return publicBeta ? "Public Beta" : "Live"; }

// The time of day of a picker's value set to `timeOfDay`, its date kept.
std::uint64_t WithTimeOfDay(std::uint64_t shown, std::uint64_t timeOfDay) { return shown - shown % kTicksPerDay + timeOfDay; }

// Runs once at a time: setting a control may report a change that asks for the pass again.
class PassGuard {
 public:
  explicit PassGuard(bool& running) : m_Running(running) { m_Running = true; }
  ~PassGuard() { m_Running = false; }
  PassGuard(const PassGuard&) = delete;
  PassGuard& operator=(const PassGuard&) = delete;

 private:
  bool& m_Running;
};

}  // namespace

ChangeCheckInputs MainWindow::ChangeInputs() const {
  ChangeCheckInputs in;
  in.portTestRunning = m_PortTestRunning;
  in.workshopAppId = m_Installation.Layout().m_WorkshopAppId;
  in.pathExists = &PathExistsOnDisk;
  return in;
}

// ---- The change-detection pass ----

void MainWindow::UpdateSaveButton() {
  if (m_InChangePass) return;
  PassGuard guard(m_InChangePass);
  kv::win32::DialogControls& controls = Controls();
  RefreshBackgroundCheckTimer();
  ReadValues();
  const UnsavedChanges changes = m_Settings.HasUnsavedChanges(m_Values, ChangeInputs());

  // A port that changed to another valid port has not been tested.
  if (changes.clearGamePortTests) m_PortTestResults[kGamePortTest] = m_PortTestResults[kRawPortTest] = 0;
  if (changes.clearQueryPortTest) m_PortTestResults[kQueryPortTest] = 0;
  if (changes.clearRconPortTest) m_PortTestResults[kRconPortTest] = 0;
  if (changes.clearWebPortTest) m_PortTestResults[kWebPortTest] = 0;
  // The hang time-out is a minute at least.
  if (changes.zombieDelayTooShort) {
    controls.SetTime(IDC_ZOMBIE_CHECK_DELAY, WithTimeOfDay(m_Values.record.m_ZombieCheckTimeDelay, kShortestZombieDelay));
    m_Values.record.m_ZombieCheckTimeDelay = controls.GetTime(IDC_ZOMBIE_CHECK_DELAY);
  }

  ShowStatusIcons();
  // The raw port follows the game port as it is typed.
  if (!m_PortTestRunning) {
    const std::string rawPort = RawPortTextFor(m_Values.record.m_GamePort);
    if (controls.GetText(IDC_RAW_UDP_PORT) != rawPort) controls.SetText(IDC_RAW_UDP_PORT, rawPort);
  }
  controls.Enable(IDC_SAVE_CHANGES, changes.Any());
  // The restart schedule follows the restart settings as they are typed.
  ComputeRestartSchedule();
}

void MainWindow::RefreshBackgroundCheckTimer() {
  kv::win32::DialogControls& controls = Controls();
  const std::uint64_t shown = controls.GetTime(IDC_BACKGROUND_CHECK_PERIOD);
  auto period = static_cast<unsigned>(shown % kTicksPerDay / kTicksPerMillisecond);
  if (period != m_BackgroundCheckPeriod) {
    if (period != 0) {
      // Five minutes at least (the root file's options may allow less, for tests).
      const unsigned shortest = m_Settings.Options().shortestBackgroundCheckSeconds * 1000;
      if (period < shortest) {
        period = shortest;
        controls.SetTime(IDC_BACKGROUND_CHECK_PERIOD, WithTimeOfDay(shown, std::uint64_t{shortest} * kTicksPerMillisecond));
      }
      (void)StartTimer(kBackgroundCheckTimer, period);
      kv::Log(IMPORTANT, e_Hostwarden, "Setting the background mod check to every %u minutes", period / 60000);
    } else {
      StopTimer(kBackgroundCheckTimer);
      kv::Log(IMPORTANT, e_Hostwarden, "Background mod check is now disabled");
    }
    m_BackgroundCheckPeriod = period;
  }
  controls.Enable(IDC_BACKGROUND_CHECK_PERIOD, controls.GetSelection(IDC_UPDATE_STRATEGY) == kCheckForUpdatesAndRestart);
}

// ---- Commands and notifications ----

bool MainWindow::OnSettingsCommand(int id, int code) {
  constexpr int kClicked = 0;  // BN_CLICKED, and a menu item or a key command
  if (code == kClicked) {
    switch (id) {
      case IDC_SAVE_CHANGES:
        OnSaveButton();
        return true;
      case IDM_USE_PUBLIC_BETA:
        SwitchBranch();
        return true;
      case IDM_REPLICATE_SETTINGS:
        ReplicateSettings();
        return true;
      case IDM_LIVE_MODS_ON_PUBLIC_BETA:
        ToggleLiveModsOnPublicBeta();
        return true;
      case IDM_LOG_VIEW_SAVE:
        SaveEditedIniFile();
        return true;
      case IDC_VALIDATE_FILES:
        UpdateSaveButton();
        return true;
      default:
        if (id >= IDC_AFFINITY_FIRST && id <= IDC_AFFINITY_LAST) {
          UpdateSaveButton();
          return true;
        }
        break;
    }
  }
  const SettingControl* row = EditableRowOfControl(id);
  if (!row) return false;
  kv::win32::DialogControls& controls = Controls();
  switch (row->kind) {
    case ControlKind::Edit:
      if (code != kEditChanged) return false;
      if (id == IDC_MULTIHOME_IP) View().SelectAdapterForAddress(controls.GetText(id), m_AdapterAddresses);
      UpdateSaveButton();
      return true;
    case ControlKind::CheckBox:
      if (code != kClicked) return false;
      UpdateSaveButton();
      // Changing the auto-start box without saving keeps the server down until its next start.
      if (id == IDC_START_IF_NOT_RUNNING) (void)m_Supervisor.Refresh(m_Values);
      return true;
    case ControlKind::DropDown:
      if (code != kSelectionChanged && code != kEditTextChanged) return false;
      UpdateSaveButton();
      return true;
    case ControlKind::EditDropDown:
      if (code == kSelectionChanged) {
        // The edit part shows the chosen item only after this notification: put it there now.
        const int selection = controls.GetSelection(id);
        if (selection >= 0) controls.SetText(id, controls.GetItemText(id, selection));
      } else if (code != kEditTextChanged) {
        return false;
      }
      UpdateSaveButton();
      return true;
    default:
      return false;
  }
}

bool MainWindow::OnSettingsNotify(int id, int code) {
  if (code != kTimePickerChanged) return false;
  const SettingControl* row = EditableRowOfControl(id);
  if (!row || row->kind != ControlKind::TimePicker) return false;
  UpdateSaveButton();
  return true;
}

// ---- Saving ----

void MainWindow::ShowSavedSettings() {
  {
    // One pass once everything is shown, not one per control.
    PassGuard quiet(m_InChangePass);
    SettingsView view = View();
    for (SettingsDocument document : {SettingsDocument::RootLauncher, SettingsDocument::Launcher,
                                      SettingsDocument::Engine, SettingsDocument::ServerSettings,
                                      SettingsDocument::Game})
      view.ShowDocument(document, m_Settings);
    const SettingsRecord& r = m_Settings.Record();
    view.SelectAdapterForAddress(r.m_MultihomeIP, m_AdapterAddresses);
    m_Supervisor.ApplyWebPageSettings();
    if (m_LogTab >= kEngineTab && m_LogTab <= kLauncherSettingsTab) ShowLogTab();
    // A branch choice edited outside the program came in with the save.
    m_Supervisor.ApplyBranchChoice();
    HandleSupervisorEvents();
  }
  UpdateSaveButton();
}

bool MainWindow::SaveIniFiles() {
  // What is saved is what the window shows now, whatever changed it.
  ReadValues(true);
  const SaveOutcome outcome = m_Settings.SaveIniFiles(m_Values);
  // The files as they read back (the loaders' normalisation, outside edits, the map list with
  // the chosen map first); a document that could not be saved holds the window's values.
  ShowSavedSettings();

  if (!outcome.reasons.empty()) {
    const std::string message = outcome.RedeployMessage();
    // Restarted whether or not every file was saved; the operator is told after.
    ReadValues();
    m_Supervisor.RestartForRedeploy(message, m_Values);
    HandleSupervisorEvents();
    (void)kv::ShowMessageBox(mb::kIconInformation, "%s", message);
  }
  UpdateSaveButton();
  return outcome.written;
}

void MainWindow::OnSaveButton() {
  if (!SaveIniFiles()) (void)kv::ShowMessageBox(mb::kIconError, "%s", kSaveFailed);
}

void MainWindow::StartFromButton() {
  ReadValues();
  m_Supervisor.StartFromWindow(m_Values);
  HandleSupervisorEvents();
}

void MainWindow::StartAfterUnsavedChangesQuestion() {
  ReadValues(true);  // the question compares what the window shows now
  if (const UnsavedChanges changes = m_Settings.HasUnsavedChanges(m_Values, ChangeInputs())) {
    std::string keys;
    for (SettingId id : changes.fields) keys += std::string(keys.empty() ? "" : ", ") + std::string(FieldOf(id).key);
    if (changes.validateFiles) keys += std::string(keys.empty() ? "" : ", ") + "Validate Files";
    kv::Log(kv::INFO1, e_Hostwarden, "Unsaved changes before the start: %s", keys.empty() ? "a document not saved" : keys);
    const int answer = kv::ShowMessageBox(mb::kYesNoCancel | mb::kIconQuestion, "%s", kUnsavedChangesQuestion);
    if (answer == mb::kAnswerYes) {
      if (SaveIniFiles())
        StartFromButton();
      else
        (void)kv::ShowMessageBox(mb::kIconError, "%s", kSaveFailed);
    } else if (answer == mb::kAnswerNo) {
      StartFromButton();
    }
    // Cancel, or a question that could not be asked: nothing.
  } else {
    StartFromButton();
  }
  RefreshWindow();
}

// ---- The branch commands ----

void MainWindow::SwitchBranch() {
  const bool fromBeta = m_Installation.Layout().m_UsePublicBetaBranch;
  const char* from = BranchName(fromBeta);
  const char* to = BranchName(!fromBeta);
  const std::string change = fmt::sprintf("from '%s' to '%s'", from, to);
  if (kv::ShowMessageBox(mb::kYesNo | mb::kIconInformation, "%sPlease confirm that you want to switch %s",
                         kTwoInstallations, change) != mb::kAnswerYes)
    return;

  ReadValues();
  const bool saved = m_Supervisor.SwitchBranch(m_Values);
  HandleSupervisorEvents();
  RefreshWindow();
  if (!saved) (void)kv::ShowMessageBox(mb::kIconError, "%s", kSaveFailed);
}

void MainWindow::ToggleLiveModsOnPublicBeta() {
  // The Workshop follows at once; the installation, its server and its settings files stay
  // (the window keeps what it holds unsaved).
  const bool saved = m_Supervisor.ToggleLiveModsOnPublicBeta();
  Controls().SetMenuChecked(IDM_LIVE_MODS_ON_PUBLIC_BETA, m_Settings.Record().m_UseLiveModsOnPublicBeta);
  if (!saved) (void)kv::ShowMessageBox(mb::kIconError, "%s", kSaveFailed);
}

void MainWindow::ReplicateSettings() {
  // Edits of this installation's files made outside the program come in first.
  ReloadSettings();
  const bool destinationBeta = m_Installation.Layout().m_UsePublicBetaBranch;
  if (kv::ShowMessageBox(mb::kYesNo | mb::kIconInformation,
                         "%sPlease confirm that you want to copy the settings from '%s' into '%s'", kTwoInstallations,
                         BranchName(!destinationBeta), BranchName(destinationBeta)) != mb::kAnswerYes)
    return;

  const bool liveMods = m_Installation.Inputs().useLiveModsOnPublicBeta;
  const auto pointAt = [&](bool publicBeta) {
    (void)m_Installation.ApplyBranch(publicBeta, liveMods);
    m_Settings.SetConfigFolder(m_Installation.Layout().m_ConfigFolder);
  };
  // The other installation's files fill the record and the window; a file it does not have
  // leaves this installation's values of its fields in place.
  pointAt(!destinationBeta);
  SettingsView view = View();
  if (m_Settings.ReloadLauncherSettings()) view.ShowDocument(SettingsDocument::Launcher, m_Settings);
  if (m_Settings.ReloadEngineSettings()) view.ShowDocument(SettingsDocument::Engine, m_Settings);
  if (m_Settings.ReloadServerSettings()) view.ShowDocument(SettingsDocument::ServerSettings, m_Settings);
  if (m_Settings.ReloadGameSettings()) view.ShowDocument(SettingsDocument::Game, m_Settings);
  // Written into this installation's files, their other keys kept.
  pointAt(destinationBeta);
  const bool written = m_Settings.WriteIniFiles();
  ShowSavedSettings();
  RefreshWindow();
  if (!written) (void)kv::ShowMessageBox(mb::kIconError, "%s", kSaveFailed);
}

// ---- The log view ----

void MainWindow::SaveEditedIniFile() {
  SettingsDocument document;
  switch (m_LogTab) {
    case kEngineTab:
      document = SettingsDocument::Engine;
      break;
    case kServerSettingsTab:
      document = SettingsDocument::ServerSettings;
      break;
    case kGameTab:
      document = SettingsDocument::Game;
      break;
    case kLauncherSettingsTab:
      document = SettingsDocument::Launcher;
      break;
    default:
      return;  // logs are not saved
  }
  const bool saved = m_Settings.SaveDocumentText(document, Controls().GetText(IDC_LOG_VIEW));
  // The file comes in as any file edited outside the program: its values fill the record and
  // the window, and the tab shows it as saved.
  ReloadSettings();
  if (!saved) (void)kv::ShowMessageBox(mb::kIconError, "%s", kSaveFailed);
}

}  // namespace hw
