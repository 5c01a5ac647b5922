"""Settings: the INI files of an installation show in the window, edits made on disk are
imported by the next refresh, and a branch switch in the root Hostwarden.ini changes the
installation and the title."""

import os
import unittest

from harness import (ScenarioTest, main_window, wait_control_text, wait_log, wait_until,
                     window_text)

CONFIG = os.path.join("TarvokSandbox", "Saved", "Config", "WindowsServer")
SERVER_NAME, GAME_PORT, RAW_PORT, MAX_PLAYERS, RCON_PORT, MULTIHOME_IP = 1012, 1016, 1017, 1039, 1041, 1010
REFRESH = 12  # two refresh periods of 5 s and some slack


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="\r\n") as f:
        f.write(text)


def touch_later(path, seconds):
    """Moves the file's write time on, so that an edit within the same clock tick still counts."""
    st = os.stat(path)
    os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns + seconds * 1_000_000_000))


class SettingsTest(ScenarioTest):

    def config(self, base, name, beta=False):
        folder = "TarvokVeylDedicatedServer" + ("_PUBLICBETA" if beta else "")
        return os.path.join(base, folder, CONFIG, name)

    def test_loaded_values_outside_edits_and_branch_switch(self):
        base = self.base_folder()
        engine = self.config(base, "Engine.ini")
        write(engine, "[URL]\nPort=7800\n[OnlineSubsystem]\nServerName=Scenario Server\n"
                      "HostwardenMultihomeIP=not an address\n")
        write(self.config(base, "Game.ini"), "[/Script/Engine.GameSession]\nMaxPlayers=0\n"
                                             "[RconPlugin]\nRconPort=27099\n")
        write(self.config(base, "Engine.ini", beta=True), "[OnlineSubsystem]\nServerName=Beta Server\n")

        self.start_hostwarden(base)
        window = main_window()
        hwnd = window[0]
        texts = wait_control_text(hwnd, SERVER_NAME, "Scenario Server", REFRESH)
        self.assertEqual(texts[GAME_PORT], "7800")
        self.assertEqual(texts[RAW_PORT], "7801")
        self.assertEqual(texts[MAX_PLAYERS], "0")  # shown as written; the record holds 1
        self.assertEqual(texts[RCON_PORT], "27099")
        self.assertEqual(texts[MULTIHOME_IP], "")
        wait_log(base, "IMPORTANT: Hostwarden - Reloaded engine.ini file")
        self.assertTrue(window_text(hwnd).endswith(" - Live"))

        # An edit made on disk shows within one refresh.
        write(engine, "[URL]\nPort=7900\n[OnlineSubsystem]\nServerName=Renamed on disk\n")
        touch_later(engine, 2)
        texts = wait_control_text(hwnd, SERVER_NAME, "Renamed on disk", REFRESH)
        self.assertEqual(texts[GAME_PORT], "7900")
        self.assertEqual(texts[RAW_PORT], "7901")

        # Switching the branch in the root file: the title and the other installation's files.
        write(os.path.join(base, "Hostwarden.ini"), "[SteamBranchSettings]\nUsePublicBetaBranch=True\n")
        wait_until(lambda: window_text(hwnd).endswith(" - Public Beta"), REFRESH, interval=0.3,
                   what="the Public Beta title")
        wait_control_text(hwnd, SERVER_NAME, "Beta Server", REFRESH)
        wait_log(base, "IMPORTANT: Hostwarden - Reloaded Hostwarden.ini file (root folder)")


if __name__ == "__main__":
    unittest.main()
