// The status icons of the main window's settings and ports.
#include "Tools/Hostwarden/MainWindow/StatusIcons.h"

#include "Core/Net/Ipv4Address.h"
#include "Tools/Hostwarden/Network/PortTest.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Tools/Hostwarden/Settings/SettingsRecord.h"

namespace hw {

namespace {

// Grades values from the window and picks a light for each: red, amber or green, and grey where
// the setting is switched off. Small functions hold the thresholds for one kind of value each, and
// StatusIconsFor pairs their results with the status controls and appends the port icons.
// Everything is computed from the arguments and no state is kept, so the list can be rebuilt
// whenever the values change. Whether the mod list is valid is decided by the caller.
int ServerNameIcon(const std::string& name) {
  if (name.empty()) return IDI_LIGHT_RED;
  return name.size() < 10 ? IDI_LIGHT_AMBER : IDI_LIGHT_GREEN;
}

// An empty password is amber, not red, because the server password is optional. The length counts
// bytes, so a character outside ASCII counts more than once.
int PasswordIcon(const std::string& password) { return password.size() < 10 ? IDI_LIGHT_AMBER : IDI_LIGHT_GREEN; }

// Up to 4 bytes is red, including empty; 5 to 9 is amber and 10 or more is green, both through
// PasswordIcon.
int AdminPasswordIcon(const std::string& password) {
  if (password.size() <= 4) return IDI_LIGHT_RED;
  return PasswordIcon(password);
}

// 1 to 40 players is green, 41 to 70 amber, and anything else red, including 0 and negative
// numbers.
int PlayerLimitIcon(int players) {
  if (players < 1 || players > 70) return IDI_LIGHT_RED;
  return players <= 40 ? IDI_LIGHT_GREEN : IDI_LIGHT_AMBER;
}

// The narrow range is tested first, so the wider one yields amber just for 1 to 19 and 51 to 1000.
// The default of 30 is green, while 0 and 1001 are red.
int TickRateIcon(int rate) {
  if (rate >= 20 && rate <= 50) return IDI_LIGHT_GREEN;
  return rate >= 1 && rate <= 1000 ? IDI_LIGHT_AMBER : IDI_LIGHT_RED;
}

// The address is judged only while multihome is on; a wrong address in an unused box stays grey.
int MultihomeIcon(bool enabled, const std::string& address) {
  if (!enabled) return IDI_LIGHT_GREY;
  return kv::IsValidIpv4Address(address) ? IDI_LIGHT_GREEN : IDI_LIGHT_RED;
}

}  // namespace

std::vector<StatusIcon> StatusIconsFor(const SettingsRecord& w, bool modListAccepted,
                                       const PortTestResults& portTests) {
  std::vector<StatusIcon> icons = {
      {IDC_SERVER_NAME_STATUS, ServerNameIcon(w.m_ServerName)},
      {IDC_SERVER_PASSWORD_STATUS, PasswordIcon(w.m_ServerPassword)},
      {IDC_ADMIN_PASSWORD_STATUS, AdminPasswordIcon(w.m_AdminPassword)},
      {IDC_MAX_PLAYERS_STATUS, PlayerLimitIcon(w.m_MaxPlayers)},
      {IDC_MAX_TICK_RATE_STATUS, TickRateIcon(w.m_MaxTickRate)},
      {IDC_MOD_LIST_STATUS, modListAccepted ? IDI_LIGHT_GREEN : IDI_LIGHT_RED},
      {IDC_MULTIHOME_STATUS, MultihomeIcon(w.m_MultihomeEnabled, w.m_MultihomeIP)},
  };
  // The port icons come after the settings' icons and depend on the test results alone, not on the
  // port numbers in the window.
  for (const StatusIcon& port : PortIndicatorIcons(portTests)) icons.push_back(port);
  return icons;
}

// Widened to long long before the addition, so any int works: 7777 gives "7778", and INT_MAX gives
// "2147483648" instead of overflowing.
std::string RawPortTextFor(int gamePort) { return std::to_string(static_cast<long long>(gamePort) + 1); }

}  // namespace hw
