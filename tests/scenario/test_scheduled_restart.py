"""Restarts of a running server as the operator schedules them, end to end: hostwarden.exe installs
the simulated server through the simulated SteamCMD, starts it, warns the players over RCON and
the Discord web hook ahead of the restart, stops the server, backs it up, updates it, launches it
again and announces it ready. The daily restart runs at a time of day a few minutes ahead; the
delayed restart is asked for with the hourglass button. Every wait is bounded."""

import json
import time
import unittest

from harness import probe, read_logs, wait_log
from restart_rig import (DELAYED_RESTART, HOOK, READY_BODY, RESTART_LINE, SERVER_NAME, RestartRig, local_seconds_of_day)

class ScheduledDailyRestartTest(RestartRig):

    WARNINGS = [(90, "Restart of {servername} in 90 seconds"), (60, "Restart in one minute"),
                (30, "Restart in 30 seconds, log out now")]
    LEAD = 150  # seconds from the start of the test to the restart

    def test_daily_restart_warns_backs_up_updates_and_relaunches(self):
        restart_at = int(time.time()) + self.LEAD
        self.write_settings(True, local_seconds_of_day(restart_at), self.WARNINGS)
        self.start_and_wait_ready()
        first_warning = restart_at - self.WARNINGS[0][0]
        self.assertLess(time.time() + 6, first_warning, "the server came up too late for the first warning")
        [ready] = self.posts()
        self.assertRegex(ready["body"], READY_BODY)

        # The warnings, at their delays before the restart time.
        expected = [text.replace("{servername}", SERVER_NAME) for _, text in self.WARNINGS]
        posts = self.wait_posts(4, restart_at - time.time() + 10)
        for (delay, _), text, post in zip(self.WARNINGS, expected, posts[1:]):
            with self.subTest(warning=text):
                self.assertEqual(post["body"], json.dumps({"content": text}, separators=(",", ":")))
                self.assertEqual(post["path"], HOOK)
                self.assertGreaterEqual(post["time"], restart_at - delay - 1.5)
                self.assertLess(post["time"], restart_at - delay + 3)
        wait_log(self.base, RESTART_LINE, timeout=restart_at - time.time() + 10)
        self.assertGreaterEqual(time.time(), restart_at - 1.5)

        self.check_restart_completed(restarts_before=4)
        self.check_warnings_broadcast(self.earlier_server_logs(), expected)
        self.assertNotIn("Received Rcon", self.server_log())

        # The next restart is a day away: nothing more happens.
        time.sleep(8)
        logs = read_logs(self.base)
        self.assertEqual(logs.count(RESTART_LINE), 1, "one restart")
        self.assertEqual(len(self.posts()), 5, self.posts_summary())
        self.assertEqual(len(self.steamcmd_calls()), 2)
        self.assertNotIn("No players are connected", logs)


class DelayedRestartTest(RestartRig):

    WARNINGS = [(30, "Delayed: 30 seconds left"), (20, "Delayed: 20 seconds left"),
                (10, "Delayed: 10 seconds left")]

    def test_hourglass_announces_warns_and_restarts_after_the_longest_warning(self):
        # The daily restart is off; its time would be hours away anyway.
        self.write_settings(False, local_seconds_of_day(time.time() + 6 * 3600), self.WARNINGS)
        window = self.start_and_wait_ready()

        clicked = time.time()
        probe("command", window, DELAYED_RESTART)
        posts = self.wait_posts(2, 15)
        self.assertEqual(posts[1]["body"], '{"content":"Delayed Restart requested"}')
        restart_at = clicked + 30 + 10

        posts = self.wait_posts(5, 60)
        for (delay, text), post in zip(self.WARNINGS, posts[2:]):
            with self.subTest(warning=text):
                self.assertEqual(post["body"], json.dumps({"content": text}, separators=(",", ":")))
                self.assertGreaterEqual(post["time"], restart_at - delay - 2)
                self.assertLess(post["time"], restart_at - delay + 4)
        wait_log(self.base, RESTART_LINE, timeout=30)

        self.check_restart_completed(restarts_before=5)
        self.check_warnings_broadcast(self.earlier_server_logs(),
                                      ["Delayed Restart requested"] + [t for _, t in self.WARNINGS])
        self.assertNotIn("Received Rcon", self.server_log())
        time.sleep(8)
        self.assertEqual(read_logs(self.base).count(RESTART_LINE), 1, "one restart")
        self.assertEqual(len(self.posts()), 6, self.posts_summary())


if __name__ == "__main__":
    unittest.main()
