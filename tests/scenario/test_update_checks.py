"""Update checks end to end: hostwarden.exe with "Check for Updates and Restart" and a background
check every few seconds, against the simulated SteamCMD (app information, manifests, its cache
file) and the Steam Community stand-in (change-log pages). One program run goes through the
cases in turn: nothing newer (twice), a change-log page that fails over both schemes, the check
button's report while the window keeps answering, a mod whose change log is newer than its
download, and a newer server build published while the server runs. Every wait is bounded."""

import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

from harness import (UIPROBE, answer_message_box, message_box_text, parse_window_line, probe, read_logs, wait_log,
                     wait_until)
from restart_rig import DAY, SERVICES, RestartRig, local_seconds_of_day, write_ini

SERVER_APP = 3418280
SERVER_NAME_STEAM = "Tarvok Veyl Dedicated Server"
WORKSHOP_APP = 3418270
GOOD_MOD, BROKEN_MOD = 2900000101, 2900000202
GOOD_TITLE = "Roads & Rails"
CHECK_BUTTON = 1080
WARNINGS = [(4, "Update restart in 4 seconds"), (3, "Update restart in 3 seconds"), (2, "Update restart in 2 seconds")]
NOTHING = "- Did not find anything to update"
PERIOD_PICKER = 1094
SHORT_PERIOD = "Setting the background mod check to every 0 minutes"


class UpdateChecksTest(RestartRig):

    def setUp(self):
        super().setUp()
        self.start_community()
        self.write_catalogue(build=1000)
        self.community_item(GOOD_MOD, {"title": GOOD_TITLE, "updates": ["12 Jan, 2021 @ 3:45pm"]})
        self.community_item(BROKEN_MOD, {"title": "Never loads", "fail": "close"})
        write_ini(os.path.join(self.base, "Hostwarden.ini"), {"[Options]": {
            "ShortestBackgroundCheckSeconds": "5", "SteamCommunityHost": f"127.0.0.1:{self.community_port}"}})
        # The daily restart hours away: the background check runs only while the longest warning
        # fits before it.
        self.write_settings(True, local_seconds_of_day(time.time() + 6 * 3600), WARNINGS,
                            HostwardenAutoUpdateStrategy="2", HostwardenBackgroundCheckDelay=str(DAY + 5),
                            HostwardenBackupEnabled="False", HostwardenModList=f"{GOOD_MOD},{BROKEN_MOD}")

    # ---- The stand-ins ----

    def start_community(self):
        port_file = os.path.join(self.tmp, "community-port")
        self.community = subprocess.Popen([sys.executable, SERVICES, "community", "--port", "0", "--port-file",
                                           port_file, "--max-seconds", "900"],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                          stdin=subprocess.DEVNULL)
        self.addCleanup(lambda: (self.community.terminate(), self.community.wait(timeout=10)))
        self.community_port = int(wait_until(lambda: self.read(port_file).strip(), 15, what="the community stand-in"))

    def community_item(self, item_id, item):
        request = urllib.request.Request(f"http://127.0.0.1:{self.community_port}/_control/items/{item_id}",
                                         data=json.dumps(item).encode(), method="PUT",
                                         headers={"Content-Type": "application/json"})
        urllib.request.urlopen(request, timeout=10).close()

    def write_catalogue(self, build, mod_version=1):
        sections = {f"[app {SERVER_APP}]": {"buildid": str(build), "timeupdated": str(1700000000 + build)}}
        for item in (GOOD_MOD, BROKEN_MOD):
            sections[f"[item {item}]"] = {"app": str(WORKSHOP_APP), "title": f"Mod {item}",
                                          "version": str(mod_version if item == GOOD_MOD else 1),
                                          "timeupdated": "1700000500"}
        write_ini(os.path.join(self.base, "steamcmd_catalogue.ini"), sections)

    # ---- What the program did ----

    def steamcmd_calls(self):
        """The update runs (the app-information runs of the checks are not)."""
        return [c for c in super().steamcmd_calls() if "+app_info_print" not in c]

    def hidden_runs(self):
        return [c for c in super().steamcmd_calls() if "+app_info_print" in c]

    def workshop_manifest(self):
        return os.path.join(self.server, "steamapps", "workshop", f"appworkshop_{WORKSHOP_APP}.acf")

    def touched(self, item):
        m = re.search(r'"%d"\s*\{[^}]*?"timetouched"\s+"(\d+)"' % item, self.read(self.workshop_manifest()))
        return int(m.group(1)) if m else None

    def installed_build(self):
        m = re.search(r'"buildid"\s+"(\d+)"', self.read(os.path.join(self.server, "steamapps",
                                                                     f"appmanifest_{SERVER_APP}.acf")))
        return int(m.group(1)) if m else None

    def button_enabled(self, control_id):
        for line in probe("controls", self.window)[1].splitlines():
            m = re.match(r'(-?\d+) (\S+) "(.*)" (\d) (\d)$', line)
            if m and int(m.group(1)) == control_id:
                return m.group(5) == "1"
        return False

    def wait_cache_back(self):
        cache = os.path.join(self.base, "appcache", "appinfo.vdf")
        wait_until(lambda: os.path.exists(cache) and not os.path.exists(cache + ".swapped_out"), 15,
                   what="the app-information cache back in place")

    def checks_ended(self):
        logs = read_logs(self.base)
        return logs.count(NOTHING) + logs.count("Found some elements to update: ")

    def wait_checks_ended(self, count, timeout=40):
        wait_until(lambda: self.checks_ended() >= count, timeout, interval=0.5, what=f"{count} update checks")

    def ping(self, seconds):
        """uiprobe sends the window a message every 50 ms for `seconds`; the slowest answer in ms."""
        with tempfile.TemporaryFile() as out:
            subprocess.run(["wine", UIPROBE, "ping", self.window, str(int(seconds * 1000)), "50"], stdout=out,
                           stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, timeout=seconds + 30)
            out.seek(0)
            figures = out.read().decode("utf-8", "replace")
        m = re.search(r"pings (\d+) slowest (\d+) late (\d+)", figures)
        self.assertIsNotNone(m, figures)
        self.assertGreater(int(m.group(1)), 10, figures)
        return int(m.group(2))

    def wait_update_restart(self, reason, restarts_before):
        """A finding's broadcast, the restart after the longest warning, the update run and the
        server back; returns when the new server is ready."""
        found_at = time.time()
        posts = self.wait_posts(restarts_before + 1, 30)
        self.assertEqual(posts[restarts_before]["body"], json.dumps({"content": reason}, separators=(",", ":")))
        calls = len(self.steamcmd_calls())
        changed = "**** Server process ID has changed from"
        relaunches = read_logs(self.base).count(changed)
        wait_until(lambda: read_logs(self.base).count(changed) > relaunches, 90, interval=0.5,
                   what="the server relaunched")
        self.assertGreaterEqual(time.time() - found_at, WARNINGS[0][0] + 10 - 2, "the restart waited for the warnings")
        wait_until(lambda: "(Engine Initialization)" in self.server_log(), 30, what="the new server being ready")
        self.assertEqual(len(self.steamcmd_calls()), calls + 1, "the restart ran SteamCMD")
        self.assertIn("broadcast " + reason, self.earlier_server_logs(), "RCON told the players why")

    # ---- The whole run ----

    def test_background_and_manual_checks(self):
        self.window = self.start_and_wait_ready()
        self.assertEqual(self.installed_build(), 1000)
        install_touch = self.touched(GOOD_MOD)
        self.assertIsNotNone(install_touch)

        # Nothing newer, in two periods: the good mod is older than its download, the broken
        # mod's page fails over HTTPS and HTTP.
        self.wait_checks_ended(2)
        logs = read_logs(self.base)
        self.assertNotIn("Found some elements to update", logs)
        self.assertIn(f"Starting to check if the server and mods ({GOOD_MOD},{BROKEN_MOD}) are up to date", logs)
        self.assertRegex(logs, r"DATAERROR: Hostwarden - Mod Check: Got error \d+ when loading workshop page for "
                               rf"item {BROKEN_MOD} using HTTPS, trying HTTP now")
        self.assertRegex(logs, rf"DATAERROR: Hostwarden - Mod Check: Also got error \d+ when loading workshop page "
                               rf"for item {BROKEN_MOD} using HTTP")
        self.assertNotRegex(logs, rf"Also got error \d+ when loading workshop page for item {GOOD_MOD}")
        self.assertEqual(len(self.posts()), 1, self.posts_summary())
        self.assertEqual(len(self.steamcmd_calls()), 1, "no update run")
        self.assertGreaterEqual(len(self.hidden_runs()), 2)
        self.assertEqual(self.hidden_runs()[0], f"+login anonymous  +app_info_update 1 +app_info_print {SERVER_APP} +quit")
        self.assertNotIn("Starting the server auto-restart procedure", logs)
        # Each hidden run puts SteamCMD's app-information cache back (a check may be under way now).
        self.wait_cache_back()

        # The check button: the report box once the check is done, the window answering all along.
        def find_box():
            code, out = probe("msgbox", 0, 200)
            return parse_window_line(out.splitlines()[0]) if code == 0 and out else None

        def manual_check():
            # The background checks paused (the period picker at an hour), so that no background
            # check refuses the press.
            probe("settime", self.window, PERIOD_PICKER, "01:00:00")
            wait_log(self.base, "Setting the background mod check to every 60 minutes", timeout=20)
            wait_until(lambda: self.button_enabled(CHECK_BUTTON), 60, what="the check button enabled")
            probe("command", self.window, CHECK_BUTTON)
            # The window answers while the check runs (SteamCMD takes over 2 s to start).
            slowest = self.ping(2)
            box = wait_until(find_box, 40, what="the report box")
            text = message_box_text(box[0]).replace("\r\n", "\n")  # the box shows line feeds as CR LF
            answer_message_box(box[0], 1)
            self.assertTrue(self.button_enabled(CHECK_BUTTON))
            periods = read_logs(self.base).count(SHORT_PERIOD)
            probe("settime", self.window, PERIOD_PICKER, "00:00:05")
            wait_until(lambda: read_logs(self.base).count(SHORT_PERIOD) > periods, 20, what="the short period back")
            return slowest, text
        slowest, report = manual_check()
        self.assertLess(slowest, 250, "the window kept answering while the check ran")
        self.assertRegex(report, r"^Bias: -?\d+ \nUTC  : \d{4}\.\d\d\.\d\d \d\d\.\d\d\.\d\d \| .*:-?\d+\n"
                                 r"Local: \d{4}\.\d\d\.\d\d \d\d\.\d\d\.\d\d \| .*:-?\d+\n")
        self.assertIn(f"\n#{SERVER_APP} ({SERVER_NAME_STEAM})\nInstall=", report)
        self.assertRegex(report, r"\(Build 1000\)\nSteam=\d{4}\.\d\d\.\d\d \d\d\.\d\d\.\d\d \(Build 1000\)")
        self.assertIn(f"\n#{GOOD_MOD} ({GOOD_TITLE})\nInstall=", report)
        self.assertIn(" Steam=2021.01.12 15.45.00", report)
        self.assertIn(f"\n#{BROKEN_MOD} () [FAIL]", report)

        # A mod's change log newer than its download: the restart downloads it again.
        self.write_catalogue(build=1000, mod_version=2)
        # As if the installed copy had been downloaded long ago.
        with open(self.workshop_manifest(), "r+b") as f:
            text = re.sub(r'("%d"\s*\{[^}]*?"timetouched"\s+")\d+"' % GOOD_MOD, r'\g<1>1600000000"', f.read().decode())
            f.seek(0), f.truncate(), f.write(text.encode())
        self.assertEqual(self.touched(GOOD_MOD), 1600000000)
        self.community_item(GOOD_MOD, {"title": GOOD_TITLE, "updates": [{"time": 1600003600,
                                                                         "format": "month_day_year"}]})
        wait_log(self.base, f"Found some elements to update: #{GOOD_MOD} ({GOOD_TITLE}): Auto Restart has been "
                            "started", timeout=20)
        self.wait_update_restart(f"Found things to update: #{GOOD_MOD} ({GOOD_TITLE})", 1)
        self.assertGreater(self.touched(GOOD_MOD), 1600003600)
        pak = os.path.join(self.server, "steamapps", "workshop", "content", str(WORKSHOP_APP), str(GOOD_MOD),
                           f"{GOOD_MOD}_P.pak")
        self.assertIn("version=2", self.read(pak)[:64])

        # A newer server build published while the server runs.
        self.write_catalogue(build=1001, mod_version=2)
        server_label = f"#{SERVER_APP} ({SERVER_NAME_STEAM})"
        wait_log(self.base, f"Found some elements to update: {server_label}: Auto Restart has been started", timeout=30)
        self.wait_update_restart(f"Found things to update: {server_label}", 6)
        self.assertEqual(self.installed_build(), 1001)
        self.wait_cache_back()

        # Up to date again: the next check finds nothing and nothing more happens.
        ended = self.checks_ended()
        self.wait_checks_ended(ended + 1)
        self.assertEqual(read_logs(self.base).count("Found some elements to update"), 2)
        # The ready notice, then for each finding its notice, three warnings and the ready notice.
        posts = wait_until(lambda: (lambda p: p if len(p) >= 11 else None)(self.posts()), 30,
                           what="the last ready notice at the Discord sink")
        self.assertEqual(len(posts), 11, self.posts_summary())


if __name__ == "__main__":
    unittest.main()
