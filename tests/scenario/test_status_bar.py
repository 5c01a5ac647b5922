"""The status bar of the real window, read from outside through uiprobe: the machine's load, the
system's uptime, the server's memory and the status line while the simulated server runs, the
alternate view (the server's uptime and its I/O counters) every eight seconds, the status line
that stays the same text from second to second, the hang part saying that Wine gives no I/O
counters, and the operating system's part once the server is gone.

With HW_STATUS_BAR_SCREENSHOTS set to a folder, the test also captures the window in both views
there (xdotool and ImageMagick's import, as scripts/screenshot.sh does)."""

import os
import re
import shutil
import subprocess
import time
import unittest

from harness import (BUILD_DIR, ScenarioTest, main_window, probe, simctl, wait_log, wait_until, windows)

GAME_FOLDER = "TarvokVeylDedicatedServer"
IMAGE = os.path.join("TarvokSandbox", "Binaries", "Win64", "TarvokSandboxServer-Win64-Shipping.exe")
STATUS_BAR = 1023
PART = re.compile(r'(\d+) (-?\d+) (0x[0-9a-f]+) "(.*)" "(.*)"$')


def status_bar(hwnd):
    """The parts as (right edge, icon handle, text, tooltip)."""
    code, out = probe("statusbar", hwnd, STATUS_BAR)
    if code != 0:
        raise AssertionError(f"uiprobe statusbar failed: {out!r}")
    lines = out.splitlines()
    count = int(lines[0].split()[1])
    parts = []
    for line in lines[1:]:
        m = PART.match(line)
        assert m, f"unexpected part line {line!r}"
        parts.append((int(m.group(2)), int(m.group(3), 16), m.group(4), m.group(5)))
    assert len(parts) == count, out
    return parts


def texts(parts):
    return [p[2] for p in parts]


def alternate(parts):
    return parts[1][2].startswith("Server Uptime: ")


class StatusBarTest(ScenarioTest):

    def setUp(self):
        super().setUp()
        self.payload = os.path.join(BUILD_DIR, "testing", "gameserver", "payload")
        if not os.path.isdir(self.payload):
            self.fail(f"{self.payload} is missing: build hw_gameserver_payload first")
        self.shots = os.environ.get("HW_STATUS_BAR_SCREENSHOTS")

    def screenshot(self, name):
        if not self.shots:
            return
        os.makedirs(self.shots, exist_ok=True)
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tarvok Veyl - Hostwarden"],
                               capture_output=True, text=True).stdout.split()
        self.assertTrue(found, "no window to capture")
        subprocess.run(["import", "-window", found[0], os.path.join(self.shots, name)], check=True)

    def test_parts_views_and_hang_part(self):
        base = self.base_folder()
        server_folder = os.path.join(base, GAME_FOLDER)
        shutil.copytree(self.payload, server_folder)
        env = dict(os.environ, HW_SIM_READY_DELAY_MS="200", HW_SIM_CLOSE_DELAY_MS="200")
        self.start(os.path.join(server_folder, IMAGE), "/Game/Maps/TarvokSandbox/TarvokSandbox", env=env)
        wait_until(lambda: any(w[3].startswith("TarvokSandbox Server") for w in windows()), 30, interval=0.3,
                   what="the server's window")
        self.start_hostwarden(base)
        window = main_window(timeout=30)[0]
        wait_log(base, "**** Server is running ****")

        # The first view of a running server: load, the system's uptime, the server's memory and
        # the status line, with the table's widths, icons and tooltips.
        parts = wait_until(lambda: (lambda p: p if len(p) == 4 and not alternate(p) else None)(status_bar(window)),
                           20, interval=0.3, what="the first view of a running server")
        self.assertEqual([p[0] for p in parts], [130, 430, 670, -1])
        load, uptime, memory, status = texts(parts)
        self.assertRegex(load, r"^System Load: \d{1,3}\.\d%$")
        self.assertRegex(uptime, r"^System Uptime: \d+ ")
        self.assertRegex(memory, r"^ Memory usage: \d+\.\d\d[KMG]?B \(Peak:\d+\.\d\d[KMG]?B\)$")
        self.assertTrue(status.startswith("Game server is running"), status)
        self.assertEqual([p[3] for p in parts],
                         ["Shows the global CPU usage of the system.", "Shows how long the system has been running",
                          "Shows how much memory is being used", "Information about the server status"])
        icons = [p[1] for p in parts]
        self.assertTrue(all(icons), f"every part has its icon: {icons}")
        self.assertEqual(icons[0], icons[2], "load and memory share the system monitor icon")
        self.assertEqual(len(set(icons)), 3, "load/memory, clock, information")
        self.screenshot("status-bar-running.png")

        # Every eighth second the view alternates: the server's uptime and its I/O counters.
        samples = []
        began = time.monotonic()
        while time.monotonic() - began < 26:
            samples.append((time.monotonic() - began, status_bar(window)))
            time.sleep(0.4)
        views = [alternate(p) for _, p in samples]
        changes = [samples[i][0] for i in range(1, len(samples)) if views[i] != views[i - 1]]
        self.assertGreaterEqual(len(changes), 2, f"views over 26 s: {views}")
        for first, second in zip(changes, changes[1:]):
            self.assertTrue(6 <= second - first <= 10, f"a view lasted {second - first:.1f} s: {changes}")
        for _, p in samples:
            self.assertEqual(len(p), 4)
            if alternate(p):
                self.assertRegex(p[1][2], r"^Server Uptime: ")
                self.assertRegex(p[3][2], r"^ \d+ reads \(\d+\.\d\d[KMGTP]?B\), \d+ writes \(\d+\.\d\d[KMGTP]?B\), "
                                          r"\d+ misc \(\d+\.\d\d[KMGTP]?B\)$")
                self.assertEqual(p[3][3], "Shows the server I/Od")
                self.assertEqual(p[1][3], "Shows how long the server has been running")
            else:
                # The same status line every second: it does not grow.
                self.assertEqual(p[3][2], status)
        if self.shots:
            wait_until(lambda: alternate(status_bar(window)), 10, interval=0.3, what="the alternate view")
            self.screenshot("status-bar-alternate.png")

        # Wine gives the server's I/O counters as zeros: after a minute the check says it cannot
        # work, once in the log and in the status line's hang part.
        wait_log(base, "Hang detection is unavailable for the server process", timeout=60)
        line = wait_until(lambda: next((p[3][2] for p in [status_bar(window)] if not alternate(p)), None), 12,
                          interval=0.5, what="the status line")
        self.assertEqual(line, status + " - Hang detection unavailable")

        # The server is gone: the operating system takes the memory's place.
        code, out = simctl("find", "Z:" + os.path.join(server_folder, IMAGE).replace("/", "\\"))
        self.assertEqual(code, 0, out)
        for pid in out.split():
            simctl("kill", pid)
        wait_log(base, "**** Server is stopped ****")
        parts = wait_until(lambda: (lambda p: p if p[2][2].startswith("Operating System: ") else None)(status_bar(window)),
                           10, interval=0.3, what="the operating system's part")
        self.assertEqual([p[0] for p in parts], [130, 430, 730, -1])
        self.assertRegex(parts[2][2], r"^Operating System: .*Windows.* \(Build \d+\)$")
        self.assertEqual(parts[2][3], "Shows the operating system version")
        # No process, no hang part.
        self.assertRegex(parts[3][2], r"^Server is not running( \([^)]+\))?$")
        self.screenshot("status-bar-stopped.png")


if __name__ == "__main__":
    unittest.main()
