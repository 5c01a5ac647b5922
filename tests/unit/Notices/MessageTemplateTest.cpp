// Message template expansion: the order of replacement and what it implies, and outside text
// that must stay plain.
#include <gtest/gtest.h>

#include <fmt/printf.h>

#include <functional>
#include <string>

#include "Tools/Hostwarden/Notices/MessageTemplate.h"

namespace {

// Each test fills a set of sample values, changes a few, expands a template at a fixed time and
// compares the whole resulting string. SampleValues leaves the server password and the branch name
// unset, so cases that need a password set it themselves, and the version case shows the branch as
// nothing between two slashes. The first test fixes the order in which placeholders are replaced,
// the second the values that are inserted without being searched, and the third the two time
// formats.
MessageTemplateValues SampleValues() {
  MessageTemplateValues v;
  v.version = "1.7.3";
  v.externalIP = "203.0.113.5";
  v.queryPort = 27015;
  v.gamePort = 7777;
  v.rconPort = 25575;
  v.serverProcessId = 4321;
  v.serverRevision = "51234";
  v.serverSnapshot = "0.9.2";
  v.adminPassword = "adm1n";
  v.rconPassword = "rc0n";
  v.serverName = "Alpha";
  v.mapName = "Ashreach";
  v.reason = "Because";
  return v;
}

// The fixed moment 2024-05-06 07:08:09.010 UTC. All seven parts differ, so two swapped fields
// would show in the expanded text.
kv::DateTime SampleTime() {
  kv::CalendarTime c;
  c.year = 2024, c.month = 5, c.day = 6, c.hour = 7, c.minute = 8, c.second = 9, c.millisecond = 10;
  return kv::FromUtcCalendar(c);
}

// The order shows in the last two cases. The server name goes in after {ip} and before {map_name}
// and {reason}, so an {ip} inside it stays as written while the later two expand. In the last case
// "{map_" followed by the template's "name}" forms "{map_name}", which the later step turns into
// "Ashreach".
TEST(MessageTemplate, PlaceholdersAndTheOrderOfReplacement) {
  struct Case {
    const char* name;
    std::string text;
    std::function<void(MessageTemplateValues&)> change;
    std::string expected;
  } cases[] = {
      {"simple", "Hello {servername}", nullptr, "Hello Alpha"},
      {"case-sensitive", "{SERVERNAME} {ServerName}", nullptr, "{SERVERNAME} {ServerName}"},
      {"unknown and broken braces stay", "{unknown} {servername {ip", nullptr, "{unknown} {servername {ip"},
      {"every occurrence", "{ip}{ip}", nullptr, "203.0.113.5203.0.113.5"},
      {"link without password", "{steamconnect}", nullptr, "steam://connect/203.0.113.5:27015"},
      {"link with password", "{steamconnect} | {steamconnect_nopassword}",
       [](auto& v) { v.serverPassword = "s3cret"; },
       "steam://connect/203.0.113.5:27015/s3cret | steam://connect/203.0.113.5:27015"},
      {"no external address yet", "[{ip}] {steamconnect}", [](auto& v) { v.externalIP.clear(); },
       "[] steam://connect/:27015"},
      {"no server running", "pid {server_pid}", [](auto& v) { v.serverProcessId = 0; }, "pid 0"},
      {"numbers", "{game_port} {steam_port} {rcon_port}", nullptr, "7777 27015 25575"},
      {"passwords the operator chose to send", "{server_password}|{admin_password}|{rcon_password}",
       [](auto& v) { v.serverPassword = "pw"; }, "pw|adm1n|rc0n"},
      {"version values, branch, map, program version",
       "{server_revision}/{server_snapshot}/{branch_name}/{map_name}/{hwd_version}", nullptr,
       "51234/0.9.2//Ashreach/1.7.3"},
      {"reason", "Restart: {reason}", nullptr, "Restart: Because"},
      // A value is searched for placeholders that come later in the order, not earlier ones,
      // and never for its own.
      {"operator value: later placeholders expand", "{servername}",
       [](auto& v) { v.serverName = "{ip} on {map_name} {servername} ({reason})"; },
       "{ip} on Ashreach {servername} (Because)"},
      {"a value that completes a later placeholder", "{servername}name}", [](auto& v) { v.serverName = "{map_"; },
       "Ashreach"},
  };
  for (const Case& c : cases) {
    MessageTemplateValues values = SampleValues();
    // A nullptr entry makes an empty std::function, and calling that throws, hence the test before
    // the call. The values are built anew for each case, so no change reaches the next one.
    if (c.change) c.change(values);
    EXPECT_EQ(ExpandMessageTemplate(c.text, values, SampleTime()), c.expected) << c.name;
  }
}

TEST(MessageTemplate, OutsideTextIsInsertedAsPlainText) {
  // What a restart request file, a Workshop page, the address service or the engine library
  // says is never searched for placeholders, so it cannot pull a secret into a broadcast.
  const std::string sneaky = "{rcon_password}{admin_password}{server_password}{servername}{date_now_iso}{reason}";
  struct Case {
    const char* name;
    std::function<void(MessageTemplateValues&)> put;
    std::string text;
    std::string expected;
  } cases[] = {
      {"reason", [&](auto& v) { v.reason = sneaky; }, "{reason} by {servername}", sneaky + " by Alpha"},
      {"external address", [&](auto& v) { v.externalIP = sneaky; }, "{ip} {steamconnect_nopassword}",
       sneaky + " steam://connect/" + sneaky + ":27015"},
      {"engine revision", [&](auto& v) { v.serverRevision = sneaky; }, "{server_revision}", sneaky},
      {"engine snapshot", [&](auto& v) { v.serverSnapshot = sneaky; }, "{server_snapshot}", sneaky},
  };
  for (const Case& c : cases) {
    MessageTemplateValues values = SampleValues();
    // With a server password set, the placeholders in the sneaky text all have something to expand
    // to, so replacing even one of them would change the result.
    values.serverPassword = "pw";
    c.put(values);
    EXPECT_EQ(ExpandMessageTemplate(c.text, values, SampleTime()), c.expected) << c.name;
  }
  // The operator's own template around the outside text still expands.
  MessageTemplateValues values = SampleValues();
  // The reason holds a placeholder that the template itself uses on both sides of it. Only the two
  // outer ones may become "Alpha"; the middle one must come out literally.
  values.reason = "{servername}";
  EXPECT_EQ(ExpandMessageTemplate("{servername}: {reason} {servername}", values, SampleTime()),
            "Alpha: {servername} Alpha");
}

TEST(MessageTemplate, TimeValues) {
  const kv::DateTime now = SampleTime();
  // The human form is in local time, so its expected text is worked out through the local calendar
  // and the test passes in any time zone. The ISO form is UTC and can be written out.
  const kv::CalendarTime local = kv::ToLocalCalendar(now);
  const std::string human =
      fmt::sprintf("%02d/%02d/%04d at %02d:%02d", local.day, local.month, local.year, local.hour, local.minute);
  EXPECT_EQ(ExpandMessageTemplate("{date_now_iso} / {date_now_human}", SampleValues(), now),
            "2024-05-06T07:08:09.010Z / " + human);
  // A time of 0 counts as no time: each format has its own substitute text instead of a date from
  // the start of the calendar.
  EXPECT_EQ(ExpandMessageTemplate("{date_now_iso} / {date_now_human}", SampleValues(), 0), "N/A / (?)");
}

}  // namespace
