#pragma once
// What the supervisor acts on, and the one place that decides, value by value, whether the saved
// settings count or the window's values (possibly not saved yet). The rule of thumb: what acts on
// the running server at once (its priority and processors, the hang check), what the schedule
// shows while it is typed, and what a start from the window launches follow the window; the
// life cycle's own steps (scripts, backups, updates, auto-start), the restart step and the RCON
// connection follow what was saved. A start from the status page never sees unsaved values: all
// of its inputs come from the saved settings.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "Tools/Hostwarden/Notices/NoticeContext.h"
#include "Tools/Hostwarden/ServerControl/Lifecycle.h"
#include "Tools/Hostwarden/ServerControl/ServerProcess.h"
#include "Tools/Hostwarden/Settings/Settings.h"
#include "Tools/Hostwarden/Settings/WindowValues.h"

namespace hw {

// The pieces of a start's command line.
struct LaunchChoice {
  std::string mapEntry;  // "name|path" of the map drop-down
  std::string extraParameters;
  std::string multihomeIP;
  bool useAllAvailableCores = false;
  std::string maxPlayersText;  // the player limit as typed
  int scriptExecute = 0;
};

// The restart schedule's settings.
struct ScheduleChoice {
  bool autoRestartEnabled = false;
  int restartsPerDay = 1;
  std::uint64_t baseTime = 0;
  std::uint64_t minimumUpTime = 0;
  std::array<std::uint64_t, 3> warningDelays{};
};

struct SupervisorInputs {
  ServerWishes wishes;          // applied by the poll to the running server
  ScheduleChoice schedule;      // the restart schedule's computation
  std::array<std::uint64_t, 3> warningDelays{};  // the longest is the delayed restart's lead
  LifecycleSettings lifecycle;  // the life cycle's steps and the restart step
  LaunchChoice launch;          // what a start launches
  bool validateFiles = false;   // "Validate Files" for the next update run
  NoticeContext notice;         // messages to the players and Discord
  bool startIfNotRunningShown = false;  // the auto-start box as the window shows it
  std::string shutdownMessage;  // the operator's stop and restart messages
  std::string restartMessage;
  std::string modListShown;     // the mod list box's text (the update checks read it)
  int updateStrategyShown = 0;  // the update strategy drop-down's choice

  // The largest warning delay in whole seconds.
  std::int64_t LongestWarningDelaySeconds() const;
  // The launch of a start now (its command line built from `launch`).
  ServerLaunch Launch() const;
};

enum class ValueSource { Saved, Window };

// One row: what an input is, whose value counts, and how it is taken.
struct SupervisorInputRow {
  const char* input;
  ValueSource source;
  void (*take)(SupervisorInputs& inputs, const WindowValues& values);
};

// The table itself (tests read it).
std::span<const SupervisorInputRow> SupervisorInputRows();

// Whose values count: the window's where the table says so, or the saved settings everywhere
// (a start, stop or restart from the status page).
enum class InputMode { WindowWhereItCounts, SavedOnly };

// The inputs from the saved settings and the window's values, row by row. The values that are
// not settings (the external address, the server's version) are the supervisor's to fill in.
SupervisorInputs BuildSupervisorInputs(const Settings& saved, const WindowValues& window, InputMode mode);

// The saved settings as the window would show them: the record, the first map of the map list,
// the player limit as the file gives it.
WindowValues SavedAsWindowValues(const Settings& saved);

// A start's command line: the map path (after the first vertical bar of the map entry), the
// extra parameters, " -MULTIHOME=" with a valid address (whether or not multihome is on),
// " -useallavailablecores", and always " -MaxPlayers=" with the limit as typed.
std::string BuildServerParameters(const LaunchChoice& launch);

}  // namespace hw
