#pragma once
// What a notice (a message to the players over RCON and to Discord) reads, gathered in one
// value so that it can be taken on the window's thread and used on any other.

#include <string>

#include "Tools/Hostwarden/Notices/MessageTemplate.h"

struct NoticeContext {
  // The window's controls as they stand (not the saved settings).
  bool rconEnabled = false;       // check box 1063
  int rconMessageMethod = -1;     // drop-down 1096: 0 "broadcast ", 1 "server ", 2 "alert "
  bool discordEnabled = false;    // check box 1084
  bool discordTimeStamps = false; // check box 1086
  std::string discordUsername;    // edit 1076, a template itself
  std::string discordWebHook;     // edit 1085, the whole text is one URL
  std::string serverReadyMessage; // edit 1088

  // Where the RCON connection goes and how it logs in.
  std::string rconHost;
  int rconPort = 0;
  std::string rconPassword;

  // The placeholders' values.
  MessageTemplateValues values;
};

// Time-outs of a notice. The product uses these values; tests may shorten them.
struct NoticeTimeouts {
  unsigned rconIoMs = 10000;        // each RCON send and each received packet
  unsigned rconConnectMs = 5000;    // the RCON connection attempt
  unsigned discordConnectSeconds = 15;
  unsigned discordTotalSeconds = 30; // a whole Discord post, connection included
};
