"""The window keeps answering while the slow parts of a restart take their time: a Discord web hook
that holds every post for 30 seconds, an RCON server that accepts and never answers, and a user
script that runs for a minute before the backup. Meanwhile another program sends the window a
message every 200 ms and times each answer; the restart still warns, stops, runs the script,
backs up, updates and launches, in this order."""

import json
import os
import subprocess
import tempfile
import time
import unittest
import urllib.request

from harness import (UIPROBE, answer_message_box, message_box, message_box_text, probe, read_logs, to_windows_path,
                     wait_log)
from restart_rig import RestartRig, local_seconds_of_day

RESTART_BUTTON = 1019
IDYES = 6
SCRIPT_SECONDS = 60
HANG_SECONDS = 30
RESTART_TEXT = "Manual Restart of the Game Server has been requested"


class Pinger:
    """uiprobe's ping verb in the background: a null message to the window every 200 ms."""

    def __init__(self, window, seconds):
        self.output = tempfile.TemporaryFile()
        self.errors = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(["wine", UIPROBE, "ping", window, str(int(seconds * 1000)), "200"],
                                     stdout=self.output, stderr=self.errors, stdin=subprocess.DEVNULL)

    def result(self, timeout):
        self.proc.wait(timeout=timeout)
        self.output.seek(0)
        words = self.output.read().decode().split()
        self.output.close()
        self.errors.seek(0)
        self.late = self.errors.read().decode("utf-8", "replace").strip()
        self.errors.close()
        # "pings <n> slowest <ms> late <n>"
        return {words[i]: int(words[i + 1]) for i in range(0, len(words) - 1, 2)}


class ResponsivenessTest(RestartRig):

    WARNINGS = [(600, "Ten minutes"), (300, "Five minutes"), (120, "Two minutes")]

    def set_hook_behaviour(self, behaviour):
        request = urllib.request.Request(self.sink_url + "/_control/behaviour", data=json.dumps(behaviour).encode(),
                                         method="POST", headers={"Content-Type": "application/json"})
        urllib.request.urlopen(request, timeout=10).read()

    def test_window_answers_while_notices_hang_and_the_script_runs(self):
        script = f'"{to_windows_path(UIPROBE)}" sleep {SCRIPT_SECONDS * 1000}'.replace("\\", "/")
        self.write_settings(False, local_seconds_of_day(time.time() + 6 * 3600), self.WARNINGS,
                            HostwardenScriptExecute="2", HostwardenScriptPath=script)
        window = self.start_and_wait_ready()

        # From now on the players' channels stall: the hook holds each post, RCON never answers.
        self.set_hook_behaviour({"kind": "hang", "hang_seconds": HANG_SECONDS})
        self.control("rcon-mode silent")
        time.sleep(1)  # the server reads its control file every 200 ms

        pinger = Pinger(window, 150)
        clicked = time.time()
        probe("click", window, RESTART_BUTTON)
        box = message_box(timeout=20)
        self.assertIn("Are you sure you want to restart the Server?", message_box_text(box[0]))
        answer_message_box(box[0], IDYES)

        # The stop waits for the announcement: RCON's time-outs and the hook's 30 seconds.
        wait_log(self.base, "Restarting the game server", timeout=90)
        self.assertGreaterEqual(time.time() - clicked, HANG_SECONDS - 2)
        wait_log(self.base, "**** Server is stopped ****", timeout=60)
        stopped = time.time()
        wait_log(self.base, "Starting the backup to folder", timeout=SCRIPT_SECONDS + 30)
        self.assertGreaterEqual(time.time() - stopped, SCRIPT_SECONDS - 5, "the backup waits for the script")

        self.set_hook_behaviour({"kind": "204"})
        self.control("rcon-mode normal")
        # Posts so far: the first ready notice and the held restart notice.
        self.check_restart_completed(restarts_before=2, first_line="Restarting the game server")

        logs = read_logs(self.base)
        told = logs.find(f"message '{RESTART_TEXT}'")
        self.assertNotEqual(told, -1, "the restart notice was sent to the hook")
        self.assertLess(told, logs.find("Restarting the game server"), "the players were told before the stop")

        figures = pinger.result(timeout=180)
        print(f"window answers during the restart: {figures}")
        self.assertGreater(figures.get("pings", 0), 300)
        # Each slow part blocks for 10 seconds or more: a window thread that waited for one of them
        # would miss its answers by seconds. Answers a few hundred milliseconds late come from a
        # busy machine (the pinger, Wine and the programs share its cores) and are reported only.
        self.assertLess(figures.get("slowest", 10_000), 2000, f"the window stopped answering: {figures} {pinger.late}")
        self.assertLessEqual(figures.get("late", -1), figures.get("pings", 0) // 50,
                             f"the window was often late to answer: {figures} {pinger.late}")


if __name__ == "__main__":
    unittest.main()
