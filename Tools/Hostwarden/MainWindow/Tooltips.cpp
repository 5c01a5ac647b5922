// The tooltip texts of the main window and their registration.
#include "Tools/Hostwarden/MainWindow/Tooltips.h"

#include <iterator>

#include "Tools/Hostwarden/Resources/Resource.h"

namespace hw {

namespace {

// One text per line, its line breaks written as escapes.
// clang-format off
constexpr ControlTooltip kControlTooltips[] = {
    {IDC_VERSION_LINE,
     "This line shows the version of the installed game server and where its executable is.\nClick on it to copy the version to the clipboard and to open the folder of the server's executable."},
    {IDC_STARTUP_MAP,
     "This is the list of maps you can use. 'Ashreach' (the original Tarvok Veyl map) and 'Morrak' (the DLC island) are hard-coded and cannot be removed.\n\nYou can add new maps by just entering their name using a '|' character (pipe) followed by the path.\n\nEx: Morrak|/Game/DLC_EXT/DLC_Morrak/Maps/DLC_Isle_of_Morrak\n\n(The change will be applied with you press the 'Save Changes' button)"},
    {IDC_REMOVE_MAP,
     "Removes the map shown on the left from the list of maps.\n\n(The change will be applied when you press the 'Save Changes' button)"},
    {IDC_UPDATE_STRATEGY,
     "With this selector you can totally disable updates on your server (not recommended but can be useful if you are testing specific versions, but you can also make sure your server (and mods) is always up-to-date by checking on startup or even regularly by setting the time box value on the right."},
    {IDC_BACKGROUND_CHECK_PERIOD,
     "If you have enabled the check for updates, defines how often (hours and minutes) you want to perform the check.\nIf the check is sucessful, then the server will enter the delayed restart mode and eventually send warning messages."},
    {IDC_CHECK_FOR_UPDATES,
     "Checks right now whether a new version of the game server or of one of the mods of your mod list is available.\nThe launcher waits until the server and all the mods have been checked, which can take a little while."},
    {IDC_VALIDATE_FILES,
     "If you check this box, the next restart of the server will be performed with a check of the local files, useful if it looks like your server is corrupted, but that can take quite some time"},
    {IDC_COPY_SERVER_NAME,
     "Copies the name of the server to the clipboard"},
    {IDC_SERVER_NAME,
     "This is the name of your server, as the players will see it in the server browser of the game."},
    {IDC_COPY_SERVER_PASSWORD,
     "Copies the access password of the server to the clipboard"},
    {IDC_SERVER_PASSWORD,
     "This password is optional: when you set one, the players must enter it to join your server.\nLeave it empty to let anyone join."},
    {IDC_COPY_ADMIN_PASSWORD,
     "Copies the administrator password to the clipboard"},
    {IDC_ADMIN_PASSWORD,
     "This password gives access to the admin panel of the game, where the server can be configured while it runs.\nChoose a long password and keep it to yourself and your administrators."},
    {IDC_COPY_MOD_LIST,
     "Copies the mod list to the clipboard"},
    {IDC_MOD_LIST,
     "In this field you can put a list of comma separated Steam Workshop ids.\nIf you want to use local mods, you can also put the access path to the files but be aware that these will be ignored by the updating system.\nYou can also drag'n drop a modlist.txt file in the UI"},
    {IDC_SERVER_REGION,
     "The region where your server is located.\nIt helps the players pick a server close to them in the server browser."},
    {IDC_MAX_PLAYERS,
     "The maximum number of players allowed on your server at the same time.\nEach player costs performance: few machines can handle more than 60 players."},
    {IDC_MAX_TICK_RATE,
     "How many times per second the server updates the game world.\nHigher values cost more performance and can make the game worse: unless you know what you are doing, stick to the default of 30."},
    {IDC_RCON_ENABLE,
     "Enables the RCon (Remote Console) of the game server: RCon tools can then send commands to the server through the RCon port.\nThe launcher uses it to send messages to the players, such as the warnings before a restart."},
    {IDC_RCON_MESSAGE_METHOD,
     "'broadcast' is the default command used to send messages to players using message boxes, 'server' and 'alert' are alternative ways to send messages through the chat system provided by the Tollo mod"},
    {IDC_RCON_KARMA,
     "In this field you can set the duration (in seconds) of the Karma pool.\nEach RCon command costs 5 seconds of 'karma' (which replenish over time) to the caller (Identified by its IP adress).\nA pool size of 60 seconds will allow for up to 12 commands per minute.\nIf a user exhausts their Karma, their command will be refused and they will endure a 5 minute Karma penalty during which they will not be able to send any other command."},
    {IDC_COPY_RCON_PASSWORD,
     "Copies the RCon password to the clipboard"},
    {IDC_RCON_PASSWORD,
     "The password RCon tools must give before the server accepts their commands.\nChoose a long password: whoever knows it can send commands to your server."},
    {IDC_COPY_WEB_PAGE_PASSWORD,
     "Copies the web page password to the clipboard"},
    {IDC_WEB_PAGE_PASSWORD,
     "The password to log in to the status web page.\nWhoever knows it can start, stop and restart your server from that page."},
    {IDC_DISCORD_ENABLE,
     "Sends the messages of the launcher (server ready, restarts, shutdowns, warnings and your own messages) to Discord through its webhook interface."},
    {IDC_DISCORD_TIME_STAMPS,
     "Gives each message sent to Discord its own time stamp, so that Discord does not group messages sent one after the other."},
    {IDC_DISCORD_NAME,
     "The name shown as the author of the messages on Discord instead of the name of the webhook.\nUseful to tell apart several launchers that post to the same channel."},
    {IDC_DISCORD_WEB_HOOKS,
     "The address of the Discord webhook the messages are posted to.\nYou can create one in the settings of your Discord channel (Integrations, then Webhooks) and copy its address here."},
    {IDC_BATTLEYE,
     "Enables BattlEye on your server: every player must then run the game with BattlEye to join."},
    {IDC_VAC,
     "Enables VAC (Valve Anti-Cheat) on your server: players banned by VAC cannot join."},
    {IDC_BACKUP_ON_SHUTDOWN,
     "Each time the server stops, the launcher backs up the game database, the last log file, Game.ini, Engine.ini and ServerSettings.ini into a dated sub-folder of the folder on the right."},
    {IDC_BACKUP_PATH,
     "The folder where the backups are stored.\nPick a folder outside of the server installation, ideally on another disk."},
    {IDC_BROWSE_BACKUP_PATH,
     "Opens a folder picker to choose the backup folder"},
    {IDC_BACKUP_TRIMMING,
     "Deletes the oldest backups, keeping only those of the number of days on the right."},
    {IDC_BACKUP_DAYS,
     "How many days of backups are kept when the limit on the left is active."},
    {IDC_SCRIPT_EXECUTE,
     "Runs a script (.BAT file) of your own at one of these moments:\n- just before the server starts\n- just after the server stopped, before the backups\n- after the backups"},
    {IDC_SCRIPT_PATH,
     "The full path of the script (.BAT file) run at the moment chosen on the left.\nThe launcher waits until the script has ended."},
    {IDC_BROWSE_SCRIPT_PATH,
     "Opens a file picker to choose the script"},
    {IDC_COPY_LOCAL_IP,
     "Copies the selected local IP address to the clipboard"},
    {IDC_ADAPTER_LIST,
     "The IP addresses of the network adapters of this machine, with the name of their adapter.\nThe selected address is the one the launcher uses to reach the outside world."},
    {IDC_SELECT_ADAPTER,
     "Uses the address selected on the left as the Multihome address of the server, for machines with several network adapters or addresses."},
    {IDC_GAME_PORT,
     "The port the players connect to (UDP and TCP).\nIt must be accessible from outside your local network (port forwarding on your router, and your firewall), otherwise nobody can join your server."},
    {IDC_RAW_UDP_PORT,
     "The second game port (UDP), always the game client port plus one.\nIt must be accessible from outside as well, otherwise players cannot connect reliably."},
    {IDC_QUERY_PORT,
     "The Steam query port (UDP), used by the server browser to ask your server for its name, map and player count.\nWhen it is not accessible from outside, your server does not show in the server browser."},
    {IDC_RCON_PORT,
     "The TCP port RCon tools connect to.\nIt only needs to be accessible from outside when you use RCon tools from another machine; the launcher itself connects locally."},
    {IDC_WEB_PAGE_PORT,
     "The TCP port of the status web page.\nIt must be accessible from outside for the page to be reached from another machine; another program (a web server) may already use port 80."},
    {IDC_MULTIHOME,
     "Makes the server use the address on the right (Multihome), for machines with several network adapters or addresses.\nThe launcher then also sends its RCon commands to that address."},
    {IDC_MULTIHOME_IP,
     "The IP address of this machine the server should use when Multihome is active.\nThe 'Select' button above puts the selected adapter address here."},
    {IDC_COPY_EXTERNAL_IP,
     "Copies the external IP address (the address of your server on the Internet) to the clipboard"},
    {IDC_COPY_MAC_ADDRESS,
     "Copies the hardware (MAC) address of the selected network adapter to the clipboard"},
    {IDC_TEST_PORTS,
     "Using this button you can check if your port forwarding is working: For each of the three main ports it will access a small web page hosted on a Ostrova server which in turn will try to connect back to the specified port. If the Launcher receives the query, it will mark the port as valid."},
    {IDC_REFRESH_ADAPTERS,
     "Lists the network adapters of this machine again and fetches the external IP address again."},
    {IDC_RESTART_DAILY,
     "Restarts the server automatically every day at the time on the right (and more often if you set more restarts per day).\nThe players are warned with the three warning messages before each restart."},
    {IDC_RESTART_TIME,
     "This is the base time: If the checkbox on the left is active, your server will restart at this time. But if you have more than one restart per day your server will restart at this time but also for each of the 'base time' 24 hours divided by the number of restarts"},
    {IDC_MINIMUM_UPTIME,
     "This mininum uptime is used to avoid restarting the server if it was already just started recently. If for example a mod check detected a new version and your server restarted to install the update, you don't necessary want your automatic planned restart to trigger 30 minutes later.\n\nNote: If this value is too short, the 'early exit when there are no players' feature will be disabled"},
    {IDC_RESTARTS_PER_DAY,
     "This defines how many times your server will restart each day:\n- 1 to have the server run for 24 hours\n- 2 will restart it every 12 hours\n- 3 every 8 hours\n- 4 every 6 hours\n- etc..."},
    {IDC_START_IF_NOT_RUNNING,
     "Starts the server whenever it is not running, for example after a crash.\nStopping the server from the launcher keeps it stopped until you start it again."},
    {IDC_ZOMBIE_CHECK,
     "Watches the server for a hang: a server that stays running but does no work any more for the time on the right is killed (and started again when 'Start server if not running' is checked)."},
    {IDC_ZOMBIE_CHECK_DELAY,
     "How long (hours, minutes and seconds) the server may do no work before the zombie check kills it.\nToo short a delay can kill a server that is only busy loading."},
    {IDC_WARNING_DELAY_1,
     "How long (hours and minutes) before a restart the first warning message is sent to the players."},
    {IDC_WARNING_MESSAGE_1,
     "The first warning sent to the players before a restart (through RCon and Discord).\nLeave it empty to send no first warning."},
    {IDC_WARNING_DELAY_2,
     "How long (hours and minutes) before a restart the second warning message is sent to the players."},
    {IDC_WARNING_MESSAGE_2,
     "The second warning sent to the players before a restart (through RCon and Discord).\nLeave it empty to send no second warning."},
    {IDC_WARNING_DELAY_3,
     "How long (hours and minutes) before a restart the third warning message is sent to the players."},
    {IDC_WARNING_MESSAGE_3,
     "The third and last warning sent to the players before a restart (through RCon and Discord).\nLeave it empty to send no third warning."},
    {IDC_READY_MESSAGE,
     "The message posted on Discord when the server has started and is ready for the players.\nLeave it empty to post nothing."},
    {IDC_RESTARTED_MESSAGE,
     "The message sent when you restart the server from the launcher (with the 'Restart' button).\nWhen it is empty, a standard text is sent."},
    {IDC_SHUTDOWN_MESSAGE,
     "The message sent when you stop the server from the launcher.\nWhen it is empty, a standard text is sent."},
    {IDC_SEND_MESSAGE,
     "Sends the message on the left to all the players now (through RCon and Discord)."},
    {IDC_USER_MESSAGE,
     "Type here the message you wish to send to all the players, or pick one you sent before: the list keeps the messages you sent, the most recent first."},
    {IDC_PROCESS_PRIORITY,
     "The priority Windows gives to the server process.\n'Above Normal' or 'High' can make the server smoother when the machine is busy, but can also slow down everything else on the machine (including the launcher)."},
    {IDC_USE_ALL_CORES,
     "Passes -useallavailablecores to the server so that it uses every processor of the machine.\nOnly use it when the server is alone on the machine."},
    {IDC_EXTRA_PARAMETERS,
     "Parameters added at the end of the server's command line.\nThey must not clash with the parameters the launcher gives itself (the map, -MULTIHOME, -MaxPlayers, -useallavailablecores)."},
    {IDC_COPY_SERVER_INFO,
     "Copies to the clipboard what players need to join your server: the address and port, the password, the Steam connection link, the name and the version of the server."},
    {IDC_OPEN_CONFIG_FOLDER,
     "Opens the folder of the server's INI files (Engine.ini, Game.ini, ServerSettings.ini) with Engine.ini selected"},
    {IDC_OPEN_LOG_FOLDER,
     "Opens the folder of the server's log files with the current log file selected"},
    {IDC_SAVE_CHANGES,
     "All the parameters of the Hostwarden are saved in the game server INI files (Game.ini, ServerSettigs.ini, Engine.ini) when you press this button.\nIf the ini files are modified outside of the launcher, the changes will be detected and imported back in the launcher"},
    {IDC_START_STOP,
     "This multi-purpose button has multiple states:\n- The + icon is displayed when the server is not installed\n- The rotating blue and green arrows indicate that the server is currently busy being patched or started\n- The On/Off switch is used to Start or Stop the server\n- The STOP button indicates that the server is shutting down"},
    {IDC_RESTART,
     "Restarts the server now, after you confirm: the players get the restart message, the server stops, is updated when the update policy asks for it, and starts again."},
    {IDC_DELAYED_RESTART,
     "The hourglass icon can also be used to perform a delayed restart of the server: It will fast forward in time to your first warning messages and continues from there"},
};

// Kept apart from kControlTooltips because a single text serves the whole range of processor
// boxes; ApplyTooltipTexts assigns it to each id in that range, so the table needs no line per
// box.
constexpr std::string_view kAffinityTooltip =
    "You can use these check-boxes to tell Windows on which CPU cores you'd like your server to use if possible.\nAs a rule of thumb leaving the Core 0 free for Windows is a good idea";

// By tab of the log view, in tab order.
constexpr std::string_view kLogViewTooltips[] = {
    "This is the content of the log file of the game server\n\nYou can click on the blue icon on the bottom left to open the folder where all the logs are stored",
    "This is a filtered view of the log that only shows lines containing the :Error: pattern",
    "This is a filtered view of the log showing information such as players joining or leaving",
    "This is a filtered view of the log showing chat window messages",
    "This is a filtered view of the log showing information relative to mod mounting and uploading",
    "This shows a capture of what SteamCMD printed out before the game server get launched",
    "This is a read-only view of the Engine.ini file used by your game server\r\n\r\n[EXPERIMENTAL] YOU CAN NOW EDIT, USE CTRL-ENTER TO INSERT NEW LINES AND CTRL-S TO SAVE",
    "This is a read-only view of the ServerSettings.ini file used by your game server\r\n\r\n[EXPERIMENTAL] YOU CAN NOW EDIT, USE CTRL-ENTER TO INSERT NEW LINES AND CTRL-S TO SAVE",
    "This is a read-only view of the Game.ini file used by your game server\r\n\r\n[EXPERIMENTAL] YOU CAN NOW EDIT, USE CTRL-ENTER TO INSERT NEW LINES AND CTRL-S TO SAVE",
    "This is a read-only view of the Hostwarden.ini file used by your game server\r\n\r\n[EXPERIMENTAL] YOU CAN NOW EDIT, USE CTRL-ENTER TO INSERT NEW LINES AND CTRL-S TO SAVE",
    "This is the content of the log file of the Hostwarden currently running\r\n\r\nThe log files are stored in the Hostwarden\\Logs sub-folder just under where you installed the launcher tool",
};
// clang-format on

}  // namespace

// Gives a view of the static table, valid for the whole program. It doesn't cover every tooltip of
// the window: the processor boxes and the log view are missing from it, because one shares a text
// among many controls and the other changes its text with the selected tab. Code that needs those
// texts has to ask AffinityTooltip and LogViewTooltip.
std::span<const ControlTooltip> ControlTooltips() { return kControlTooltips; }

// The view points at a string literal, so it can be kept without copying.
std::string_view AffinityTooltip() { return kAffinityTooltip; }

// Maps a tab index to its text. The array's order is the contract: a tab added, removed or moved
// in the log view needs the same change in kLogViewTooltips, or the tabs behind it show their
// neighbour's text. Nothing checks this at compile time.
std::string_view LogViewTooltip(int tab) {
  // With eleven texts, 0 to 10 are valid, and -1 or 11 gives an empty view. SetLogViewTooltipText
  // takes an empty view as "no tooltip", so an index outside the range removes the tooltip instead
  // of reading past the array. The size is cast to int so that both sides of the comparison are
  // signed; compared as unsigned, a negative tab would turn into a huge number.
  if (tab < 0 || tab >= static_cast<int>(std::size(kLogViewTooltips))) return {};
  return kLogViewTooltips[tab];
}

// Brings the window's tooltips in line with `shown` in one call. The texts come from three
// sources, applied in turn: the table for ordinary controls, one common text for the processor
// boxes, and the text of the current tab for the log view. `logTab` matters only when tooltips are
// shown. The function keeps no record of what it applied before, so the caller passes the wanted
// state each time.
void ApplyTooltipTexts(kv::win32::DialogControls& controls, bool shown, int logTab) {
  // Hiding is done for the window as a whole rather than control by control, so it needs no list
  // of ids and also covers the processor boxes and the log view.
  if (!shown) {
    controls.RemoveAllTooltips();
    // Without this return, the code below would put the table's and the processor boxes' tooltips
    // straight back.
    return;
  }
  // The order of the table doesn't matter here, as each control has a single line in it. A control
  // with no line simply gets no tooltip from this loop.
  for (const ControlTooltip& tooltip : kControlTooltips) controls.SetTooltip(tooltip.control, tooltip.text);
  // The ids of the processor boxes are consecutive and the upper bound is included, since
  // IDC_AFFINITY_LAST is itself a box. SettingsView depends on the same run of ids when it adds a
  // processor's number to IDC_AFFINITY_FIRST.
  for (int id = IDC_AFFINITY_FIRST; id <= IDC_AFFINITY_LAST; ++id) controls.SetTooltip(id, kAffinityTooltip);
  // The log view has no line in the table because its text depends on the tab. Going through the
  // same function that handles a tab on its own keeps the rule for choosing that text in one
  // place. `shown` is true by the time this line is reached.
  SetLogViewTooltipText(controls, shown, logTab);
}

// Updates the log view's tooltip alone, so a change of tab doesn't require setting all the other
// tooltips again. It can be called with tooltips hidden too: `shown` then makes sure that
// switching tabs doesn't bring one back.
void SetLogViewTooltipText(kv::win32::DialogControls& controls, bool shown, int logTab) {
  // Hidden tooltips and a tab without a text both end up as an empty view, so a single test below
  // handles the two cases. With `shown` false the tab index isn't looked at.
  const std::string_view text = shown ? LogViewTooltip(logTab) : std::string_view();
  // An empty text has to remove the tooltip actively. Just skipping the call would leave the text
  // of the previously selected tab on the log view, where it would describe the wrong content.
  if (text.empty())
    controls.RemoveTooltip(IDC_LOG_VIEW);
  else
    controls.SetTooltip(IDC_LOG_VIEW, text);
}

}  // namespace hw
