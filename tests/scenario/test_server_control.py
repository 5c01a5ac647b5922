"""The game server process as Hostwarden watches it: a server started by hand is adopted, the
window's priority choice is applied to it, and a server running from another installation makes
Hostwarden refuse to start."""

import os
import shutil
import unittest

from harness import (BUILD_DIR, HOSTWARDEN, ScenarioTest, answer_message_box, main_window, message_box,
                     message_box_text, probe, read_logs, to_windows_path, wait_log, wait_until, windows)

GAME_FOLDER = "TarvokVeylDedicatedServer"
IMAGE = os.path.join("TarvokSandbox", "Binaries", "Win64", "TarvokSandboxServer-Win64-Shipping.exe")
PRIORITY, FIRST_PROCESSOR, SECOND_PROCESSOR = 1044, 1100, 1101
IDOK = 1


def payload():
    return os.path.join(BUILD_DIR, "testing", "gameserver", "payload")


def selection(hwnd, control_id):
    """The selected index and item text of a drop-down."""
    index, _, text = probe("selection", hwnd, control_id)[1].partition(" ")
    return int(index), text


def checked(hwnd, control_id):
    return probe("checked", hwnd, control_id)[1] == "1"


def priority(pid, new=None):
    return probe("priority", pid, *([new] if new else []))[1]


def affinity(pid, new=None):
    return probe("affinity", pid, *([new] if new else []))[1]


class ServerControlTest(ScenarioTest):

    def setUp(self):
        super().setUp()
        if not os.path.isdir(payload()):
            self.fail(f"{payload()} is missing: build hw_gameserver_payload first")
        self.env = dict(os.environ, HW_SIM_READY_DELAY_MS="200", HW_SIM_CLOSE_DELAY_MS="200")

    def install(self, base):
        folder = os.path.join(base, GAME_FOLDER)
        shutil.copytree(payload(), folder)
        return folder

    def start_server_by_hand(self, server_folder):
        """Starts the server image directly; returns its Windows process id."""
        self.start(os.path.join(server_folder, IMAGE), "/Game/Maps/TarvokSandbox/TarvokSandbox",
                   env=self.env)
        window = wait_until(lambda: next((w for w in windows() if w[3].startswith("TarvokSandbox Server")), None),
                            30, interval=0.3, what="the server's window")
        return window[1]

    def test_server_started_by_hand_is_adopted_and_steered(self):
        base = self.base_folder()
        server_pid = self.start_server_by_hand(self.install(base))
        self.assertEqual(affinity(server_pid, "1"), "1")
        self.assertEqual(priority(server_pid), "20")

        self.start_hostwarden(base)
        window = main_window(timeout=30)[0]
        wait_log(base, "**** Server is running ****")
        # Its priority is what the window shows; the saved processor choice (here the default,
        # every processor) is the window's last step at creation and moves the server onto it.
        wait_until(lambda: checked(window, FIRST_PROCESSOR) and checked(window, SECOND_PROCESSOR), 10,
                   what="processor boxes showing the saved choice")
        wait_until(lambda: affinity(server_pid) not in ("", "1"), 5, what="the server on the saved processors")
        wait_log(base, "IMPORTANT: Hostwarden - SetProcessAffinityMask: 1 -> ", timeout=5)
        mask = affinity(server_pid)
        self.assertEqual(selection(window, PRIORITY), (0, "Normal Priority"))

        # Choosing High applies it to the server within about a second, once.
        probe("select", window, PRIORITY, 2)
        wait_until(lambda: priority(server_pid) == "80", 3, what="the server at high priority")
        wait_log(base, "IMPORTANT: Hostwarden - SetPriorityClass: 20 -> 80", timeout=5)
        self.assertEqual(affinity(server_pid), mask, "the processors stay as they were set")

        # A change from outside is taken into the window and not undone.
        priority(server_pid, "8000")
        wait_until(lambda: selection(window, PRIORITY) == (1, "Above Normal Priority"), 5,
                   what="the drop-down following the outside change")
        self.assertEqual(priority(server_pid), "8000")
        logs = read_logs(base)
        self.assertEqual(logs.count("SetPriorityClass:"), 1, logs)

    def check_refusal(self, hostwarden, base, expected_folder, foreign):
        box = message_box(timeout=30)
        text = message_box_text(box[0])
        found = "Z:" + os.path.join(foreign, IMAGE).replace("/", "\\")
        self.assertEqual(
            text.replace("\r", ""),
            "A dedicated server is running from an unexpected location.\n\nExpected:\n"
            + expected_folder + "\\...\n\nBut found instead:\n" + found + "\n\n"
            "You cannot use the Hostwarden to manage a separate server installation.")
        answer_message_box(box[0], IDOK)
        self.assertEqual(hostwarden.wait(20), 1)
        self.assertIn("IMPORTANT: Win32 - [MessageBox] Message 'A dedicated server is running from an unexpected",
                      read_logs(base))

    def test_server_of_another_installation_is_refused(self):
        # The other installation lies anywhere: its server is found by the image's file name.
        base = self.base_folder("mine")
        self.install(base)
        foreign = self.install(self.base_folder("elsewhere"))
        self.start_server_by_hand(foreign)
        hostwarden = self.start_hostwarden(base)
        self.check_refusal(hostwarden, base, to_windows_path(os.path.join(base, GAME_FOLDER)), foreign)

    def test_relative_base_folder_is_taken_from_the_working_folder(self):
        # A relative base folder is made absolute once at start; a server below another folder
        # of the same name is still another installation's.
        cwd = self.base_folder("cwd")
        base = os.path.join(cwd, "Hostwarden")
        os.makedirs(base)
        self.install(base)
        foreign = self.install(os.path.join(self.base_folder("other"), "Hostwarden"))
        self.start_server_by_hand(foreign)
        hostwarden = self.start_hostwarden_relative(cwd)
        self.check_refusal(hostwarden, base, to_windows_path(os.path.join(base, GAME_FOLDER)), foreign)

    def start_hostwarden_relative(self, cwd):
        return self.start(HOSTWARDEN, "-basefolder", "Hostwarden", cwd=cwd)


if __name__ == "__main__":
    unittest.main()
