"""Start-up, the log file, one instance per base folder, and closing the window."""

import os
import re
import unittest

from harness import (ScenarioTest, answer_message_box, log_files, main_window, message_box,
                     message_box_text, read_logs, wait_log, wait_until, windows)

LOG_NAME = re.compile(r"^Hostwarden\(1\.7\.3\)\.\d{4}\.\d{2}\.\d{2} \d{2}\.\d{2}\.\d{2}-\d{4}-pid\d+\.txt$")
LINE_PREFIX = re.compile(r"^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] \[TID:\d+\] ")
IDOK, IDYES, IDNO = 1, 6, 7


class StartupTest(ScenarioTest):

    def test_log_file_name_prefix_and_first_line(self):
        base = self.base_folder()
        p = self.start_hostwarden(base)
        wait_log(base, "IMPORTANT: Hostwarden - Hostwarden Started")
        [path] = log_files(base)
        self.assertRegex(os.path.basename(path), LOG_NAME)
        lines = [l for l in read_logs(base).split("\r\n") if l]
        for line in lines:
            self.assertRegex(line, LINE_PREFIX)
        self.assertTrue(any(l.endswith("IMPORTANT: Hostwarden - Using command line option: -basefolder "
                                       + "Z:" + base.replace("/", "\\") + "\\") for l in lines), lines)
        window = main_window()
        self.assertEqual(window[3], "Tarvok Veyl - Hostwarden 1.7.3 - Live")
        self.assertTrue(p.running())

    def test_second_copy_on_same_base_folder_refuses_and_first_keeps_running(self):
        base = self.base_folder()
        first = self.start_hostwarden(base)
        main_window()
        second = self.start_hostwarden(base)
        box = message_box()
        self.assertIn("There's already a Hostwarden running for this Game Server Installation location.",
                      message_box_text(box[0]))
        answer_message_box(box[0], IDOK)
        self.assertEqual(second.wait(20), 1)
        logs = read_logs(base)
        self.assertRegex(logs, r"CODEERROR: Hostwarden - Hostwarden-Z:_.*_base_ already exists "
                               r"\(another Hostwarden is already running for this installation\)")
        self.assertIn("was answered '1' by the user", logs)
        self.assertTrue(first.running())
        main_window()  # the first window is still there

    def test_copies_on_different_base_folders_run_side_by_side(self):
        a, b = self.base_folder("a"), self.base_folder("b")
        first = self.start_hostwarden(a)
        wait_log(a, "Hostwarden Started")
        second = self.start_hostwarden(b)
        wait_log(b, "Hostwarden Started")
        wait_until(lambda: len([w for w in windows() if w[3].startswith("Tarvok Veyl - Hostwarden")]) >= 2,
                   20, what="two main windows")
        self.assertTrue(first.running() and second.running())

    def test_closing_asks_first_and_yes_ends_at_once(self):
        base = self.base_folder()
        p = self.start_hostwarden(base)
        window = main_window()
        from harness import probe
        probe("close", window[0])
        box = message_box()
        self.assertEqual(message_box_text(box[0]), "Are you sure you want to close the Hostwarden?")
        answer_message_box(box[0], IDNO)
        wait_log(base, "was answered '7' by the user")
        self.assertTrue(p.running())
        probe("command", window[0], 40001)  # File > Exit asks the same question
        box = message_box()
        answer_message_box(box[0], IDYES)
        self.assertEqual(p.wait(10), 0)
        self.assertNotIn("Hostwarden Stopped", read_logs(base))


if __name__ == "__main__":
    unittest.main()
