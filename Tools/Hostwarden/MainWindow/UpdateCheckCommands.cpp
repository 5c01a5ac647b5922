// The main window's update checks: the background check's timer, the check button with its report
// box, and the button's state while a check runs. The supervisor decides whether a check starts
// and applies what it finds; the window keeps answering while the check runs on its worker.
#include <utility>

#include "Core/Debug/Logger.h"
#include "Core/Time/Clock.h"
#include "Tools/Hostwarden/MainWindow/MainWindow.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Tools/Hostwarden/Updates/UpdateCheck.h"
#include "Win32Toolbox/SystemInfo.h"
#include "Win32Toolbox/SystemTools.h"

namespace hw {

namespace {

constexpr int kClicked = 0;  // BN_CLICKED

}  // namespace

bool MainWindow::OnUpdateCheckCommand(int id, int code) {
  if (id != IDC_CHECK_FOR_UPDATES || code != kClicked) return false;
  OnCheckForUpdatesButton();
  return true;
}

void MainWindow::OnBackgroundCheckTimer() {
  ReadValues();
  if (!m_Supervisor.BackgroundCheckDue(m_Values)) return;
  (void)m_Supervisor.StartUpdateCheck(m_Values, false);
  HandleSupervisorEvents();
}

void MainWindow::OnCheckForUpdatesButton() {
  // The report's first lines: the system's time zone and the time now, in UTC and local time.
  kv::sys::TimeZoneInformation zone;
  (void)kv::sys::ReadTimeZoneInformation(zone);
  const kv::DateTime now = kv::SystemClock().NowUtc();
  const std::string header = UpdateCheckReportHeader(zone, now, kv::ToLocalCalendar(now));
  // The check takes the mod list exactly as the box shows it.
  ReadValues(true);
  if (m_Supervisor.StartUpdateCheck(m_Values, true)) m_UpdateReportHeader = header;
  HandleSupervisorEvents();
}

void MainWindow::ShowUpdateCheckEvents(const SupervisorEvents& events) {
  if (events.updateCheckChanged) {
    // No second check while one runs, whoever started it.
    Controls().Enable(IDC_CHECK_FOR_UPDATES, !m_Supervisor.IsCheckingForUpdates());
  }
  if (events.updateCheckReport) {
    // The report box is one of the messages for the operator: shown outside the cycle, and the
    // window goes on answering while it is open.
    m_PendingMessages.push_back(
        OperatorMessage{kv::sys::mb::kIconInformation, std::exchange(m_UpdateReportHeader, {}) + *events.updateCheckReport});
    if (!m_ShowingMessage && !PostPrivateMessage(MESSAGE_SHOW_MESSAGES)) ShowPendingMessages();
  }
}

}  // namespace hw
