#!/usr/bin/python3
"""Tests of the local web service stand-ins (hw_services.py): each service runs as its own
process on 127.0.0.1, as tests and the demo start it, and is stopped with SIGTERM."""

import base64
import calendar
import http.client
import json
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(os.path.dirname(HERE), "hw_services.py")
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


class Service:
    """One running service; stop() ends it (also registered as a test clean-up)."""

    def __init__(self, test, kind, *extra):
        self.tmp = tempfile.mkdtemp(prefix="hw-svc-")
        test.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.records_file = os.path.join(self.tmp, "records.jsonl")
        port_file = os.path.join(self.tmp, "port")
        self.proc = subprocess.Popen([PYTHON, SCRIPT, kind, "--port", "0", "--port-file", port_file,
                                      "--records", self.records_file, "--max-seconds", "120"] + list(extra),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        test.addCleanup(self.stop)
        deadline = time.monotonic() + 10
        while not os.path.exists(port_file):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("service did not start: %r" % (self.proc.stderr.read(),))
            time.sleep(0.02)
        with open(port_file) as f:
            self.port = int(f.read())
        self.first_line = self.proc.stdout.readline().decode()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return self.proc.returncode

    def request(self, method, path, body=None, headers=None, timeout=10):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            resp = conn.getresponse()
            return resp.status, dict(resp.getheaders()), resp.read()
        finally:
            conn.close()

    def control(self, path, obj, method="POST"):
        status, _, body = self.request(method, "/_control/" + path, json.dumps(obj).encode(),
                                       {"Content-Type": "application/json"})
        assert status == 200, body
        return json.loads(body)

    def records(self):
        status, _, body = self.request("GET", "/_records")
        assert status == 200
        return json.loads(body)


class ServiceBasics(unittest.TestCase):
    def test_start_print_and_stop_cleanly(self):
        for kind in ("discord", "community", "portcheck"):
            with self.subTest(kind):
                s = Service(self, kind)
                self.assertEqual(s.first_line.strip(), "LISTENING 127.0.0.1 %d" % s.port)
                self.assertEqual(s.request("GET", "/_health")[2], b"ok")
                self.assertEqual(s.stop(), 0)


class DiscordSinkTest(unittest.TestCase):
    BODY = '{"content":"Server \\"Alpha\\" is Ready\\r\\nüñ","username":"Tarvok Bot"}'.encode("utf-8")

    def test_records_exact_bodies_and_answers_each_kind(self):
        s = Service(self, "discord")
        s.control("behaviour", {"path": "/api/webhooks/2/b", "kind": "200"})
        s.control("behaviour", {"path": "/api/webhooks/3/c", "kind": "429", "retry_after": 2.5})
        s.control("behaviour", {"path": "/api/webhooks/4/d", "kind": "error"})
        s.control("behaviour", {"path": "/api/webhooks/5/e", "kind": "error", "status": 401,
                                "message": "Invalid Webhook Token", "code": 50027})
        cases = [
            # path, status, answer check
            ("/api/webhooks/1/a", 204, lambda h, b: b == b""),
            ("/api/webhooks/2/b", 200, lambda h, b: json.loads(b)["content"] == 'Server "Alpha" is Ready\r\nüñ'),
            ("/api/webhooks/3/c", 429, lambda h, b: h["Retry-After"] == "3" and json.loads(b)["retry_after"] == 2.5),
            ("/api/webhooks/4/d", 404, lambda h, b: json.loads(b) == {"message": "Unknown Webhook", "code": 10015}),
            ("/api/webhooks/5/e", 401, lambda h, b: json.loads(b) == {"message": "Invalid Webhook Token", "code": 50027}),
        ]
        for path, status, check in cases:
            with self.subTest(path):
                got, headers, body = s.request("POST", path, self.BODY, {"Content-Type": "application/json"})
                self.assertEqual(got, status)
                self.assertTrue(check(headers, body), (headers, body))
        records = s.records()
        self.assertEqual([r["path"] for r in records], [c[0] for c in cases])
        with open(s.records_file, encoding="utf-8") as f:
            self.assertEqual([json.loads(line)["seq"] for line in f], [r["seq"] for r in records])
        for r in records:
            self.assertEqual(base64.b64decode(r["body_b64"]), self.BODY)
            headers = {k.lower(): v for k, v in r["headers"]}
            self.assertEqual(headers["content-type"], "application/json")
            self.assertEqual(headers["content-length"], str(len(self.BODY)))
        self.assertEqual([r["answer"] for r in records], ["204", "200", "429", "error", "error"])

        # A chunked body is recorded exactly as well; the default behaviour can be changed.
        s.control("behaviour", {"kind": "error", "status": 400, "message": "Cannot send an empty message", "code": 50006})
        conn = http.client.HTTPConnection("127.0.0.1", s.port, timeout=10)
        conn.request("POST", "/api/webhooks/9/z", body=iter([self.BODY[:7], self.BODY[7:]]),
                     headers={"Content-Type": "application/json"}, encode_chunked=True)
        resp = conn.getresponse()
        self.assertEqual((resp.status, json.loads(resp.read())["code"]), (400, 50006))
        conn.close()
        self.assertEqual(base64.b64decode(s.records()[-1]["body_b64"]), self.BODY)

        self.assertEqual(s.request("DELETE", "/_records")[0], 204)
        self.assertEqual(s.records(), [])

    def test_hang_holds_the_answer_and_does_not_block_stopping(self):
        s = Service(self, "discord")
        s.control("behaviour", {"path": "/api/webhooks/7/h", "kind": "hang", "hang_seconds": 60})
        with self.assertRaises(socket.timeout):
            s.request("POST", "/api/webhooks/7/h", self.BODY, timeout=0.5)
        self.assertEqual(s.records()[0]["answer"], "hang")
        started = time.monotonic()
        self.assertEqual(s.stop(), 0)
        self.assertLess(time.monotonic() - started, 8)

    def test_bad_behaviour_is_refused(self):
        s = Service(self, "discord")
        status, _, _ = s.request("POST", "/_control/behaviour", b'{"kind": "teapot"}')
        self.assertEqual(status, 400)


# ------------------------------------------------------------------ change-log pages

TITLE_TAG = '<div class="workshopitemtitle">'


def entities(text):
    for ref, ch in (("&quot;", '"'), ("&apos;", "'"), ("&lt;", "<"), ("&gt;", ">"), ("&nbsp;", " ")):
        text = text.replace(ref, ch)
    out, i = "", 0
    while i < len(text):
        if text.startswith("&#", i) and ";" in text[i:i + 8] and text[i + 2:text.index(";", i)].isdigit():
            end = text.index(";", i)
            out += chr(int(text[i + 2:end]))
            i = end + 1
        else:
            out += text[i]
            i += 1
    return out.replace("&amp;", "&")


def read_markers(page):
    """Title and newest update text, found the way the launcher's mod check finds them."""
    low = page.lower()
    title = None
    at = low.find(TITLE_TAG)
    if at >= 0:
        end = low.find("</div>", at + len(TITLE_TAG))
        title = entities(page[at + len(TITLE_TAG):end].strip(" \t\f\v\n\r"))
    date = None
    at = low.find("update:")
    if at >= 0:
        end = low.find("</div>", at + 7)
        date = page[at + 7:end].strip(" \t\f\v\n\r")
    return title, date


class CommunityTest(unittest.TestCase):
    JAN12 = 1610466300  # 2021-01-12 15:45:00 UTC

    def fetch(self, s, item, cookie="timezoneOffset=0,0;"):
        status, _, body = s.request("GET", "/sharedfiles/filedetails/changelog/%s" % item,
                                    headers={"Cookie": cookie} if cookie else {})
        return status, body.decode("utf-8")

    def test_pages_carry_title_and_newest_update(self):
        this_year = time.gmtime().tm_year
        this_year_time = calendar.timegm((this_year, 1, 12, 0, 5, 0, 0, 0, 0))
        items_file = os.path.join(tempfile.mkdtemp(prefix="hw-items-"), "items.json")
        self.addCleanup(shutil.rmtree, os.path.dirname(items_file), ignore_errors=True)
        items = {
            "101": {"title": 'Tom & Jerry\'s "Mod" <1>',
                    "updates": [{"time": self.JAN12, "format": "day_month_year", "notes": "Update: older"},
                                {"time": self.JAN12 - 86400 * 40}]},
            "102": {"title": "B", "updates": [{"time": self.JAN12, "format": "month_day_year"}]},
            "103": {"title": "C", "updates": [{"time": this_year_time, "format": "day_month"}]},
            "104": {"title": "D", "updates": [{"time": self.JAN12, "format": "auto"}]},
            "105": {"title": "E", "updates": ["12 Jan @ 12:30pm"]},
            "106": {"title": "No changes yet"},
        }
        with open(items_file, "w", encoding="utf-8") as f:
            json.dump(items, f)
        s = Service(self, "community", "--items", items_file)
        cases = [
            ("101", 'Tom & Jerry\'s "Mod" <1>', "12 Jan, 2021 @ 3:45pm"),
            ("102", "B", "Jan 12, 2021 @ 3:45pm"),
            ("103", "C", "12 Jan @ 12:05am"),
            ("104", "D", "12 Jan, 2021 @ 3:45pm"),
            ("105", "E", "12 Jan @ 12:30pm"),
            ("106", "No changes yet", None),
            ("999", None, None),  # unknown item: an error page without the markers
        ]
        for item, title, date in cases:
            with self.subTest(item):
                status, page = self.fetch(s, item)
                self.assertEqual(status, 200)
                self.assertEqual(read_markers(page), (title, date), page)

        # Without the time-zone cookie the page shows another zone's time.
        self.assertEqual(read_markers(self.fetch(s, "101", cookie=None)[1])[1], "12 Jan, 2021 @ 7:45am")
        self.assertEqual(read_markers(self.fetch(s, "101", cookie="timezoneOffset=3600,0")[1])[1],
                         "12 Jan, 2021 @ 4:45pm")
        cookies = [dict((k.lower(), v) for k, v in r["headers"]).get("cookie") for r in s.records()]
        self.assertEqual(cookies[0], "timezoneOffset=0,0;")

        # The items file is read again when it changes; control requests change single items.
        items["101"]["updates"].insert(0, "3 Feb, 2021 @ 9:00am")
        with open(items_file + ".tmp", "w", encoding="utf-8") as f:
            json.dump(items, f)
        os.replace(items_file + ".tmp", items_file)
        os.utime(items_file, ns=(time.time_ns() + 10**9, time.time_ns() + 10**9))
        self.assertEqual(read_markers(self.fetch(s, "101")[1])[1], "3 Feb, 2021 @ 9:00am")
        s.control("items/106", {"title": "Now", "updates": ["1 Mar, 2021 @ 1:00pm"]})
        self.assertEqual(read_markers(self.fetch(s, "106")[1]), ("Now", "1 Mar, 2021 @ 1:00pm"))

    def test_tls_attempt_fails_at_once_and_is_recorded(self):
        s = Service(self, "community")
        ctx = ssl.create_default_context()
        ctx.check_hostname, ctx.verify_mode = False, ssl.CERT_NONE
        with socket.create_connection(("127.0.0.1", s.port), timeout=5) as raw:
            with self.assertRaises(ssl.SSLError):
                ctx.wrap_socket(raw, server_hostname="localhost")
        self.assertEqual(s.records()[0]["method"], "TLS")
        self.assertEqual(self.fetch(s, "1")[0], 200)  # plain HTTP still served

    def test_item_with_exact_status_and_body(self):
        s = Service(self, "community")
        s.control("items", {"7": {"status": 503, "body": ""}, "8": {"body": "<div>Update: x</div>"}})
        self.assertEqual(self.fetch(s, "7"), (503, ""))
        self.assertEqual(self.fetch(s, "8"), (200, "<div>Update: x</div>"))
        self.assertEqual(s.request("GET", "/sharedfiles/filedetails/changelog/abc")[0], 404)
        status, _, _ = s.request("POST", "/_control/items", b'{"9": {"updates": [42]}}')
        self.assertEqual(status, 400)
        status, _, _ = s.request("POST", "/_control/items", b'{"9": {"fail": "sometimes"}}')
        self.assertEqual(status, 400)

    def test_item_that_fails_over_both_schemes(self):
        s = Service(self, "community")
        s.control("items", {"5": {"title": "Gone", "fail": "close"},
                            "6": {"title": "Slow", "fail": "hang", "hang_seconds": 0.5}})
        for item, least in (("5", 0.0), ("6", 0.5)):
            with self.subTest(item):
                started = time.monotonic()
                with self.assertRaises((http.client.RemoteDisconnected, ConnectionError)):
                    self.fetch(s, item)
                self.assertGreaterEqual(time.monotonic() - started, least)
        self.assertEqual([r["route"] for r in s.records()],
                         ["/sharedfiles/filedetails/changelog/5", "/sharedfiles/filedetails/changelog/6"])
        self.assertEqual(self.fetch(s, "1")[0], 200)  # other items are still served


# ------------------------------------------------------------------ port-check service

class Listener:
    """The launcher's side of a port test: listens, records what arrives, answers PONG to PING
    when told to."""

    def __init__(self, proto, answer):
        self.proto, self.answer, self.seen = proto, answer, []
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM if proto == "udp" else socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        self.sock.settimeout(1.5)
        if proto == "tcp":
            self.sock.listen(3)
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        try:
            if self.proto == "udp":
                for _ in range(3):
                    data, peer = self.sock.recvfrom(512)
                    self.seen.append(data)
                    if data[:4] == b"PING":
                        if self.answer:
                            self.sock.sendto(b"PONG", peer)
                        return
            else:
                conn, _ = self.sock.accept()
                with conn:
                    conn.settimeout(1.5)
                    self.seen.append(b"<connected>")
                    data = conn.recv(512)
                    self.seen.append(data)
                    if data[:4] == b"PING" and self.answer:
                        conn.sendall(b"PONG")
        except (socket.timeout, OSError):
            pass

    def close(self):
        self.thread.join(5)
        self.sock.close()


class PortCheckTest(unittest.TestCase):
    def test_external_address(self):
        s = Service(self, "portcheck")
        self.assertEqual(s.request("GET", "/ip.php")[2], b"127.0.0.1")
        s.control("settings", {"ip": "203.0.113.5\n"})
        self.assertEqual(s.request("GET", "/ip.php")[2], b"203.0.113.5\n")

    def test_connects_back_with_ping_and_records_the_outcome(self):
        s = Service(self, "portcheck", "--reply-timeout", "0.8")
        cases = [
            # proto, service mode, listener (None: nothing listens; else answers PONG?), outcome, listener saw
            ("udp", "ping", True, "pong", [b"PING"]),
            ("udp", "ping", False, "no_reply", [b"PING"]),
            ("udp", "ping", None, "refused", None),
            ("udp", "hello_then_ping", True, "pong", [b"HELLO", b"PING"]),
            ("udp", "silent", True, "skipped", []),
            ("tcp", "ping", True, "pong", [b"<connected>", b"PING"]),
            ("tcp", "ping", False, "no_reply", [b"<connected>", b"PING"]),
            ("tcp", "ping", None, "refused", None),
            ("tcp", "connect_only", True, "no_reply", [b"<connected>", b""]),
            ("tcp", "wrong_reply", True, "no_reply", [b"<connected>", b"PANG"]),
        ]
        for proto, mode, answer, outcome, saw in cases:
            with self.subTest(proto=proto, mode=mode, answer=answer):
                s.control("settings", {"udp": mode if proto == "udp" else "ping",
                                       "tcp": mode if proto == "tcp" else "ping"})
                if answer is None:
                    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM if proto == "udp" else socket.SOCK_STREAM)
                    probe.bind(("127.0.0.1", 0))
                    port = probe.getsockname()[1]
                    probe.close()
                    listener = None
                else:
                    listener = Listener(proto, answer)
                    port = listener.port
                status, _, body = s.request("GET", "/%s.php?port=%d" % (proto, port))
                if listener:
                    listener.close()
                self.assertEqual(status, 200)
                self.assertEqual(body.decode(), "%s %d: %s" % (proto.upper(), port, outcome))
                check = s.records()[-1]["check"]
                self.assertEqual((check["proto"], check["port"], check["target"], check["outcome"]),
                                 (proto, port, "127.0.0.1", outcome))
                if saw is not None:
                    self.assertEqual(listener.seen, saw)

    def test_bad_requests(self):
        s = Service(self, "portcheck")
        for path in ("/udp.php", "/udp.php?port=0", "/tcp.php?port=70000", "/tcp.php?port=x"):
            with self.subTest(path):
                self.assertEqual(s.request("GET", path)[0], 400)
        self.assertEqual(s.request("GET", "/other.php")[0], 404)


if __name__ == "__main__":
    unittest.main(verbosity=2)
