// The main window: creation, timers, commands and closing.
#include "Core/Debug/Logger.h"
#include "Tools/Hostwarden/App/Hostwarden.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Win32Toolbox/MessageBox.h"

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
  for (unsigned id : {0u, 1u, 2u, 3u}) StopTimer(id);
  m_TimersRunning = false;
  kv::win32::FriendlyDialog::Close();
}

void Hostwarden::OnInitWindow() {
  Controls().SetPasteFilter(IDC_MOD_LIST, [this](const std::string& clipboardText, std::string& insert) {
    return ModListEditProc(clipboardText, insert);
  });
  StartWindowTimers();
  Controls().SetCaption(GetTitle());
  SetWindowIcon(kAppIcon);
  // Button icons.
  Controls().SetIcon(IDC_OPEN_CONFIG_FOLDER, IDI_FOLDER_GEAR);
  Controls().SetIcon(IDC_OPEN_LOG_FOLDER, IDI_FOLDER_DOCUMENT);
  Controls().SetIcon(IDC_START_STOP, IDI_START_STOP_NEUTRAL);
  Controls().SetIcon(IDC_COPY_SERVER_INFO, IDI_CLIPBOARD_CHECKLIST);
  for (int id : {IDC_COPY_EXTERNAL_IP, IDC_COPY_LOCAL_IP, IDC_COPY_MAC_ADDRESS, IDC_COPY_SERVER_NAME,
                 IDC_COPY_SERVER_PASSWORD, IDC_COPY_ADMIN_PASSWORD, IDC_COPY_MOD_LIST, IDC_COPY_RCON_PASSWORD,
                 IDC_COPY_WEB_PAGE_PASSWORD})
    Controls().SetIcon(id, IDI_CLIPBOARD);
  Controls().SetIcon(IDC_DELAYED_RESTART, IDI_HOURGLASS);
  ShowStartupValues();
  BuildLogTabs();
  RefreshLogView(true);
  RefreshWindow();
  PollServerProcess(false);
  LifecycleTick();
  RefreshStatusBar();
}

void Hostwarden::OnTimer(unsigned id) {
  switch (id) {
    case 0:
      RefreshWindow();
      break;
    case 1:
      PollServerProcess(false);
      LifecycleTick();
      RefreshStatusBar();
      break;
    default:
      break;
  }
}

void Hostwarden::OnCommand(int id, int code) {
  constexpr int kClicked = 0;  // BN_CLICKED, and a menu item or accelerator
  if (code != kClicked) return;
  switch (id) {
    case kMenuExit:
      OnClose();
      break;
    case IDC_START_STOP:
      OnStartStopButton();
      break;
    case IDC_RESTART:
      OnRestartButton();
      break;
    case IDC_DELAYED_RESTART:
      ToggleDelayedRestart();
      RefreshWindow();
      break;
    case IDC_SEND_MESSAGE:
      OnSendMessageButton();
      break;
    case kMenuAbout:
      kv::ShowMessageBox(kv::sys::mb::kIconInformation, "Ostrova Hostwarden\n\n%s Edition", GetProductName());
      break;
    default:
      break;
  }
}

void Hostwarden::OnClose() {
  if (kv::ShowMessageBox(kv::sys::mb::kYesNo | kv::sys::mb::kIconQuestion,
                         "Are you sure you want to close the Hostwarden?") == kAnswerYes) {
    kv::HardExit(0);
  }
}

bool Hostwarden::OnAppMessage(unsigned message, std::uintptr_t, std::intptr_t) {
  if (message == MESSAGE_LAUNCHER_LOG_CHANGED) {
    m_LauncherLogRefreshPosted = false;
    ShowLauncherLogIfSelected();
    return true;
  }
  if (message == MESSAGE_RESTART_SERVER) {
    OnRemoteRestart();
    return true;
  }
  return false;
}

void Hostwarden::ShowLauncherLogIfSelected() {
  if (m_LogTab == 10) RefreshLogView(true);
}
