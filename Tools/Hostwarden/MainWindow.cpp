// The main window: creation, timers, commands and closing.
#include "Core/Debug/Logger.h"
#include "Tools/Hostwarden/Hostwarden.h"
#include "Tools/Hostwarden/Resources/Resource.h"

using kv::sys::mb::kAnswerYes;

namespace {
constexpr int kLogView = 1022;
constexpr int kMenuExit = 40001;
constexpr int kMenuAbout = 40003;
constexpr int kAppIcon = 101;
}  // namespace

void Hostwarden::StartWindowTimers() {
  StartTimer(0, 5000);
  StartTimer(1, 1000);
  StartTimer(3, 600000);
  m_TimersRunning = true;
}

void Hostwarden::Close() {
  // Timers 0, 1 and 3 come from StartWindowTimers, and id 2 is stopped along with them. They are
  // stopped before the dialog's own Close, while the window they belong to still exists.
  for (unsigned id : {0u, 1u, 2u, 3u}) StopTimer(id);
  m_TimersRunning = false;
  kv::win32::FriendlyDialog::Close();
}

void Hostwarden::OnInitWindow() {
  StartWindowTimers();
  Controls().SetCaption(GetTitle());
  SetWindowIcon(kAppIcon);
  ShowStartupValues();
  // ModListEditProc decides on each paste into the mod list and supplies the text to insert. The
  // filter captures this, so it must not outlive the window.
  Controls().SetPasteFilter(IDC_MOD_LIST, [this](const std::string& clipboardText, std::string& insert) {
    return ModListEditProc(clipboardText, insert);
  });
  BuildLogTabs();
  RefreshLogView(true);
  PollServerProcess(false);
}

void Hostwarden::OnTimer(unsigned id) {
  switch (id) {
    case 0:  // the window refresh
      RefreshLogView(false);
      ReloadBranchSettings();
      ReloadLauncherSettings();
      ReloadEngineSettings();
      ReloadServerSettings();
      ReloadGameSettings();
      // The caption is rewritten only when the flag was set, so a changed title can take up to
      // five seconds to appear.
      if (m_TitleNeedsRefresh) {
        Controls().SetCaption(GetTitle());
        m_TitleNeedsRefresh = false;
      }
      break;
    case 1:  // the status poll
      PollServerProcess(false);
      break;
    default:
      break;
  }
}

void Hostwarden::OnCommand(int id, int) {
  switch (id) {
    case kMenuExit:
      OnClose();
      break;
    case kMenuAbout:
      kv::ShowMessageBox(kv::sys::mb::kIconInformation, "Ostrova Hostwarden\n\n%s Edition", GetProductName());
      break;
    default:
      break;
  }
}

void Hostwarden::OnClose() {
  // Any answer but Yes leaves everything as it was. On Yes the process is ended from here, without
  // going through Close.
  if (kv::ShowMessageBox(kv::sys::mb::kYesNo | kv::sys::mb::kIconQuestion,
                         "Are you sure you want to close the Hostwarden?") == kAnswerYes) {
    kv::HardExit(0);
  }
}

bool Hostwarden::OnAppMessage(unsigned message, std::uintptr_t, std::intptr_t) {
  if (message == MESSAGE_LAUNCHER_LOG_CHANGED) {
    m_LauncherLogRefreshPosted = false;
    ShowLauncherLogIfSelected();
    // Reported as handled even when another tab is open and nothing had to be redrawn.
    return true;
  }
  return false;
}

void Hostwarden::ShowLauncherLogIfSelected() {
  if (m_LogTab == 10) RefreshLogView(true);
}
