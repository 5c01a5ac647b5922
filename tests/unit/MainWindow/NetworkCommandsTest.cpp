// The main window's network diagnostics over scripted network operations: the external address
// fetched at creation, by the timer, "Refresh Information" and an adapter choice, applied on the
// window's thread (shown, copied, fed to the notices, the change told to Discord while the server
// runs); the port test of the ports as typed, its button held disabled while it runs, the
// indicators and the report box at the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IoTestSupport.h"
#include "WindowRig.h"
#include "Tools/Hostwarden/Network/PortCheckEndpoint.h"
#include "Tools/Hostwarden/Resources/Resource.h"

namespace {

using hwtest::SubsystemRig;
using hwtest::WindowRig;
using kv::win32::AdapterInfo;

constexpr unsigned kAddressTimer = 3;

std::vector<AdapterInfo> TwoAddresses() {
  AdapterInfo wired;
  wired.addresses = {"192.168.1.20", "10.0.0.5"};
  wired.hardwareAddress = "00-11-22-33-44-55";
  wired.description = "Wired Ethernet";
  return {wired};
}

void PrepareAdapters(SubsystemRig& parts) { parts.desktop.adapters = TwoAddresses(); }

TEST(NetworkCommands, EachWayOfAskingFetchesThroughTheChosenAddressOffTheWindowsThread) {
  WindowRig rig(PrepareAdapters);
  // At creation: one fetch through the first entry, its answer applied once the window runs
  // what the workers finished.
  EXPECT_EQ(rig.fetchedThrough, std::vector<std::string>{"192.168.1.20"});
  EXPECT_EQ(rig.serviceBases, std::vector<std::string>{hw::kPortCheckServiceUrl}) << "the build's default";
  EXPECT_EQ(rig.controls->GetText(IDC_EXTERNAL_IP), "External IP: ");
  rig.window.RunCompletions();  // nothing fetched: nothing changes
  EXPECT_EQ(rig.controls->GetText(IDC_EXTERNAL_IP), "External IP: ");
  rig.fetchAnswer = "203.0.113.5";
  rig.window.OnTimer(kAddressTimer);
  EXPECT_EQ(rig.controls->GetText(IDC_EXTERNAL_IP), "External IP: ") << "applied only on the window's turn";
  rig.window.RunCompletions();
  EXPECT_EQ(rig.controls->GetText(IDC_EXTERNAL_IP), "External IP: 203.0.113.5");
  EXPECT_EQ(rig.supervisor.ExternalAddress(), "203.0.113.5");

  rig.SelectItem(IDC_ADAPTER_LIST, 1);
  rig.Click(IDC_REFRESH_ADAPTERS);
  rig.window.RunCompletions();
  EXPECT_EQ(rig.fetchedThrough,
            (std::vector<std::string>{"192.168.1.20", "192.168.1.20", "10.0.0.5", "10.0.0.5"}));
  rig.window.RunCompletions();
  // The five-second refresh shows the adapter again without fetching.
  rig.window.RefreshWindow();
  EXPECT_EQ(rig.fetchedThrough.size(), 4u);

  // The root file names the service to ask.
  hwtest::PutFileAt(rig.Layout().m_BaseFolder + "Hostwarden.ini", "[Options]\nPortCheckServiceUrl=http://127.0.0.1:8089\n");
  ASSERT_TRUE(rig.settings.ReloadBranchSettings());
  rig.window.OnTimer(kAddressTimer);
  EXPECT_EQ(rig.serviceBases.back(), "http://127.0.0.1:8089");
}

TEST(NetworkCommands, FetchesAskedForWhileOneRunsAreRunOnceAfterItWithTheLastAddress) {
  WindowRig rig(PrepareAdapters);
  rig.window.RunCompletions();
  rig.addressWorker.hold = true;
  rig.window.OnTimer(kAddressTimer);
  rig.SelectItem(IDC_ADAPTER_LIST, 1);
  rig.Click(IDC_REFRESH_ADAPTERS);
  EXPECT_EQ(rig.addressWorker.BusyCount(), 1u) << "one fetch at a time";
  rig.addressWorker.RunHeld();
  rig.window.RunCompletions();  // the first one's answer starts the one that waited
  rig.addressWorker.RunHeld();
  rig.window.RunCompletions();
  EXPECT_EQ(rig.fetchedThrough, (std::vector<std::string>{"192.168.1.20", "192.168.1.20", "10.0.0.5"}));
  EXPECT_EQ(rig.addressWorker.BusyCount(), 0u);
}

TEST(NetworkCommands, TheAddressFeedsTheCopiedInformationAndANoticeOnlyWhenItChangesWhileTheServerRuns) {
  WindowRig rig(PrepareAdapters);
  rig.RecordNotices();
  rig.Save([](SettingsRecord& r) {
    r.m_ServerReadyMessage = "Join steam://connect/{ip}";
    r.m_GamePort = 7800;
  });
  rig.controls->SetText(IDC_READY_MESSAGE, "Join steam://connect/{ip}");
  rig.InstallServer();
  rig.RunServer();
  rig.Second();
  // The first address found is no change: nothing goes to Discord.
  rig.fetchAnswer = "203.0.113.5";
  rig.window.OnTimer(kAddressTimer);
  rig.window.RunCompletions();
  EXPECT_TRUE(rig.SentNotices().empty());
  rig.Click(IDC_COPY_SERVER_INFO);
  EXPECT_NE(rig.desktop.clipboard.find("- IP and Port: 203.0.113.5:7800\r\n"), std::string::npos)
      << rig.desktop.clipboard;

  // A failed fetch (or a refused answer) keeps the address.
  rig.fetchAnswer.reset();
  rig.window.OnTimer(kAddressTimer);
  rig.window.RunCompletions();
  EXPECT_EQ(rig.supervisor.ExternalAddress(), "203.0.113.5");

  // Another address while the server runs: the ready notice with the new link and the line.
  rig.fetchAnswer = "198.51.100.9";
  rig.window.OnTimer(kAddressTimer);
  rig.window.RunCompletions();
  EXPECT_EQ(rig.SentNotices(),
            std::vector<std::string>{"Join steam://connect/198.51.100.9\r\n"
                                     "The external IP address for the server changed from 203.0.113.5 to "
                                     "198.51.100.9"});
  EXPECT_EQ(rig.controls->GetText(IDC_EXTERNAL_IP), "External IP: 198.51.100.9");

  // ... and while it does not, only the window and the log learn it.
  rig.EndServer();
  rig.Second();
  rig.fetchAnswer = "198.51.100.10";
  rig.window.OnTimer(kAddressTimer);
  rig.window.RunCompletions();
  EXPECT_EQ(rig.SentNotices().size(), 1u);
  EXPECT_EQ(rig.supervisor.ExternalAddress(), "198.51.100.10");
}

TEST(NetworkCommands, PortTestTakesThePortsAsTypedAndHoldsItsButtonUntilTheReport) {
  WindowRig rig;
  rig.controls->SetText(IDC_GAME_PORT, "7900");
  rig.controls->SetText(IDC_QUERY_PORT, "27100");
  rig.controls->SetText(IDC_RCON_PORT, "25600");
  rig.controls->SetText(IDC_WEB_PAGE_PORT, "8081");
  rig.controls->SetChecked(IDC_RCON_ENABLE, true);
  rig.controls->SetChecked(IDC_WEB_PAGE_ENABLE, false);
  rig.controls->SetChecked(IDC_MULTIHOME, true);
  rig.controls->SetText(IDC_MULTIHOME_IP, "10.0.0.5");
  rig.window.UpdateSaveButton();  // the raw port follows the game port as it is typed
  rig.portOutcome.results = {hw::kPortAccessible, hw::kPortNoPing, hw::kPortAccessible, hw::kPortNotReached,
                             hw::kPortNotTested};
  rig.portOutcome.messageFlags = kv::sys::mb::kIconWarning;
  rig.portOutcome.message = "the report";
  rig.portWorker.hold = true;

  rig.Click(IDC_TEST_PORTS);
  ASSERT_EQ(rig.portWorker.BusyCount(), 1u);
  EXPECT_FALSE(rig.controls->IsEnabled(IDC_TEST_PORTS));
  EXPECT_TRUE(rig.window.m_PortTestRunning);
  rig.window.RefreshWindow();
  EXPECT_FALSE(rig.controls->IsEnabled(IDC_TEST_PORTS)) << "the refresh leaves it disabled";
  rig.Click(IDC_TEST_PORTS);
  EXPECT_EQ(rig.portWorker.Submitted(), 1u) << "one test at a time";

  rig.portWorker.RunHeld();
  rig.window.RunCompletions();
  ASSERT_EQ(rig.portPlans.size(), 1u);
  const hw::PortTestPlan& plan = rig.portPlans[0];
  EXPECT_EQ(plan.address, "10.0.0.5");
  EXPECT_EQ((std::vector<int>{plan.gamePort, plan.rawPort, plan.queryPort, plan.rconPort, plan.webPort}),
            (std::vector<int>{7900, 7901, 27100, 25600, 8081}));
  EXPECT_TRUE(plan.rconEnabled);
  EXPECT_FALSE(plan.webEnabled);
  EXPECT_EQ((std::vector<int>{rig.controls->GetIcon(IDC_GAME_PORT_STATUS), rig.controls->GetIcon(IDC_RAW_UDP_PORT_STATUS),
                              rig.controls->GetIcon(IDC_QUERY_PORT_STATUS), rig.controls->GetIcon(IDC_RCON_PORT_STATUS),
                              rig.controls->GetIcon(IDC_WEB_PAGE_PORT_STATUS)}),
            (std::vector<int>{IDI_LIGHT_GREEN, IDI_LIGHT_RED, IDI_LIGHT_GREEN, IDI_LIGHT_RED, IDI_LIGHT_GREY}));
  EXPECT_EQ(rig.messages, std::vector<std::string>{"the report"});
  EXPECT_FALSE(rig.window.m_PortTestRunning);
  EXPECT_TRUE(rig.controls->IsEnabled(IDC_TEST_PORTS));
  // The results stay until a port is edited.
  rig.Second();
  EXPECT_EQ(rig.controls->GetIcon(IDC_GAME_PORT_STATUS), IDI_LIGHT_GREEN);
  rig.controls->SetText(IDC_QUERY_PORT, "27101");
  rig.window.UpdateSaveButton();
  EXPECT_EQ(rig.controls->GetIcon(IDC_QUERY_PORT_STATUS), IDI_LIGHT_GREY);
}

TEST(NetworkCommands, APortTestEndingWhileTheServerRunsLeavesItsButtonDisabled) {
  WindowRig rig;
  rig.portWorker.hold = true;
  rig.Click(IDC_TEST_PORTS);
  rig.InstallServer();
  rig.RunServer();
  rig.Second();
  rig.portWorker.RunHeld();
  rig.window.RunCompletions();
  EXPECT_FALSE(rig.window.m_PortTestRunning);
  EXPECT_FALSE(rig.controls->IsEnabled(IDC_TEST_PORTS));
}

}  // namespace
