#pragma once
// The status page's pieces built from one status snapshot: the three information blocks, the
// operations a logged-in visitor is offered, the buttons, and the same figures as JSON and in
// the Prometheus text format. Pure: a snapshot in, text out; every value is escaped for where
// it goes.

#include <cstdint>
#include <string>
#include <string_view>

#include "Tools/Hostwarden/Status/StatusSnapshot.h"

namespace hw {

// Operation flags of a snapshot.
enum OperationFlag : unsigned {
  kOfferStart = 1,
  kOfferRestart = 2,
  kOfferStop = 4,
  kShuttingDown = 8,
  kRunning = 16,
  kSteamCmdRunning = 32,
};
// Running: 24 while shutting down, else 22. Stopped: 32 while SteamCMD runs, else 1; plus 8
// while a shutdown is still flagged.
unsigned OperationFlags(const StatusSnapshot& snapshot);

// "Steam CMD is running", "The Server is shutting down", "The server is running" or "The server
// is not running".
std::string ServerStateText(const StatusSnapshot& snapshot);

// The server details, operating system and server status blocks.
std::string BuildStatusHtml(const StatusSnapshot& snapshot);

// A button that opens `target`, as a form without script (the page allows none):
// <form class='button' method='get' action='...'><button class='...' type='submit'>label</button></form>
// and a blank.
std::string LinkButtonHtml(std::string_view cssClass, std::string_view target, std::string_view label);

// A button that posts the remote operation `operation` to "/remote" with the session's form
// token: <form class='button' method='post' action='/remote'><input type='hidden' name='token'
// value='...'><button class='...' type='submit' name='operation' value='...'>label</button></form>
// and a blank.
std::string OperationButtonHtml(std::string_view cssClass, std::string_view operation, std::string_view label,
                                std::string_view formToken);

// The status blocks' information as one JSON object, with the last day's series under "history"
// (null when the snapshot keeps none).
std::string BuildStatusJson(const StatusSnapshot& snapshot);

// The same figures in the Prometheus text exposition format (version 0.0.4).
std::string BuildMetricsText(const StatusSnapshot& snapshot);

}  // namespace hw
