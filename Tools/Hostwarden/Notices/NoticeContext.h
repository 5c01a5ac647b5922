#pragma once
// What a notice (a message to the players over RCON and to Discord) reads, gathered in one
// value so that it can be taken on the window's thread and used on any other.

#include <string>

#include "Tools/Hostwarden/Notices/MessageTemplate.h"

// Time-outs of a notice. The product uses these values; tests may shorten them.
struct NoticeTimeouts {
  unsigned rconIoMs = 10000;        // each RCON send and each received packet
  unsigned rconConnectMs = 5000;    // the RCON connection attempt
  unsigned discordConnectSeconds = 15;
  unsigned discordTotalSeconds = 30; // a whole Discord post, connection included
};

struct NoticeContext {
  // The window's values as they stand (possibly not saved yet).
  bool rconEnabled = false;       // "Enable" of the RCON group
  int rconMessageMethod = -1;     // 0 "broadcast ", 1 "server ", 2 "alert "
  bool discordEnabled = false;
  bool discordTimeStamps = false;
  std::string discordUsername;    // a template itself
  std::string discordWebHook;     // the whole text is one URL
  std::string serverReadyMessage;

  // Where the RCON connection goes and how it logs in.
  std::string rconHost;
  int rconPort = 0;
  std::string rconPassword;

  // The placeholders' values.
  MessageTemplateValues values;

  NoticeTimeouts timeouts;
};

