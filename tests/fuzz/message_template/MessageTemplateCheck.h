#pragma once
// Message template expansion against the plain algorithm: each placeholder in turn replaced at
// every occurrence, the search going on behind the value just put in, with the values from
// outside (the external address and the links made of it, the server's revision and snapshot,
// the restart reason) standing in as markers that no placeholder can be read from and that
// become their values only at the end. Shared by the fuzz target and the corpus replay test.
//
// Input: four bytes each for the query, game and RCON ports, the server's process id and the
// time (seconds from 2000-01-01), then the texts, each ended by a zero byte: the template, the
// external address, the revision, the snapshot, the reason, then the operator's server
// password, branch name, admin password, RCON password, server name, map name and version.
// Missing texts are empty. Bytes 0x01 are left out (the markers are made of them). The
// operator's texts are cut to 16 bytes and the others to 64: the operator's own values may name
// placeholders that come later in the order, and a chain of such values through every one of
// them multiplies the text at each step.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzInput.h"
#include "Tools/Hostwarden/Notices/MessageTemplate.h"

namespace fuzz {

inline std::string CheckMessageTemplate(const std::uint8_t* data, std::size_t size) {
  InputReader input(data, size);
  MessageTemplateValues values;
  values.queryPort = static_cast<int>(input.Word() % 70000);
  values.gamePort = static_cast<int>(input.Word() % 70000);
  values.rconPort = static_cast<int>(input.Word() % 70000);
  values.serverProcessId = input.Word();
  const kv::DateTime now = kv::FromUnixSeconds(946'684'800 + static_cast<std::int64_t>(input.Word() % 3'155'760'000u));

  std::vector<std::string> texts;
  std::string_view rest = input.Rest();
  for (int i = 0; i < 12; ++i) {
    const std::size_t end = rest.find('\0');
    std::string text;
    for (const char c : rest.substr(0, end))
      if (c != '\x01') text += c;
    texts.push_back(text.substr(0, i == 0 ? std::string::npos : i < 5 ? 64 : 16));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  const std::string& text = texts[0];
  values.externalIP = texts[1];
  values.serverRevision = texts[2];
  values.serverSnapshot = texts[3];
  values.reason = texts[4];
  values.serverPassword = texts[5];
  values.branchName = texts[6];
  values.adminPassword = texts[7];
  values.rconPassword = texts[8];
  values.serverName = texts[9];
  values.mapName = texts[10];
  values.version = texts[11];

  const std::string expanded = ExpandMessageTemplate(text, values, now);

  // The plain algorithm, outside values as markers.
  struct Outside {
    std::string marker, value;
  };
  std::vector<Outside> outside;
  const auto mark = [&](const std::string& value) {
    outside.push_back({std::string("\x01") + static_cast<char>('A' + outside.size()) + "\x01", value});
    return outside.back().marker;
  };
  const std::string iso = ExpandMessageTemplate("{date_now_iso}", {}, now);
  const std::string human = ExpandMessageTemplate("{date_now_human}", {}, now);
  const std::pair<std::string_view, std::string> steps[] = {
      {"{steamconnect}", mark(SteamConnectLink(values.externalIP, values.queryPort, values.serverPassword))},
      {"{steamconnect_nopassword}", mark(SteamConnectLink(values.externalIP, values.queryPort, ""))},
      {"{ip}", mark(values.externalIP)},
      {"{game_port}", std::to_string(values.gamePort)},
      {"{steam_port}", std::to_string(values.queryPort)},
      {"{rcon_port}", std::to_string(values.rconPort)},
      {"{server_password}", values.serverPassword},
      {"{server_pid}", std::to_string(values.serverProcessId)},
      {"{server_revision}", mark(values.serverRevision)},
      {"{server_snapshot}", mark(values.serverSnapshot)},
      {"{branch_name}", values.branchName},
      {"{admin_password}", values.adminPassword},
      {"{rcon_password}", values.rconPassword},
      {"{servername}", values.serverName},
      {"{map_name}", values.mapName},
      {"{date_now_iso}", iso},
      {"{date_now_human}", human},
      {"{hwd_version}", values.version},
      {"{reason}", mark(values.reason)},
  };
  std::string plain = text;
  for (const auto& [placeholder, value] : steps) {
    for (std::size_t at = plain.find(placeholder); at != std::string::npos; at = plain.find(placeholder, at + value.size()))
      plain.replace(at, placeholder.size(), value);
  }
  std::string expected;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] == '\x01') {
      expected += outside[static_cast<std::size_t>(plain[i + 1] - 'A')].value;
      i += 2;
    } else {
      expected += plain[i];
    }
  }
  if (expanded != expected) return "expanded to \"" + expanded + "\", not \"" + expected + "\"";
  return {};
}

}  // namespace fuzz
