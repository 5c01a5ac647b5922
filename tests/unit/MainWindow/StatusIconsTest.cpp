// The status icons beside the settings and the ports, and the raw port following the game port:
// the thresholds of each icon, and the window showing them for what is typed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WindowRig.h"
#include "Tools/Hostwarden/MainWindow/StatusIcons.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Tools/Hostwarden/Settings/SettingsRecord.h"

namespace {

using hwtest::WindowRig;

constexpr int kGreen = IDI_LIGHT_GREEN, kRed = IDI_LIGHT_RED, kAmber = IDI_LIGHT_AMBER, kGrey = IDI_LIGHT_GREY;

// Looks an icon up by its control, so the tests do not depend on the order of the list. A control
// without an entry gives -1, which is no icon's id, and so fails the comparison instead of passing
// unnoticed.
int IconOf(const std::vector<hw::StatusIcon>& icons, int control) {
  for (const hw::StatusIcon& icon : icons)
    if (icon.control == control) return icon.icon;
  return -1;
}

// A record every judged setting of which is good.
SettingsRecord GoodRecord() {
  // The texts are 14 or 15 bytes long, above the 10 bytes from which they turn green. Starting
  // from good values, each case below has to change just the setting it is about.
  SettingsRecord r;
  r.m_ServerName = "Island of Peace";
  r.m_ServerPassword = "longer password";
  r.m_AdminPassword = "admin password";
  r.m_MaxPlayers = 40;
  r.m_MaxTickRate = 30;
  return r;
}

TEST(StatusIcons, ThresholdsOfEachSetting) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything and must carry
    // their values in their own text.
    void (*change)(SettingsRecord&);
    int control;
    int icon;
  };
  // Most cases sit right at a limit. A name is red when empty, amber up to 9 bytes and green from
  // 10; an empty server password is amber, not red, and an admin password is red up to 4 bytes.
  // Ticks are green from 20 to 50 and amber on either side, with red at 0 and from 1001. For
  // players, the cases leave open where between 30 and 41 green ends and where between 70 and 80
  // red begins.
  const Case cases[] = {
      {"empty name", [](SettingsRecord& r) { r.m_ServerName = ""; }, IDC_SERVER_NAME_STATUS, kRed},
      {"9-byte name", [](SettingsRecord& r) { r.m_ServerName = "123456789"; }, IDC_SERVER_NAME_STATUS, kAmber},
      {"10-byte name", [](SettingsRecord& r) { r.m_ServerName = "1234567890"; }, IDC_SERVER_NAME_STATUS, kGreen},
      // Lengths count the bytes of the UTF-8 text: five letters, ten bytes.
      {"5 two-byte letters", [](SettingsRecord& r) { r.m_ServerName = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"; },
       IDC_SERVER_NAME_STATUS, kGreen},
      {"empty password", [](SettingsRecord& r) { r.m_ServerPassword = ""; }, IDC_SERVER_PASSWORD_STATUS, kAmber},
      {"10-byte password", [](SettingsRecord& r) { r.m_ServerPassword = "1234567890"; }, IDC_SERVER_PASSWORD_STATUS,
       kGreen},
      {"4-byte admin", [](SettingsRecord& r) { r.m_AdminPassword = "1234"; }, IDC_ADMIN_PASSWORD_STATUS, kRed},
      {"5-byte admin", [](SettingsRecord& r) { r.m_AdminPassword = "12345"; }, IDC_ADMIN_PASSWORD_STATUS, kAmber},
      {"10-byte admin", [](SettingsRecord& r) { r.m_AdminPassword = "1234567890"; }, IDC_ADMIN_PASSWORD_STATUS, kGreen},
      {"0 players", [](SettingsRecord& r) { r.m_MaxPlayers = 0; }, IDC_MAX_PLAYERS_STATUS, kRed},
      {"1 player", [](SettingsRecord& r) { r.m_MaxPlayers = 1; }, IDC_MAX_PLAYERS_STATUS, kGreen},
      {"30 players", [](SettingsRecord& r) { r.m_MaxPlayers = 30; }, IDC_MAX_PLAYERS_STATUS, kGreen},
      {"41 players", [](SettingsRecord& r) { r.m_MaxPlayers = 41; }, IDC_MAX_PLAYERS_STATUS, kAmber},
      {"45 players", [](SettingsRecord& r) { r.m_MaxPlayers = 45; }, IDC_MAX_PLAYERS_STATUS, kAmber},
      {"70 players", [](SettingsRecord& r) { r.m_MaxPlayers = 70; }, IDC_MAX_PLAYERS_STATUS, kAmber},
      {"80 players", [](SettingsRecord& r) { r.m_MaxPlayers = 80; }, IDC_MAX_PLAYERS_STATUS, kRed},
      {"tick 0", [](SettingsRecord& r) { r.m_MaxTickRate = 0; }, IDC_MAX_TICK_RATE_STATUS, kRed},
      {"tick 1", [](SettingsRecord& r) { r.m_MaxTickRate = 1; }, IDC_MAX_TICK_RATE_STATUS, kAmber},
      {"tick 19", [](SettingsRecord& r) { r.m_MaxTickRate = 19; }, IDC_MAX_TICK_RATE_STATUS, kAmber},
      {"tick 20", [](SettingsRecord& r) { r.m_MaxTickRate = 20; }, IDC_MAX_TICK_RATE_STATUS, kGreen},
      {"tick 50", [](SettingsRecord& r) { r.m_MaxTickRate = 50; }, IDC_MAX_TICK_RATE_STATUS, kGreen},
      {"tick 51", [](SettingsRecord& r) { r.m_MaxTickRate = 51; }, IDC_MAX_TICK_RATE_STATUS, kAmber},
      {"tick 1000", [](SettingsRecord& r) { r.m_MaxTickRate = 1000; }, IDC_MAX_TICK_RATE_STATUS, kAmber},
      {"tick 1001", [](SettingsRecord& r) { r.m_MaxTickRate = 1001; }, IDC_MAX_TICK_RATE_STATUS, kRed},
      {"multihome off, bad address",
       [](SettingsRecord& r) {
         // While multihome is off its address is not judged, so even nonsense gives grey rather
         // than red.
         r.m_MultihomeEnabled = false;
         r.m_MultihomeIP = "nonsense";
       },
       IDC_MULTIHOME_STATUS, kGrey},
      {"multihome on, valid address",
       [](SettingsRecord& r) {
         r.m_MultihomeEnabled = true;
         r.m_MultihomeIP = "192.168.1.20";
       },
       IDC_MULTIHOME_STATUS, kGreen},
      {"multihome on, bad address",
       [](SettingsRecord& r) {
         // Three numbers instead of the four of an IPv4 address.
         r.m_MultihomeEnabled = true;
         r.m_MultihomeIP = "192.168.1";
       },
       IDC_MULTIHOME_STATUS, kRed},
  };
  // The empty braces set every result to zero, which stands for a port not tested.
  const hw::PortTestResults untested{};
  for (const Case& c : cases) {
    // A fresh record for each case keeps one change from reaching the next.
    SettingsRecord r = GoodRecord();
    c.change(r);
    EXPECT_EQ(IconOf(hw::StatusIconsFor(r, true, untested), c.control), c.icon) << c.what;
  }
  // Whether the mod list is good comes in as the second argument and not from the record: the same
  // good record gives red or green by that flag alone.
  EXPECT_EQ(IconOf(hw::StatusIconsFor(GoodRecord(), false, untested), IDC_MOD_LIST_STATUS), kRed);
  EXPECT_EQ(IconOf(hw::StatusIconsFor(GoodRecord(), true, untested), IDC_MOD_LIST_STATUS), kGreen);
}

// Zero gives grey and 1 green, and the other values tried give red. The results are listed in the
// order game, raw, query, RCON and web page port.
TEST(StatusIcons, PortIconsFollowTheLastPortTest) {
  // Game port not tested, raw accessible, query refused, RCON and web page odd answers.
  const hw::PortTestResults results{0, 1, 2, -1, 7};
  const std::vector<hw::StatusIcon> icons = hw::StatusIconsFor(GoodRecord(), true, results);
  EXPECT_EQ(IconOf(icons, IDC_GAME_PORT_STATUS), kGrey);
  EXPECT_EQ(IconOf(icons, IDC_RAW_UDP_PORT_STATUS), kGreen);
  EXPECT_EQ(IconOf(icons, IDC_QUERY_PORT_STATUS), kRed);
  // An answer outside the known ones, here -1 and then 7, counts as a failure; it is neither taken
  // for untested nor for accessible.
  EXPECT_EQ(IconOf(icons, IDC_RCON_PORT_STATUS), kRed);
  EXPECT_EQ(IconOf(icons, IDC_WEB_PAGE_PORT_STATUS), kRed);
}

TEST(StatusIcons, WindowShowsIconsForWhatIsTypedAndTheRawPortFollows) {
  WindowRig rig;
  // A fresh window: untested ports are grey, the raw port is the default game port's neighbour.
  EXPECT_EQ(rig.controls->GetIcon(IDC_GAME_PORT_STATUS), kGrey);
  // The raw port is the game port plus one, here as for the typed 7800 further down, which gives
  // 7801.
  EXPECT_EQ(rig.controls->GetText(IDC_RAW_UDP_PORT), "7778");

  // Values for the same thresholds as in the table: 5 bytes of name give amber, 4 of admin
  // password red, and 80 players red.
  rig.controls->SetText(IDC_SERVER_NAME, "Short");
  rig.controls->SetText(IDC_ADMIN_PASSWORD, "abcd");
  rig.controls->SetText(IDC_MAX_PLAYERS, "80");
  // One entry that is not a mod number is enough to turn the icon of the whole list red.
  rig.controls->SetText(IDC_MOD_LIST, "123456789,not a mod");
  rig.controls->SetText(IDC_GAME_PORT, "7800");
  // One refresh judges the text in the boxes as it stands, without anything having been saved.
  rig.window.RefreshWindow();
  EXPECT_EQ(rig.controls->GetIcon(IDC_SERVER_NAME_STATUS), kAmber);
  EXPECT_EQ(rig.controls->GetIcon(IDC_ADMIN_PASSWORD_STATUS), kRed);
  EXPECT_EQ(rig.controls->GetIcon(IDC_MAX_PLAYERS_STATUS), kRed);
  EXPECT_EQ(rig.controls->GetIcon(IDC_MOD_LIST_STATUS), kRed);
  EXPECT_EQ(rig.controls->GetText(IDC_RAW_UDP_PORT), "7801");

  // The blank after the comma is accepted. Both this list and the player count were red, so the
  // refresh below also shows that an icon recovers once its setting is good again.
  rig.controls->SetText(IDC_MOD_LIST, "123456789, 987654321");
  rig.controls->SetText(IDC_MAX_PLAYERS, "30");
  rig.window.RefreshWindow();
  EXPECT_EQ(rig.controls->GetIcon(IDC_MOD_LIST_STATUS), kGreen);
  EXPECT_EQ(rig.controls->GetIcon(IDC_MAX_PLAYERS_STATUS), kGreen);

  // While the port test runs, the raw port keeps what the test reads.
  rig.window.m_PortTestRunning = true;
  // Without the running test this would move the raw port to 9001; the refresh must leave it at
  // 7801.
  rig.controls->SetText(IDC_GAME_PORT, "9000");
  rig.window.RefreshWindow();
  EXPECT_EQ(rig.controls->GetText(IDC_RAW_UDP_PORT), "7801");
}

}  // namespace
