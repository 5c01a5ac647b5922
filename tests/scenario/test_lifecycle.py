"""The server's life cycle as an operator drives it from the window: the first start on an empty
base folder (SteamCMD install, mod list, launch), the stop with its script and backup, the
auto-start after a crash, a restart without an update run, and a start refused for a bad mod
list. The outside world is simulated: SteamCMD by testing/steamcmd, the server by
testing/gameserver."""

import datetime
import glob
import os
import shutil
import time
import unittest

from harness import (BUILD_DIR, HOSTWARDEN, ScenarioTest, answer_message_box, main_window, message_box, message_box_text,
                     probe, read_logs, simctl, to_windows_path, wait_until)

GAME_FOLDER = "TarvokVeylDedicatedServer"
IMAGE = os.path.join("TarvokSandbox", "Binaries", "Win64", "TarvokSandboxServer-Win64-Shipping.exe")
SAVED = os.path.join("TarvokSandbox", "Saved")
CONFIG = os.path.join(SAVED, "Config", "WindowsServer")
SERVER_APP, WORKSHOP_APP = 3418280, 3418270
MOD_ID = "3000001"
START_STOP, RESTART, VERSION_LINE, LOG_VIEW, LOG_TABS = 1006, 1019, 1004, 1022, 1166
STATUS_BAR = 1023
IDOK, IDYES = 1, 6
LAUNCH_LINE = "Set Environment Variable 'OPENSSL_ia32cap'"
RUNNING_LINE = "**** Server is running ****"
STOPPED_LINE = "**** Server is stopped ****"
STARTUP_MAP = "/Game/Maps/TarvokSandbox/TarvokSandbox"

CATALOGUE = f"""[steamcmd]
step_ms = 50

[item {MOD_ID}]
app = {WORKSHOP_APP}
title = Lifecycle Mod
paks = 1
size = 64
"""


def steamcmd_bin():
    return os.path.join(BUILD_DIR, "testing", "steamcmd", "bin")


def write_text(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="") as f:
        f.write(text)


def ini_path(path):
    """A path as the settings files hold it: backslashes start escapes there, so folders are
    separated by slashes."""
    return to_windows_path(path).replace("\\", "/")


def read_text(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8", "replace")


def control_state(hwnd, control_id):
    """(text, visible, enabled) of one control of the window."""
    prefix = f"{control_id} "
    for line in probe("controls", hwnd)[1].splitlines():
        if line.startswith(prefix):
            head, _, flags = line.rpartition('" ')
            visible, enabled = flags.split()
            return head.split('"', 1)[1], visible == "1", enabled == "1"
    raise AssertionError(f"no control {control_id}")


def tabs(hwnd, control_id):
    """The selected tab and the captions of a tab strip."""
    code, out = probe("tabs", hwnd, control_id)
    assert code == 0, f"could not read tab strip {control_id}: {out!r}"
    lines = out.splitlines()
    selected = int(lines[0].split()[1])
    return selected, [line.split(" ", 1)[1].strip('"') for line in lines[1:]]



def status_line_starts(window, text):
    """Whether the status bar shows a part beginning with `text` (the status line is the last part
    except while the bar shows its alternate view)."""
    from test_status_bar import status_bar
    return any(part[2].startswith(text) for part in status_bar(window))

class Installation:
    """A base folder laid out for one test: SteamCMD's stand-in beside the program, the server's
    settings, optionally an installed server."""

    def __init__(self, base, installed):
        self.base = base
        self.server = os.path.join(base, GAME_FOLDER)
        self.saved = os.path.join(self.server, SAVED)
        self.image = os.path.join(self.server, IMAGE)
        shutil.copy(os.path.join(steamcmd_bin(), "steamcmd.exe"), base)
        shutil.copytree(os.path.join(steamcmd_bin(), "simpayload"), os.path.join(base, "simpayload"))
        write_text(os.path.join(base, "steamcmd_catalogue.ini"), CATALOGUE)
        if installed:
            shutil.copytree(os.path.join(steamcmd_bin(), "simpayload"), self.server)

    def settings(self, **values):
        """ServerSettings.ini of the installation, [ServerSettings] keys without the prefix
        "Hostwarden"; Engine.ini and Game.ini get a line each so that a backup finds them."""
        # Every processor the machine has, unless a test says otherwise: a server launched on all
        # of them (whose mask the window takes over) then matches the saved choice on any machine,
        # as the default (processors 0 to 7) does only on a machine with eight or fewer.
        values.setdefault("ServerAffinityMask", str(2 ** 64 - 1))
        lines = "".join(f"Hostwarden{k}={v}\r\n" for k, v in values.items())
        write_text(os.path.join(self.server, CONFIG, "ServerSettings.ini"),
                   "[ServerSettings]\r\nAdminPassword=admin\r\n" + lines)
        write_text(os.path.join(self.server, CONFIG, "Engine.ini"), "[OnlineSubsystem]\r\nServerName=Life\r\n")
        write_text(os.path.join(self.server, CONFIG, "Game.ini"),
                   "[/Script/Engine.GameSession]\r\nMaxPlayers=12\r\n")

    def steamcmd_calls(self):
        path = os.path.join(self.base, "steamcmd_calls.log")
        return [l for l in read_text(path).splitlines() if l] if os.path.exists(path) else []

    def server_log(self):
        path = os.path.join(self.saved, "Logs", "TarvokSandbox.log")
        return read_text(path) if os.path.exists(path) else ""

    def server_starts(self):
        """How often a server process started here: each start opens a new log and keeps the
        previous one under another name."""
        logs = glob.glob(os.path.join(self.saved, "Logs", "TarvokSandbox*.log"))
        return len(logs)

    def control(self, line):
        with open(os.path.join(self.saved, "SimControl.txt"), "a", newline="") as f:
            f.write(line + "\r\n")

    def server_pids(self):
        code, out = simctl("find", to_windows_path(self.image))
        return [int(p) for p in out.split()] if code == 0 else []


class LifecycleTest(ScenarioTest):

    def setUp(self):
        super().setUp()
        if not os.path.exists(os.path.join(steamcmd_bin(), "steamcmd.exe")):
            self.fail(f"{steamcmd_bin()} is missing: build hw_steamcmd_payload first")
        # The SteamCMD batch file ends with TIMEOUT so that its console stays open for the last
        # capture of the output; Wine's command interpreter has no TIMEOUT, so a stand-in on the
        # search path waits the same three seconds.
        tools = os.path.join(self.tmp, "tools")
        write_text(os.path.join(tools, "TIMEOUT.cmd"), "@PING -n 4 127.0.0.1 >NUL\r\n")
        self.env = dict(os.environ, HW_SIM_READY_DELAY_MS="300", HW_SIM_CLOSE_DELAY_MS="300",
                        WINEPATH=to_windows_path(tools))
        self.installations = []

    def tearDown(self):
        for inst in self.installations:
            for pid in inst.server_pids():
                simctl("kill", str(pid))
        super().tearDown()

    def installation(self, installed, **settings):
        inst = Installation(self.base_folder(), installed)
        inst.settings(**settings)
        self.installations.append(inst)
        return inst

    def open_window(self, inst):
        self.start(HOSTWARDEN, "-basefolder", to_windows_path(inst.base), env=self.env)
        return main_window(timeout=30)[0]

    def press(self, window, control_id, timeout=20):
        """Clicks a button once it is enabled, as an operator would."""
        wait_until(lambda: control_state(window, control_id)[2], timeout, interval=0.3,
                   what=f"button {control_id} enabled")
        probe("command", window, control_id)

    def explained(self, inst, wait):
        """Runs a wait; when it fails, the end of both logs goes with the failure."""
        try:
            return wait()
        except AssertionError as e:
            tail = lambda text: "\n".join(text.splitlines()[-25:])
            raise AssertionError(f"{e}\n--- Hostwarden log:\n{tail(read_logs(inst.base))}\n--- server log:\n"
                                 f"{tail(inst.server_log())}\n--- server processes: {inst.server_pids()}") from None

    def wait_log(self, inst, needle, timeout=20):
        self.explained(inst, lambda: wait_until(lambda: needle in read_logs(inst.base), timeout,
                                                what=f"log line {needle!r}"))

    def wait_running(self, inst, launches, timeout=60, seen=None):
        """Launch `launches` running and seen by Hostwarden: `seen` running lines in its log
        (one per launch unless told; a server that crashes within its first seconds may end
        before a poll saw it run)."""
        seen = launches if seen is None else seen
        self.explained(inst, lambda: wait_until(
            lambda: read_logs(inst.base).count(LAUNCH_LINE) >= launches and inst.server_pids() and
            read_logs(inst.base).count(RUNNING_LINE) >= seen, timeout, interval=0.5,
            what=f"launch {launches} running and seen by Hostwarden"))
        self.explained(inst, lambda: wait_until(
            lambda: inst.server_starts() >= launches and "(Engine Initialization)" in inst.server_log(), 20,
            interval=0.3, what="the server ready"))

    def test_first_start_installs_writes_mod_list_and_launches(self):
        inst = self.installation(False, ModList=MOD_ID, ExtraCommandLineParameters="-log",
                                 UseAllAvailableCores="True", AutoUpdateStrategy=1)
        window = self.open_window(inst)
        self.assertFalse(os.path.exists(inst.image))
        self.press(window, START_STOP)

        self.wait_log(inst, "Found it, SteamCMD process id is", timeout=30)
        self.assertEqual(tabs(window, LOG_TABS)[0], 5, "the SteamCMD tab is shown while it runs")
        wait_until(lambda: not control_state(window, START_STOP)[2], 15, interval=0.2,
                   what="the start button disabled during the update run")
        wait_until(lambda: status_line_starts(window, "SteamCMD is running updates"), 20,
                   interval=0.2, what="the status line of the update run")
        self.wait_running(inst, 1, timeout=90)
        logs = read_logs(inst.base)

        # One SteamCMD run with the parameters Hostwarden logged: install the server and
        # download the Workshop item of the mod list.
        [call] = inst.steamcmd_calls()
        logged = logs.split("Starting SteamCMD with '", 1)[1].split("'\r\n", 1)[0]
        self.assertEqual(call.split(), logged.split())
        self.assertEqual(logged.split(), [
            "+force_install_dir", '"' + to_windows_path(inst.server) + '"', "+login", "anonymous",
            "+app_update", str(SERVER_APP), "-beta", "default",
            "+workshop_download_item", str(WORKSHOP_APP), MOD_ID, "validate", "+quit"])

        # Its console output is kept: in the program's log before the launch and on the tab.
        block = logs.split("STEAMCMD OUTPUT:\r\n", 1)[1].split("Set Environment Variable", 1)[0]
        self.assertIn(f"Success! App '{SERVER_APP}' fully installed.", block)
        self.assertIn(f"Success. Downloaded item {MOD_ID}", block)
        # Once the server runs, the log view shows its log.
        self.assertEqual(tabs(window, LOG_TABS)[0], 0, "the Server Log tab is shown once the server runs")
        wait_until(lambda: "(Engine Initialization)" in probe("text", window, LOG_VIEW)[1], 12, interval=0.5,
                   what="the server's log in the log view")

        # The mod list names the downloaded pak, and the server mounted it.
        pak = to_windows_path(os.path.join(inst.server, "steamapps", "workshop", "content", str(WORKSHOP_APP),
                                           MOD_ID, f"{MOD_ID}_P.pak"))
        self.assertEqual(read_text(os.path.join(inst.server, "TarvokSandbox", "Mods", "modlist.txt")),
                         pak + "\r\n")
        server_log = inst.server_log()
        self.assertIn("LogModManager: Mounting mod pak " + pak, server_log)
        self.assertIn(f"LogInit: Command Line: {STARTUP_MAP} -log -useallavailablecores -MaxPlayers=12\r\n",
                      server_log)
        self.assertIn("LogInit: Environment: OPENSSL_ia32cap=:~0x20000000", server_log)
        self.assertEqual(inst.server_starts(), 1)

        wait_until(lambda: control_state(window, VERSION_LINE)[0].startswith("Server 51234/0.9.2 ("), 12,
                   interval=0.5, what="the version line of the installed server")
        wait_until(lambda: status_line_starts(window, "Game server is running"), 20,
                   interval=0.2, what="the status line of the running server")

        # Players joining and leaving show in the Players tab's caption.
        for lines, caption in ((["join Alice", "join Bob"], "Players (2)"), (["leave Alice"], "Players (1)"),
                               (["leave Bob"], "Players")):
            for line in lines:
                inst.control(line)
            wait_until(lambda: tabs(window, LOG_TABS)[1][2] == caption, 15, interval=0.5,
                       what=f"the Players tab reading {caption!r}")
            if caption == "Players (2)":
                wait_until(lambda: status_line_starts(window, "2 players connected"), 20,
                           interval=0.2, what="the status line counting the players")
        self.assertIn("Join succeeded: Bob", read_logs(inst.base))

    def test_stop_runs_backup_then_script_and_trims_old_days(self):
        backups = os.path.join(self.tmp, "backups")
        marker = os.path.join(self.tmp, "script.txt")
        today = datetime.datetime.now(datetime.timezone.utc).strftime("%Y.%m.%d")
        old_days = ["2020.01.01", "2020.01.02", "2020.01.03"]
        for day in old_days:
            write_text(os.path.join(backups, day, "10.00.00", "game.db"), "old")
        write_text(os.path.join(backups, "notes", "readme.txt"), "no database here")
        script = os.path.join(self.tmp, "after-stop.bat")
        # The marker appears complete, by a rename at the end.
        partial = to_windows_path(marker + ".part")
        write_text(script, "@ECHO OFF\r\n"
                           f'ECHO ran %1> "{partial}"\r\n'
                           f'IF EXIST "{to_windows_path(os.path.join(backups, today))}" '
                           f'ECHO backup present>> "{partial}"\r\n'
                           f'MOVE "{partial}" "{to_windows_path(marker)}" >NUL\r\n')
        inst = self.installation(True, AutoUpdateStrategy=0, ScriptExecute=3,
                                 ScriptPath=ini_path(script) + " stopped", BackupEnabled="True",
                                 BackupPath=ini_path(backups), BackupTrimmingEnabled="True",
                                 BackupTrimmingLimit=2)
        window = self.open_window(inst)
        self.press(window, START_STOP)
        self.wait_running(inst, 1)
        inst.control("save")
        wait_until(lambda: os.path.exists(os.path.join(inst.saved, "game_1.db")), 10, what="a second save")

        self.press(window, START_STOP)
        wait_until(lambda: os.path.exists(marker), 30, interval=0.5, what="the after-stop script")
        self.wait_log(inst, STOPPED_LINE)
        logs = read_logs(inst.base)
        self.assertIn("LogExit: Close requested, saving the world", inst.server_log())
        order = [logs.index(s) for s in ("Shutting down the game server", STOPPED_LINE,
                                         "Starting the backup to folder", "Backup done")]
        self.assertEqual(order, sorted(order), logs)
        self.assertEqual([l.strip() for l in read_text(marker).splitlines()], ["ran stopped", "backup present"],
                         "the script runs after the backup, with its parameters")

        # The backup: the database (not its numbered copies), the server log and the INI files.
        [folder] = glob.glob(os.path.join(backups, today, "*"))
        self.assertEqual(sorted(os.listdir(folder)),
                         ["Engine.ini", "Game.ini", "ServerSettings.ini", "TarvokSandbox.log", "game.db"])
        with open(os.path.join(folder, "game.db"), "rb") as a, open(os.path.join(inst.saved, "game.db"), "rb") as b:
            self.assertEqual(a.read(), b.read())

        # Two days are kept: today's and the newest old one; a folder without a database is no
        # backup day and stays.
        self.assertEqual(sorted(os.listdir(backups)), sorted(["2020.01.03", "notes", today]))
        self.assertEqual(logs.count("Deleting old backup"), 2)

        # Stopped by hand: it stays stopped.
        time.sleep(3)
        self.assertEqual(read_logs(inst.base).count(LAUNCH_LINE), 1)
        self.assertTrue(control_state(window, START_STOP)[2])

    def test_crash_is_followed_by_exactly_one_automatic_start(self):
        inst = self.installation(True, AutoUpdateStrategy=0, StartIfNotRunningEnabled="True")
        window = self.open_window(inst)
        # Auto-start: the installed server is started without a click.
        self.wait_running(inst, 1)
        first = inst.server_pids()
        self.wait_log(inst, "auto-start is enabled, the server was not manually stopped")

        inst.control("crash")
        self.wait_log(inst, STOPPED_LINE, timeout=20)
        self.wait_running(inst, 2)
        self.assertNotEqual(inst.server_pids(), first)
        time.sleep(5)  # longer than the launch's grace period and a few ticks
        logs = read_logs(inst.base)
        self.assertEqual(logs.count(LAUNCH_LINE), 2, logs)
        self.assertEqual(inst.server_starts(), 2)
        self.assertEqual(len(inst.server_pids()), 1)
        self.assertEqual(inst.steamcmd_calls(), [], "no update run with updates switched off")

        # A stop by hand is not undone by the auto-start.
        self.press(window, START_STOP)
        wait_until(lambda: not inst.server_pids(), 20, interval=0.5, what="the server gone")
        time.sleep(5)
        logs = read_logs(inst.base)
        self.assertEqual(logs.count(LAUNCH_LINE), 2, logs)
        self.assertEqual(inst.server_pids(), [])

    def test_server_crashing_at_every_start_is_launched_three_times_then_paused(self):
        inst = self.installation(True, AutoUpdateStrategy=0, StartIfNotRunningEnabled="True")
        sim_settings = os.path.join(os.path.dirname(inst.image), "SimServer.ini")
        write_text(sim_settings, "[SimServer]\r\nCrashAfterMs=2500\r\n")
        window = self.open_window(inst)
        pause = "Automatic start paused: the server crashed 3 times within 2 minutes of starting"
        self.wait_log(inst, pause, timeout=120)
        wait_until(lambda: status_line_starts(window, pause), 20, interval=0.5, what="the pause in the status line")
        time.sleep(8)  # the pause holds: nothing is launched again
        logs = read_logs(inst.base)
        self.assertEqual(logs.count(LAUNCH_LINE), 3, logs)
        self.assertEqual(logs.count(pause), 1, logs)
        self.assertEqual(inst.server_pids(), [])

        # The operator starts it: automatic starts resume, and this server stays up.
        os.remove(sim_settings)
        seen = logs.count(RUNNING_LINE)
        self.press(window, START_STOP)
        self.wait_running(inst, 4, seen=seen + 1)
        self.wait_log(inst, "Automatic start resumes: the server was started by the operator")

    def test_restart_without_updates_skips_steamcmd_once_installed(self):
        inst = self.installation(False, AutoUpdateStrategy=0)
        window = self.open_window(inst)
        # Nothing installed: SteamCMD runs even with updates switched off.
        self.press(window, START_STOP)
        self.wait_running(inst, 1, timeout=90)
        self.assertEqual(len(inst.steamcmd_calls()), 1)
        first = inst.server_pids()

        self.press(window, RESTART)
        box = message_box(timeout=20)
        self.assertEqual(message_box_text(box[0]), "Are you sure you want to restart the Server?")
        answer_message_box(box[0], IDYES)
        self.wait_log(inst, "Restarting the game server")
        self.wait_running(inst, 2)
        self.assertNotEqual(inst.server_pids(), first)
        self.assertIn("LogExit: Close requested", read_text(sorted(
            glob.glob(os.path.join(inst.saved, "Logs", "TarvokSandbox-backup-*.log")))[0]))
        logs = read_logs(inst.base)
        self.assertEqual(len(inst.steamcmd_calls()), 1)
        self.assertEqual(logs.count("Starting SteamCMD with"), 1, logs)
        self.assertEqual(inst.server_starts(), 2)

    def test_mod_list_entry_that_is_no_mod_stops_the_start(self):
        inst = self.installation(True, AutoUpdateStrategy=0, ModList=f"{MOD_ID},not a mod")
        window = self.open_window(inst)
        self.press(window, START_STOP)
        box = message_box(timeout=20)
        self.assertEqual(message_box_text(box[0]).replace("\r", ""),
                         "Found some issues while generating the list of mods:\n The entry 'not a mod' is "
                         "neither a mod id or valid path to a pak file")
        answer_message_box(box[0], IDOK)
        wait_until(lambda: control_state(window, START_STOP)[2], 10, interval=0.3,
                   what="the start button enabled again")
        time.sleep(3)
        self.assertNotIn(LAUNCH_LINE, read_logs(inst.base))
        self.assertEqual(inst.server_pids(), [])
        self.assertEqual(inst.server_starts(), 0)
        self.assertEqual(probe("msgbox", 0, 500)[0], 1, "no second question")


if __name__ == "__main__":
    unittest.main()
