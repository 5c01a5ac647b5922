"""The rig of the restart scenarios: a base folder with the simulated SteamCMD beside the program,
the Discord sink, the installation's settings, and the checks of a completed restart (stop,
backup, update run, new process, ready notice, in this order)."""


import glob
import json
import os
import re
import shutil
import subprocess
import sys
import time
import urllib.request

from harness import (BUILD_DIR, HOSTWARDEN, ScenarioTest, main_window, probe, read_logs,  # noqa: F401
                     to_windows_path, wait_log, wait_until)

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "testing", "gameserver", "tests"))
import simlib  # noqa: E402

SERVICES = os.path.join(HERE, "..", "..", "testing", "services", "hw_services.py")
GAME_FOLDER = "TarvokVeylDedicatedServer"
SAVED = os.path.join("TarvokSandbox", "Saved")
CONFIG = os.path.join(SAVED, "Config", "WindowsServer")
START_STOP, DELAYED_RESTART = 1006, 1092
SERVER_NAME = "Sched Server"
RCON_PASSWORD = "warden pass"
HOOK = "/api/webhooks/4242/tok-sched"
DAY = 86400  # durations are stored as a day plus the time of day, as the window saves them
READY_BODY = re.compile(r'\{"content":"Server Sched Server is Ready: steam://connect/[^"]*:27015"\}')
RESTART_LINE = "Starting the server auto-restart procedure..."


def steamcmd_bin():
    return os.path.join(BUILD_DIR, "testing", "steamcmd", "bin")


def write_ini(path, sections):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="\r\n") as f:
        for section, keys in sections.items():
            f.write(section + "\n" + "".join(f"{k}={v}\n" for k, v in keys.items()) + "\n")


def local_seconds_of_day(unix_time):
    """The time of day on the local clock. Wine takes its zone from the host (here Etc/UTC)."""
    t = time.localtime(unix_time)
    return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec


# A processor mask with every bit set: every processor a machine has.
ALL_PROCESSORS = str(2 ** 64 - 1)


class RestartRig(ScenarioTest):
    """A restart scenario's base folder, services and checks (no tests of its own)."""

    def setUp(self):
        super().setUp()
        for path in (os.path.join(steamcmd_bin(), "steamcmd.exe"), os.path.join(steamcmd_bin(), "simpayload")):
            if not os.path.exists(path):
                self.fail(f"{path} is missing: build hw_steamcmd and hw_steamcmd_payload first")
        self.start_sink()
        self.base = self.base_folder()
        self.server = os.path.join(self.base, GAME_FOLDER)
        self.rcon_port = simlib.free_port()
        for name in os.listdir(steamcmd_bin()):
            source = os.path.join(steamcmd_bin(), name)
            if os.path.isdir(source):
                shutil.copytree(source, os.path.join(self.base, name))
            else:
                shutil.copy2(source, self.base)

    def start_sink(self):
        port_file = os.path.join(self.tmp, "discord-port")
        self.sink = subprocess.Popen([sys.executable, SERVICES, "discord", "--port", "0", "--port-file", port_file,
                                      "--max-seconds", "900"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        self.addCleanup(self.stop_sink)

        def read_port():
            if not os.path.exists(port_file):
                return None
            with open(port_file) as f:
                return f.read().strip()
        self.sink_url = f"http://127.0.0.1:{int(wait_until(read_port, 15, what='the Discord sink'))}"

    def stop_sink(self):
        self.sink.terminate()
        self.sink.wait(timeout=10)

    def posts(self):
        with urllib.request.urlopen(self.sink_url + "/_records", timeout=10) as resp:
            return [r for r in json.loads(resp.read().decode()) if r["method"] == "POST"]

    def wait_posts(self, count, timeout):
        deadline = time.monotonic() + timeout
        while True:
            posts = self.posts()
            if len(posts) >= count:
                return posts
            if time.monotonic() > deadline:
                self.fail(f"timed out after {timeout:.0f}s waiting for {count} posts at the Discord sink; it has "
                          f"{[p['body'] for p in posts]}; Hostwarden's log ends:\n{read_logs(self.base)[-4000:]}")
            time.sleep(0.5)

    def posts_summary(self):
        return [p["body"] for p in self.posts()]

    def write_settings(self, restart_daily, restart_time, warnings, **extra):
        """The installation's settings: RCON and Discord on, one restart a day at `restart_time`
        (local seconds of day), no minimum uptime, backups and an update run on every start."""
        config = os.path.join(self.server, CONFIG)
        write_ini(os.path.join(config, "Engine.ini"), {"[OnlineSubsystem]": {"ServerName": SERVER_NAME}})
        write_ini(os.path.join(config, "Game.ini"), {
            "[/Script/Engine.GameSession]": {"MaxPlayers": "10"},
            "[RconPlugin]": {"RconEnabled": "True", "RconPort": str(self.rcon_port), "RconPassword": RCON_PASSWORD}})
        server = {
            "HostwardenAutoRestartEnabled": "True" if restart_daily else "False",
            "HostwardenAutoRestartTime": str(DAY + restart_time),
            "HostwardenAutoRestartMinimumUpTime": str(DAY),
            "HostwardenAutoRestartPerDay": "1",
            "HostwardenBackupEnabled": "True",
            # Backslashes are escapes in these files: paths are kept with forward slashes.
            "HostwardenBackupPath": to_windows_path(self.backups()).replace("\\", "/"),
            "HostwardenAutoUpdateStrategy": "1",
            "HostwardenDiscordEnabled": "True",
            "HostwardenDiscordWebHooks": f'"{self.sink_url}{HOOK}"',
            # Every processor the machine has: a server launched on all of them (whose mask the
            # window takes over) then matches the saved choice on any machine, as it does the
            # default (processors 0 to 7) only on a machine with eight or fewer.
            "HostwardenServerAffinityMask": ALL_PROCESSORS,
        }
        for i, (delay, text) in enumerate(warnings, 1):
            server[f"HostwardenAutoRestartWarningDelay{i}"] = str(DAY + delay)
            server[f"HostwardenAutoRestartWarningMessage{i}"] = f'"{text}"'
        server.update(extra)
        write_ini(os.path.join(config, "ServerSettings.ini"), {"[ServerSettings]": server})

    def backups(self):
        return os.path.join(self.tmp, "backups")

    # The simulated server and its files.

    def server_log(self):
        return self.read(os.path.join(self.server, SAVED, "Logs", "TarvokSandbox.log"))

    def earlier_server_logs(self):
        """The logs of earlier server runs, which the server renames when it starts again."""
        return "".join(self.read(p) for p in sorted(glob.glob(os.path.join(self.server, SAVED, "Logs",
                                                                          "TarvokSandbox-backup-*.log"))))

    def steamcmd_calls(self):
        return self.read(os.path.join(self.base, "steamcmd_calls.log")).splitlines()

    @staticmethod
    def read(path):
        try:
            with open(path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    def control(self, line):
        with open(os.path.join(self.server, SAVED, "SimControl.txt"), "a") as f:
            f.write(line + "\n")

    def start_and_wait_ready(self):
        """Starts Hostwarden, clicks Start, waits for the installed server to run and be ready, and
        lets a player join. Returns the main window."""
        # Ready a few seconds after its start, as a real server is (and only after Hostwarden's
        # once-a-second poll has seen the new process).
        env = dict(os.environ, HW_SIM_READY_DELAY_MS="3000", HW_SIM_CLOSE_DELAY_MS="300")
        self.start(HOSTWARDEN, "-basefolder", to_windows_path(self.base), env=env)
        window = main_window(timeout=30)[0]
        probe("command", window, START_STOP)
        wait_log(self.base, "**** Server is running ****", timeout=90)
        wait_until(lambda: "(Engine Initialization)" in self.server_log(), 30, what="the server being ready")
        self.assertEqual(len(self.steamcmd_calls()), 1, "the first start installs the server")
        self.control("join Mira")
        wait_log(self.base, "Join succeeded: Mira", timeout=15)
        self.wait_posts(1, 20)
        return window

    def check_warnings_broadcast(self, rcon_text, expected):
        """The RCON broadcasts of the server's run before the restart: exactly these, in order."""
        received = re.findall(r"LogRcon: Received Rcon: (.*?)\r\n", rcon_text)
        self.assertEqual(received, ["broadcast " + t for t in expected])

    def check_restart_completed(self, restarts_before, first_line=RESTART_LINE):
        """After the restart was triggered: the stop, the backup, the update run, the new process
        and its ready notice."""
        wait_log(self.base, "**** Server process ID has changed from", timeout=60)
        wait_until(lambda: "(Engine Initialization)" in self.server_log(), 30, what="the new server being ready")
        old = self.earlier_server_logs()
        self.assertIn("LogExit: Close requested, saving the world", old)
        self.assertIn("LogExit: Exiting.", old)

        logs = read_logs(self.base)
        order = [first_line, "Shutting down the game server", "**** Server is stopped ****",
                 "Starting the backup to folder", "Backup done", "Starting SteamCMD with",
                 "**** Server process ID has changed from"]
        after = logs[logs.find(first_line):]
        positions = [after.find(line) for line in order]
        self.assertNotIn(-1, positions, f"missing one of {order} after the restart line:\n{after[:6000]}")
        self.assertEqual(positions, sorted(positions), f"out of order: {order}:\n{after[:6000]}")

        # One backup: the saved world, the settings and the stopped run's log, in a folder per day and time.
        [backup] = glob.glob(os.path.join(self.backups(), "*", "*"))
        self.assertLessEqual({"game.db", "TarvokSandbox.log", "Game.ini", "Engine.ini", "ServerSettings.ini"},
                             set(os.listdir(backup)))
        self.assertIn("LogExit: Close requested", self.read(os.path.join(backup, "TarvokSandbox.log")))

        calls = self.steamcmd_calls()
        self.assertEqual(len(calls), 2, calls)
        self.assertEqual(calls[0], calls[1], "the update run gives SteamCMD the same commands as the install")

        # The new server's ready notice, once.
        posts = self.wait_posts(restarts_before + 1, 30)
        self.assertRegex(posts[-1]["body"], READY_BODY)
        self.assertEqual(posts[-1]["path"], HOOK)
        return posts
