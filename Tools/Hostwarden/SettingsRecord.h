#pragma once
// The settings record: one member per server setting the operator edits in the main window.
// Hostwarden derives from it, so the members read as Hostwarden's own (m_ServerName, ...).

#include <cstdint>
#include <string>

struct SettingsRecord {
  std::string m_MultihomeIP;
};
