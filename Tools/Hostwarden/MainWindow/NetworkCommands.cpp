// The main window's network diagnostics: the external address and the port accessibility test.
// Both run off the window's thread (NetworkJobs); what they find is applied here, on it.
#include <fmt/printf.h>

#include "Core/Debug/Logger.h"
#include "Tools/Hostwarden/MainWindow/MainWindow.h"
#include "Tools/Hostwarden/Network/ExternalAddress.h"
#include "Tools/Hostwarden/Network/PortCheckEndpoint.h"
#include "Tools/Hostwarden/Resources/Resource.h"

namespace hw {

std::string MainWindow::PortCheckServiceBase() const {
  const std::string& configured = m_Settings.Options().portCheckServiceUrl;
  return configured.empty() ? std::string(kPortCheckServiceUrl) : configured;
}

// ---- The external address ----

void MainWindow::CheckExternalIp() {
  if (!m_Parts.network) return;
  m_Parts.network->FetchExternalAddress(PortCheckServiceBase(), m_LocalIP,
                                        [this](const std::optional<std::string>& fetched) {
                                          ApplyFetchedExternalAddress(fetched);
                                        });
}

void MainWindow::ApplyFetchedExternalAddress(const std::optional<std::string>& fetched) {
  const ExternalAddressChange change = ApplyExternalAddress(m_ExternalIP, fetched);
  if (!change.changed) return;
  m_ExternalIP = change.address;
  m_Supervisor.ExternalAddressChanged(m_ExternalIP, change.changeLine);
  Controls().SetText(IDC_EXTERNAL_IP, "External IP: " + m_ExternalIP);
}

// ---- The port test ----

void MainWindow::TestPortAccessibility() {
  if (m_PortTestRunning || !m_Parts.network) return;
  // The ports as typed, saved or not.
  ReadValues(true);
  const SettingsRecord& shown = m_Values.record;
  PortTestPlan plan;
  plan.address = PortTestAddress(shown.m_MultihomeEnabled, shown.m_MultihomeIP);
  plan.gamePort = shown.m_GamePort;
  plan.rawPort = shown.m_RawUdpPort;
  plan.queryPort = shown.m_QueryPort;
  plan.rconPort = shown.m_RconPort;
  plan.webPort = shown.m_WebPagePort;
  plan.rconEnabled = shown.m_RconEnabled;
  plan.webEnabled = shown.m_WebPageEnabled;
  const bool started = m_Parts.network->TestPorts(
      PortCheckServiceBase(), plan,
      [this](PortTestPort port, int result) {
        m_PortTestResults[port] = result;
        UpdatePortIndicators();
      },
      [this](const PortTestOutcome& outcome) { FinishPortTest(outcome); });
  if (!started) return;
  m_PortTestRunning = true;
  Controls().Enable(IDC_TEST_PORTS, false);
}

void MainWindow::UpdatePortIndicators() {
  kv::win32::DialogControls& controls = Controls();
  for (const StatusIcon& shown : PortIndicatorIcons(m_PortTestResults))
    if (controls.GetIcon(shown.control) != shown.icon) controls.SetIcon(shown.control, shown.icon);
}

void MainWindow::FinishPortTest(const PortTestOutcome& outcome) {
  m_PortTestResults = outcome.results;
  UpdatePortIndicators();
  m_PortTestRunning = false;
  Controls().Enable(IDC_TEST_PORTS, !m_Supervisor.IsRunning());
  // The report is a box of its own, shown outside of the cycle like the supervisor's messages.
  m_PendingMessages.push_back({outcome.messageFlags, outcome.message});
  if (!m_ShowingMessage && !PostPrivateMessage(MESSAGE_SHOW_MESSAGES)) ShowPendingMessages();
}

}  // namespace hw
