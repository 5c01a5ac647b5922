"""Saving through the real window: values typed into the window are written by "Save Changes" into
the INI files with their keys and encodings and come back after a restart of the program; a start
with unsaved changes asks first (Yes saves and starts, No starts without saving, Cancel does
nothing); the Preferences menu switches to the Public Beta installation and back.

With HW_SAVE_SCREENSHOT set to a file name, the first test also keeps a screenshot of the window
after its save (see Tools/Hostwarden/MainWindow/screenshots/README.md)."""

import os
import shutil
import subprocess
import unittest

from harness import (BUILD_DIR, HOSTWARDEN, ScenarioTest, answer_message_box, main_window, message_box,
                     message_box_text, probe, read_logs, to_windows_path, wait_control_text, wait_log, wait_until,
                     window_text)

GAME_FOLDER = "TarvokVeylDedicatedServer"
CONFIG = os.path.join("TarvokSandbox", "Saved", "Config", "WindowsServer")
SERVER_NAME, GAME_PORT, RAW_PORT, RESTART_TIME = 1012, 1016, 1017, 1056
SAVE, START_STOP = 1008, 1006
USE_PUBLIC_BETA = 40008
IDCANCEL, IDYES, IDNO = 2, 6, 7
QUESTION = ("You have unsaved changes, starting the server without saving them will reset the values.\r\n\r\n"
            "Do you want to save your changes before starting the server?")
TWO_INSTALLATIONS = ("Warning: 'Live' and 'Public Beta' are two separate installations of the game server with "
                     "completely independent parameters.\r\n\r\n")


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="\r\n") as f:
        f.write(text)


def enabled(hwnd, control_id):
    for line in probe("controls", hwnd)[1].splitlines():
        if line.startswith(f"{control_id} "):
            return line.endswith(" 1")
    raise AssertionError(f"no control {control_id}")


def message_text(text):
    """A message box's text with plain line feeds (the probe's console output adds a carriage return
    to each line end the box keeps)."""
    return text.replace("\r", "")


class SavingTest(ScenarioTest):

    def config(self, base, name, beta=False):
        return os.path.join(base, GAME_FOLDER + ("_PUBLICBETA" if beta else ""), CONFIG, name)

    def close_hostwarden(self, hwnd, program):
        probe("close", hwnd)
        box = message_box(timeout=20)
        answer_message_box(box[0], IDYES)
        self.assertIsNotNone(program.wait(30), "Hostwarden did not end")

    def test_typed_values_are_saved_and_come_back(self):
        base = self.base_folder()
        program = self.start_hostwarden(base)
        hwnd = main_window()[0]
        wait_until(lambda: enabled(hwnd, SAVE), 12, interval=0.3,
                   what="Save Changes enabled (a fresh window's times differ from the record)")

        self.assertEqual(probe("settext", hwnd, SERVER_NAME, "Saved Scenario Server")[0], 0)
        self.assertEqual(probe("settext", hwnd, GAME_PORT, "7810")[0], 0)
        # (the picker's change reaches the window when it reads its controls: at the save at the latest)
        self.assertEqual(probe("settime", hwnd, RESTART_TIME, "04:30:00")[1], "04:30:00")
        wait_control_text(hwnd, RAW_PORT, "7811")  # the raw port follows the game port as it is typed
        probe("click", hwnd, SAVE)

        engine = self.config(base, "Engine.ini")
        # The save writes the files one after the other: all of them before any is read.
        written = [engine, self.config(base, "ServerSettings.ini"), self.config(base, "Game.ini")]
        wait_until(lambda: all(os.path.exists(p) for p in written), 10, what="the settings files written")
        self.assertEqual(read_bytes(engine),
                         b"[OnlineSubsystem]\r\nServerName=Saved Scenario Server\r\nServerPassword=\r\n"
                         b"HostwardenMultihomeEnabled=False\r\nHostwardenMultihomeIP=\r\n\r\n"
                         b"[URL]\r\nPort=7810\r\n\r\n"
                         b"[OnlineSubsystemSteam]\r\nGameServerQueryPort=27015\r\n\r\n"
                         b"[/Script/OnlineSubsystemUtils.IpNetDriver]\r\nNetServerMaxTickRate=30\r\n\r\n")
        server_settings = read_bytes(self.config(base, "ServerSettings.ini"))
        for line in (b"HostwardenAutoRestartTime=102600", b"HostwardenAutoRestartMinimumUpTime=93600",
                     b"HostwardenAutoRestartWarningDelay1=87000", b"HostwardenAutoUpdateStrategy=1",
                     b"HostwardenSteamCMDDisabled=False", b"HostwardenAutoRestartWarningMessage1=\"\""):
            self.assertIn(line + b"\r\n", server_settings)
        self.assertEqual(read_bytes(self.config(base, "Game.ini")),
                         b"[/Script/Engine.GameSession]\r\nMaxPlayers=40\r\n\r\n"
                         b"[RconPlugin]\r\nRconEnabled=False\r\nRconPort=25575\r\nRconPassword=\r\n"
                         b"RconMaxKarma=60\r\nRconMessageMethod=0\r\n\r\n")
        self.assertEqual(read_bytes(os.path.join(base, "Hostwarden.ini")),
                         b"[SteamBranchSettings]\r\nUsePublicBetaBranch=False\r\nUseLiveModsOnPublicBeta=False\r\n\r\n")
        wait_until(lambda: not enabled(hwnd, SAVE), 5, interval=0.3, what="Save Changes disabled after the save")
        wait_log(base, "IMPORTANT: Hostwarden - Saving ini files")

        shot = os.environ.get("HW_SAVE_SCREENSHOT")
        if shot:
            self.screenshot(window_text(hwnd), shot)

        # The program, started again, shows what was saved.
        self.close_hostwarden(hwnd, program)
        self.start_hostwarden(base)
        hwnd = main_window()[0]
        texts = wait_control_text(hwnd, SERVER_NAME, "Saved Scenario Server", 12)
        self.assertEqual(texts[GAME_PORT], "7810")
        self.assertEqual(texts[RAW_PORT], "7811")
        self.assertEqual(probe("gettime", hwnd, RESTART_TIME)[1], "04:30:00")
        wait_until(lambda: not enabled(hwnd, SAVE), 12, interval=0.3, what="nothing unsaved after the restart")

    def screenshot(self, title, path):
        window_id = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"],
                                   capture_output=True, text=True, timeout=10).stdout.split()
        self.assertTrue(window_id, "no window to capture")
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        subprocess.run(["import", "-window", window_id[0], path], check=True, timeout=30)

    def test_a_start_with_unsaved_changes_asks_first(self):
        base = self.base_folder()
        shutil.copytree(os.path.join(BUILD_DIR, "testing", "gameserver", "payload"), os.path.join(base, GAME_FOLDER))
        # Updates off: a start launches the installed server without SteamCMD.
        server_settings = self.config(base, "ServerSettings.ini")
        write(server_settings, "[ServerSettings]\nHostwardenAutoUpdateStrategy=0\n")
        stored = read_bytes(server_settings)
        engine = self.config(base, "Engine.ini")
        env = dict(os.environ, HW_SIM_READY_DELAY_MS="200", HW_SIM_CLOSE_DELAY_MS="200")
        self.start(HOSTWARDEN, "-basefolder", to_windows_path(base), env=env)
        hwnd = main_window()[0]
        wait_log(base, "Reloaded serversettings.ini file")
        probe("settext", hwnd, SERVER_NAME, "Asked Server")

        # Cancel: nothing happens.
        probe("click", hwnd, START_STOP)
        box = message_box(timeout=20)
        self.assertEqual(message_text(message_box_text(box[0])), message_text(QUESTION))
        answer_message_box(box[0], IDCANCEL)
        wait_log(base, f"was answered '{IDCANCEL}' by the user")
        self.assertNotIn("Starting the game server", read_logs(base))
        self.assertFalse(os.path.exists(engine))
        self.assertTrue(enabled(hwnd, SAVE))

        # No: the server starts, nothing is written.
        probe("click", hwnd, START_STOP)
        answer_message_box(message_box(timeout=20)[0], IDNO)
        wait_log(base, "Starting the game server")
        wait_log(base, "**** Server is running ****", timeout=60)
        self.assertFalse(os.path.exists(engine))
        self.assertEqual(read_bytes(server_settings), stored)
        self.assertTrue(enabled(hwnd, SAVE), "the edits stay unsaved")
        self.assertEqual(probe("text", hwnd, SERVER_NAME)[1], "Asked Server")

        # Stopped again; Yes: saved, then started.
        probe("click", hwnd, START_STOP)
        wait_log(base, "**** Server is stopped ****", timeout=60)
        wait_until(lambda: enabled(hwnd, START_STOP), 30, interval=0.3, what="the start button")
        probe("click", hwnd, START_STOP)
        box = message_box(timeout=20)
        self.assertEqual(message_text(message_box_text(box[0])), message_text(QUESTION))
        answer_message_box(box[0], IDYES)
        # The save writes the files one after the other: all of them before any is read.
        written = [engine, self.config(base, "ServerSettings.ini"), self.config(base, "Game.ini")]
        wait_until(lambda: all(os.path.exists(p) for p in written), 10, what="the settings files written")
        self.assertIn(b"ServerName=Asked Server\r\n", read_bytes(engine))
        self.assertIn(b"HostwardenAutoUpdateStrategy=0\r\n", read_bytes(server_settings))
        wait_until(lambda: read_logs(base).count("**** Server is running ****") >= 2, 60, interval=0.5,
                   what="the second start")
        wait_until(lambda: not enabled(hwnd, SAVE), 10, interval=0.3, what="nothing unsaved")

    def test_switch_to_public_beta_and_back(self):
        base = self.base_folder()
        write(self.config(base, "Engine.ini"), "[OnlineSubsystem]\nServerName=Live Server\n")
        write(self.config(base, "Engine.ini", beta=True), "[OnlineSubsystem]\nServerName=Beta Server\n")
        self.start_hostwarden(base)
        hwnd = main_window()[0]
        wait_control_text(hwnd, SERVER_NAME, "Live Server", 12)
        self.assertTrue(window_text(hwnd).endswith(" - Live"))

        probe("command", hwnd, USE_PUBLIC_BETA)
        box = message_box(timeout=20)
        self.assertEqual(message_text(message_box_text(box[0])),
                         message_text(TWO_INSTALLATIONS + "Please confirm that you want to switch from 'Live' to 'Public Beta'"))
        answer_message_box(box[0], IDNO)
        wait_log(base, f"was answered '{IDNO}' by the user")
        self.assertTrue(window_text(hwnd).endswith(" - Live"))
        self.assertFalse(os.path.exists(os.path.join(base, "Hostwarden.ini")))

        probe("command", hwnd, USE_PUBLIC_BETA)
        answer_message_box(message_box(timeout=20)[0], IDYES)
        wait_until(lambda: window_text(hwnd).endswith(" - Public Beta"), 12, interval=0.3, what="the Public Beta title")
        wait_control_text(hwnd, SERVER_NAME, "Beta Server", 12)
        self.assertIn(b"UsePublicBetaBranch=True\r\n", read_bytes(os.path.join(base, "Hostwarden.ini")))

        probe("command", hwnd, USE_PUBLIC_BETA)
        box = message_box(timeout=20)
        self.assertEqual(message_text(message_box_text(box[0])),
                         message_text(TWO_INSTALLATIONS + "Please confirm that you want to switch from 'Public Beta' to 'Live'"))
        answer_message_box(box[0], IDYES)
        wait_until(lambda: window_text(hwnd).endswith(" - Live"), 12, interval=0.3, what="the Live title")
        wait_control_text(hwnd, SERVER_NAME, "Live Server", 12)
        self.assertIn(b"UsePublicBetaBranch=False\r\n", read_bytes(os.path.join(base, "Hostwarden.ini")))


if __name__ == "__main__":
    unittest.main()
