"""Notices through the program's own code (noticedriver.exe, a Hostwarden object on an
in-memory window) against the simulated game server's RCON in each of its reply modes and
against the local Discord web-hook sink. Network on 127.0.0.1 only; every wait is bounded."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request
from types import SimpleNamespace

from harness import BIN_DIR, BUILD_DIR, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "testing", "gameserver", "tests"))
import simlib  # noqa: E402

DRIVER = os.path.join(BIN_DIR, "noticedriver.exe")
SERVICES = os.path.join(HERE, "..", "..", "testing", "services", "hw_services.py")
PASSWORD = "s3cret pass"
TOKEN = "tok-EN_secret"


def run_driver(*args, timeout=90):
    started = time.monotonic()
    r = subprocess.run(["wine", DRIVER, *[str(a) for a in args]], stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=timeout, cwd="/")
    elapsed = time.monotonic() - started
    out = r.stdout.decode("utf-8", "replace")  # bytes as written: CR LF stays CR LF
    m = re.search(r"^RESULT (\d) (\d+)", out, re.M)
    if not m:
        raise AssertionError(f"driver gave no result (exit {r.returncode}):\n{out}\n{r.stderr!r}")
    return SimpleNamespace(ok=m.group(1) == "1", ms=int(m.group(2)), out=out, elapsed=elapsed)


class RconAgainstTheSimulatedServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        simlib.ARGS = SimpleNamespace(
            payload=os.path.join(BUILD_DIR, "testing", "gameserver", "payload"),
            simctl=os.path.join(BUILD_DIR, "testing", "gameserver", "bin", "simctl.exe"))
        cls.tmp, cls.inst, cls.port, cls.pid = simlib.start_rcon_installation("hw-notices-", PASSWORD)

    @classmethod
    def tearDownClass(cls):
        cls.inst.cleanup()
        shutil.rmtree(cls.tmp, True)

    def set_mode(self, mode):
        # The same mode line may already stand in the log from an earlier test: wait for a new one.
        line = f"LogSim: RCON mode {mode}\r\n"
        seen = self.inst.log().count(line)
        self.inst.control(f"rcon-mode {mode}")
        deadline = time.monotonic() + 15
        while self.inst.log().count(line) <= seen:
            if time.monotonic() > deadline:
                self.fail(f"the simulated server did not switch to RCON mode {mode}")
            time.sleep(0.05)

    def broadcast(self, text, *extra, password=PASSWORD, method=0):
        return run_driver("--rcon-port", self.port, "--rcon-password", password, "--method", method,
                          *extra, "--broadcast", text)

    def test_reply_modes_that_deliver_the_answer(self):
        answers = {0: ("broadcast", "Broadcasted message: "), 1: ("server", "Server message sent: "),
                   2: ("alert", "Alert sent: ")}
        for mode in ("normal", "split", "double"):
            self.set_mode(mode)
            for method, (verb, answer) in answers.items():
                with self.subTest(mode=mode, method=method):
                    text = f"{mode} {verb} to {{servername}}"
                    expanded = f"{mode} {verb} to Sim Server"
                    r = self.broadcast(text, method=method)
                    self.assertTrue(r.ok, r.out)
                    self.inst.wait_log(f"LogRcon: Received Rcon: {verb} {expanded}\r\n", 10)
                    self.assertIn(f"DATAERROR: Hostwarden - Sent RCON command '{verb} {expanded}', "
                                  f"received '{answer}{expanded}' back", r.out)
                    self.assertNotIn("Rcon:", r.out)
        self.set_mode("normal")

    def test_garbage_size_field(self):
        self.set_mode("garbage")
        try:
            r = self.broadcast("garbage check")
        finally:
            self.set_mode("normal")
        # The exchange ended before the command: the broadcast failed.
        self.assertFalse(r.ok, r.out)
        self.assertIn("Rcon: invalid packet size (-559038737). Must over 10 and less than 10240.", r.out)
        self.assertNotIn("garbage check", self.inst.log())

    def test_silent_server_ends_after_the_ten_second_receive_time_out(self):
        self.set_mode("silent")
        try:
            r = self.broadcast("silent check")
        finally:
            self.set_mode("normal")
        self.assertIn("Rcon: recv() failed. Invalid packet size (-1).", r.out)
        self.assertGreaterEqual(r.ms, 9500)
        self.assertLess(r.ms, 20000)
        self.assertNotIn("silent check", self.inst.log())

    def test_wrong_password_sends_no_command_and_says_so(self):
        r = self.broadcast("password check", password="wrong")
        self.assertFalse(r.ok, r.out)
        self.assertIn("Rcon: the server refused the login: the RCON password is wrong.", r.out)
        self.assertNotIn("wrong", r.out.replace("the RCON password is wrong", ""))
        self.assertNotIn("Sent RCON command", r.out)
        time.sleep(0.5)
        self.assertNotIn("password check", self.inst.log())

    def test_nobody_listening(self):
        r = run_driver("--rcon-port", simlib.free_port(), "--broadcast", "nobody")
        self.assertIn("Failed connecting to the Game Server Rcon socket", r.out)
        self.assertLess(r.ms, 7000)


class DiscordAgainstTheSink(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="hw-notices-discord-")
        port_file = os.path.join(cls.tmp, "port")
        cls.proc = subprocess.Popen([sys.executable, SERVICES, "discord", "--port", "0", "--port-file", port_file,
                                     "--max-seconds", "600"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        def read_port():
            if not os.path.exists(port_file):
                return None
            with open(port_file) as f:
                return f.read().strip()
        cls.port = int(wait_until(read_port, 15, what="the Discord sink"))
        cls.base = f"http://127.0.0.1:{cls.port}"

    @classmethod
    def tearDownClass(cls):
        cls.proc.terminate()
        cls.proc.wait(timeout=10)
        shutil.rmtree(cls.tmp, True)

    def request(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"} if data else {})
        with urllib.request.urlopen(req, timeout=10) as resp:
            text = resp.read().decode()
        return json.loads(text) if text else None

    def setUp(self):
        self.request("DELETE", "/_records")
        self.request("DELETE", "/_control/behaviour")

    def hook(self, name):
        return f"/api/webhooks/{name}/{TOKEN}"

    def posts(self):
        return [r for r in self.request("GET", "/_records") if r["method"] == "POST"]

    def test_bodies_and_headers(self):
        path = self.hook("111")
        cases = [
            ([], '{"content":"Hello Sim Server \\"quoted\\"\\r\\nnext"}'),
            (["--name", "{servername} bot"], '{"content":"Hello Sim Server \\"quoted\\"\\r\\nnext","username":"Sim Server bot"}'),
        ]
        for extra, expected in cases:
            with self.subTest(extra=extra):
                self.request("DELETE", "/_records")
                r = run_driver("--discord", self.base + path, *extra, "--broadcast",
                               'Hello {servername} "quoted"\r\nnext')
                self.assertTrue(r.ok, r.out)
                [post] = self.posts()
                self.assertEqual(post["path"], path)
                self.assertEqual(post["body"], expected)
                headers = {k.lower(): v for k, v in post["headers"]}
                self.assertEqual(headers["content-type"], "application/json")
                self.assertEqual(headers["content-length"], str(len(expected.encode())))
                self.assertNotIn("user-agent", headers)
                self.assertIn("IMPORTANT: Hostwarden - SendDiscordWebhookMessage: Successfully sent message "
                              "'Hello Sim Server \"quoted\"\r\nnext' to the Discord Webhook URL "
                              f"'{self.base}/api/webhooks/111/***'", r.out)
                self.assertNotIn(TOKEN, r.out)

    def test_embed_with_time_stamp(self):
        before = time.gmtime()
        r = run_driver("--discord", self.base + self.hook("222"), "--time-stamps", "1", "--name", "Warden",
                       "--broadcast", "stamped")
        self.assertTrue(r.ok, r.out)
        [post] = self.posts()
        m = re.fullmatch(r'\{"embeds":\[\{"description":"stamped","timestamp":"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)"\}\],'
                         r'"username":"Warden"\}', post["body"])
        self.assertTrue(m, post["body"])
        stamp = time.mktime(time.strptime(m.group(1), "%Y-%m-%dT%H:%M:%S"))
        self.assertLessEqual(abs(stamp - time.mktime(before)), 120)

    def test_ready_notice(self):
        r = run_driver("--discord", self.base + self.hook("333"), "--ready", "The external IP changed {rcon_password}")
        self.assertTrue(r.ok, r.out)
        [post] = self.posts()
        self.assertEqual(post["body"], '{"content":"Server Sim Server is Ready: steam://connect/203.0.113.5:27015'
                                       '\\r\\nThe external IP changed {rcon_password}"}')

    def test_error_answer_is_logged_with_its_status_and_is_no_success(self):
        path = self.hook("444")
        self.request("POST", "/_control/behaviour", {"path": path, "kind": "error"})
        r = run_driver("--discord", self.base + path, "--broadcast", "to a deleted hook")
        self.assertFalse(r.ok, r.out)
        self.assertIn("DATAERROR: Hostwarden - SendDiscordWebhookMessage: The Discord Webhook URL "
                      f"'{self.base}/api/webhooks/444/***' answered with HTTP status 404 to the message "
                      "'to a deleted hook'", r.out)
        self.assertIn("DATAERROR: Hostwarden - SendDiscordWebhookMessage: Received "
                      "'{\"message\": \"Unknown Webhook\", \"code\": 10015}' back when sending message "
                      f"'to a deleted hook' to the Discord Webhook URL '{self.base}/api/webhooks/444/***'", r.out)
        self.assertNotIn("Successfully sent", r.out)

    def test_rate_limit_is_waited_for_once(self):
        path = self.hook("777")
        self.request("POST", "/_control/behaviour", {"path": path, "kind": "429", "retry_after": 1})
        r = run_driver("--discord", self.base + path, "--broadcast", "slowly")
        self.assertFalse(r.ok, r.out)
        self.assertEqual(len(self.posts()), 2)
        self.assertGreaterEqual(r.ms, 1000)
        self.assertIn("DATAWARNING: Hostwarden - SendDiscordWebhookMessage: The Discord Webhook URL "
                      f"'{self.base}/api/webhooks/777/***' is rate limited (HTTP status 429): sending the message "
                      "'slowly' again in 1.000 seconds", r.out)
        self.assertIn("answered with HTTP status 429 to the message 'slowly'", r.out)

    def test_hanging_hook_is_bounded(self):
        path = self.hook("555")
        self.request("POST", "/_control/behaviour", {"path": path, "kind": "hang", "hang_seconds": 120})
        r = run_driver("--discord", self.base + path, "--broadcast", "into the void")
        self.assertFalse(r.ok, r.out)
        self.assertIn("DATAERROR: Hostwarden - SendDiscordWebhookMessage: Failed sending the message 'into the void' "
                      f"to the Discord Webhook URL '{self.base}/api/webhooks/555/***'", r.out)
        self.assertGreaterEqual(r.ms, 29000)
        self.assertLess(r.ms, 45000)

    def test_unreachable_hook(self):
        url = f"http://127.0.0.1:{simlib.free_port()}/api/webhooks/666/{TOKEN}"
        r = run_driver("--discord", url, "--broadcast", "nobody home")
        self.assertFalse(r.ok, r.out)
        self.assertIn("SendDiscordWebhookMessage: Failed sending the message 'nobody home'", r.out)
        self.assertLess(r.ms, 16000)
        self.assertNotIn(TOKEN, r.out)


if __name__ == "__main__":
    unittest.main()
