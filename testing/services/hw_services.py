#!/usr/bin/python3
"""Local stand-ins for the outside web services Hostwarden talks to, for tests and the demo.

    hw_services.py discord   [common options] [--config FILE]
    hw_services.py community [common options] [--items FILE] [--default-tz-offset SECONDS]
    hw_services.py portcheck [common options] [--ip TEXT] [--reply-timeout SECONDS]

Common options: --port N (0 = pick a free one), --port-file FILE (the port, written once the
server listens), --records FILE (every record also appended as one JSON line), --max-seconds S
(the server ends by itself after S seconds; default 3600). Only 127.0.0.1 is served. The chosen
port is printed as "LISTENING 127.0.0.1 <port>". SIGTERM or SIGINT ends the server cleanly.

Every service answers the control requests
    GET /_records          all records so far, as a JSON array (?since=N: those with seq > N)
    DELETE /_records       forget them
    GET /_health           "ok"
and its own ones under /_control/ (see README.md). Standard library only.
"""

import argparse
import base64
import json
import os
import re
import signal
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

MAX_BODY = 16 * 1024 * 1024
SOCKET_TIMEOUT = 15.0


class Records:
    """Thread-safe list of JSON-able records, optionally mirrored to a JSON-lines file."""

    def __init__(self, path=None):
        self._lock = threading.Lock()
        self._items = []
        self._seq = 0
        self._path = path

    def add(self, record):
        with self._lock:
            self._seq += 1
            record = dict(record, seq=self._seq, time=time.time())
            self._items.append(record)
            if self._path:
                with open(self._path, "a", encoding="utf-8") as f:
                    f.write(json.dumps(record, ensure_ascii=False) + "\n")
            return record

    def since(self, seq):
        with self._lock:
            return [r for r in self._items if r["seq"] > seq]

    def clear(self):
        with self._lock:
            self._items = []


class Handler(BaseHTTPRequestHandler):
    """Common request plumbing; the service object (server.service) decides the answers."""

    protocol_version = "HTTP/1.1"
    server_version = "hw-services/1.0"

    def log_message(self, format, *args):  # keep test output quiet
        pass

    def setup(self):
        super().setup()
        self.connection.settimeout(SOCKET_TIMEOUT)

    def handle(self):
        # A TLS handshake (a client trying https:// first) gets a TLS "handshake failure" alert
        # at once, so the client can fall back to plain HTTP without waiting for a time-out.
        try:
            first = self.connection.recv(1, socket.MSG_PEEK)
        except OSError:
            return
        if first == b"\x16":
            self.server.service.records.add({"method": "TLS", "path": None, "route": None, "query": "",
                                             "headers": [], "body_b64": "", "body": "",
                                             "client": self.client_address[0]})
            try:
                self.connection.sendall(b"\x15\x03\x01\x00\x02\x02\x28")
            except OSError:
                pass
            return
        super().handle()

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = b""
            for _ in range(100000):
                size = int(self.rfile.readline().strip().split(b";")[0] or b"0", 16)
                if size == 0:
                    self.rfile.readline()
                    break
                body += self.rfile.read(size)
                self.rfile.readline()
                if len(body) > MAX_BODY:
                    raise ValueError("body too large")
            return body
        length = int(self.headers.get("Content-Length") or 0)
        if length < 0 or length > MAX_BODY:
            raise ValueError("bad Content-Length")
        return self.rfile.read(length) if length else b""

    def send(self, status, body=b"", content_type="text/plain; charset=utf-8", headers=()):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if status != 204 and status != 304:
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if status != 204 and status != 304 and self.command != "HEAD":
            self.wfile.write(body)
        self.close_connection = True

    def send_json(self, status, obj, headers=()):
        self.send(status, json.dumps(obj, ensure_ascii=False), "application/json", headers)

    def handle_any(self):
        try:
            body = self.read_body()
        except (ValueError, OSError):
            self.send(400, "bad request body")
            return
        url = urlsplit(self.path)
        service = self.server.service
        if url.path == "/_health":
            self.send(200, "ok")
        elif url.path == "/_records":
            if self.command == "DELETE":
                service.records.clear()
                self.send(204)
            else:
                since = int(parse_qs(url.query).get("since", ["0"])[0])
                self.send_json(200, service.records.since(since))
        elif url.path.startswith("/_control/"):
            try:
                data = json.loads(body.decode("utf-8")) if body else None
                status, answer = service.control(self.command, url.path[len("/_control/"):], data)
            except (ValueError, KeyError, TypeError) as e:
                status, answer = 400, {"error": str(e)}
            self.send_json(status, answer)
        else:
            service.serve(self, url, body)

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = handle_any


def request_record(handler, url, body):
    return {
        "method": handler.command,
        "path": handler.path,
        "route": url.path,
        "query": url.query,
        "headers": [[k, v] for k, v in handler.headers.items()],
        "body_b64": base64.b64encode(body).decode("ascii"),
        "body": body.decode("utf-8", errors="replace"),
        "client": handler.client_address[0],
    }


# ---------------------------------------------------------------- Discord web-hook sink

DISCORD_KINDS = ("204", "200", "429", "error", "hang")


class DiscordSink:
    """Records every request and answers it the way the hook's behaviour says.

    Behaviour (POST /_control/behaviour, JSON): {"path": "/api/webhooks/1/x" (omit for the
    default), "kind": "204" | "200" | "429" | "error" | "hang", optional "status" (error, default
    404), "message" and "code" (error document), "body" (exact answer text for 200 or error),
    "retry_after" (429, seconds, default 2), "hang_seconds" (hang, default 20, at most 300)}.
    """

    def __init__(self, records, stop, config):
        self.records = records
        self.stop = stop
        self.lock = threading.Lock()
        self.default = {"kind": "204"}
        self.by_path = {}
        for entry in (config or []):
            self.set_behaviour(entry)

    def set_behaviour(self, entry):
        kind = str(entry.get("kind", "204"))
        if kind not in DISCORD_KINDS:
            raise ValueError("kind must be one of " + ", ".join(DISCORD_KINDS))
        behaviour = dict(entry, kind=kind)
        with self.lock:
            if entry.get("path"):
                self.by_path[entry["path"]] = behaviour
            else:
                self.default = behaviour

    def control(self, method, what, data):
        if what == "behaviour" and method in ("POST", "PUT"):
            self.set_behaviour(data or {})
            return 200, {"ok": True}
        if what == "behaviour" and method == "DELETE":
            with self.lock:
                self.default, self.by_path = {"kind": "204"}, {}
            return 200, {"ok": True}
        if what == "behaviour" and method == "GET":
            with self.lock:
                return 200, {"default": self.default, "paths": self.by_path}
        return 404, {"error": "unknown control " + what}

    def serve(self, handler, url, body):
        with self.lock:
            b = self.by_path.get(url.path, self.default)
        record = self.records.add(dict(request_record(handler, url, body), answer=b["kind"]))
        kind = b["kind"]
        if kind == "204":
            handler.send(204)
        elif kind == "200":
            if "body" in b:
                handler.send(200, b["body"], "application/json")
                return
            try:
                sent = json.loads(body.decode("utf-8"))
            except ValueError:
                sent = {}
            parts = url.path.strip("/").split("/")
            handler.send_json(200, {
                "id": str(1000000 + record["seq"]), "type": 0,
                "content": sent.get("content", "") if isinstance(sent, dict) else "",
                "embeds": sent.get("embeds", []) if isinstance(sent, dict) else [],
                "channel_id": "1", "webhook_id": parts[2] if len(parts) > 2 else "0",
                "timestamp": time.strftime("%Y-%m-%dT%H:%M:%S+00:00", time.gmtime()),
            })
        elif kind == "429":
            retry = float(b.get("retry_after", 2))
            handler.send_json(429, {"message": "You are being rate limited.", "retry_after": retry, "global": False},
                              headers=[("Retry-After", str(max(1, int(retry + 0.999))))])
        elif kind == "error":
            status = int(b.get("status", 404))
            if "body" in b:
                handler.send(status, b["body"], "application/json")
            else:
                handler.send_json(status, {"message": b.get("message", "Unknown Webhook"),
                                           "code": int(b.get("code", 10015))})
        else:  # hang: hold the connection without answering, within a bound
            self.stop.wait(min(float(b.get("hang_seconds", 20)), 300.0))
            handler.close_connection = True


# ---------------------------------------------------------------- Steam Community stand-in

CHANGELOG_ROUTE = re.compile(r"^/sharedfiles/filedetails/changelog/(\d+)/?$")
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
TIME_FORMATS = ("day_month_year", "month_day_year", "day_month", "auto")
# How an item's page request can fail: "close" ends the connection without an answer, "hang"
# holds it unanswered for "hang_seconds" (default 20, at most 300) and then closes it.
COMMUNITY_FAILURES = ("none", "close", "hang")


def escape_text(text):
    """HTML escaping with decimal references only (&#39; for the apostrophe)."""
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;").replace("'", "&#39;"))


def format_change_time(unix_time, fmt, offset_seconds):
    """A change-log date the way the page shows it, e.g. "12 Jan, 2021 @ 3:45pm"."""
    t = time.gmtime(unix_time + offset_seconds)
    now_year = time.gmtime(time.time() + offset_seconds).tm_year
    hour = t.tm_hour % 12 or 12
    clock = "%d:%02d%s" % (hour, t.tm_min, "pm" if t.tm_hour >= 12 else "am")
    month = MONTHS[t.tm_mon - 1]
    if fmt == "auto":
        fmt = "day_month" if t.tm_year == now_year else "day_month_year"
    if fmt == "day_month_year":
        return "%d %s, %d @ %s" % (t.tm_mday, month, t.tm_year, clock)
    if fmt == "month_day_year":
        return "%s %d, %d @ %s" % (month, t.tm_mday, t.tm_year, clock)
    if fmt == "day_month":
        return "%d %s @ %s" % (t.tm_mday, month, clock)
    raise ValueError("time format must be one of " + ", ".join(TIME_FORMATS))


def cookie_offset(cookie_header, default):
    """The page's time zone: the "timezoneOffset=<seconds>,<dst>" cookie, else the default."""
    m = re.search(r"(?:^|[;\s])timezoneOffset=(-?\d+)", cookie_header or "")
    return int(m.group(1)) if m else default


class Community:
    """Workshop change-log pages. Items (JSON object keyed by item id):
        {"123": {"title": "My Mod", "updates": [<newest entry first>, ...],
                 "status": 200, "body": "<exact page>" (optional)}}
    An update entry is either the exact date text ("12 Jan, 2021 @ 3:45pm") or
    {"time": <unix>, "format": "day_month_year" | "month_day_year" | "day_month" | "auto",
     "notes": "..."}; times are rendered in the zone of the request's timezoneOffset cookie.
    "fail": "close" | "hang" (with "hang_seconds") makes the page request fail instead.
    """

    def __init__(self, records, stop, items_file, default_offset):
        self.records = records
        self.stop = stop
        self.lock = threading.Lock()
        self.items = {}
        self.items_file = items_file
        self.items_mtime = None
        self.default_offset = default_offset

    def reload_file(self):
        if not self.items_file:
            return
        try:
            mtime = os.stat(self.items_file).st_mtime_ns
        except OSError:
            return
        if mtime != self.items_mtime:
            with open(self.items_file, encoding="utf-8") as f:
                items = self.check_items(json.load(f))
            with self.lock:
                self.items, self.items_mtime = items, mtime

    @staticmethod
    def check_items(items):
        if not isinstance(items, dict):
            raise ValueError("items must be a JSON object keyed by item id")
        for key, item in items.items():
            if not str(key).isdigit() or not isinstance(item, dict):
                raise ValueError("bad item " + str(key))
            if item.get("fail", "none") not in COMMUNITY_FAILURES:
                raise ValueError("fail must be one of " + ", ".join(COMMUNITY_FAILURES))
            for u in item.get("updates", []):
                if isinstance(u, dict):
                    format_change_time(int(u["time"]), u.get("format", "day_month_year"), 0)
                elif not isinstance(u, str):
                    raise ValueError("an update is a date text or an object with 'time'")
        return {str(k): v for k, v in items.items()}

    def control(self, method, what, data):
        if what == "items" and method in ("POST", "PUT"):
            items = self.check_items(data or {})
            with self.lock:
                self.items = items
            return 200, {"ok": True, "count": len(items)}
        if what.startswith("items/") and method in ("POST", "PUT"):
            key = what[len("items/"):]
            items = self.check_items({key: data})
            with self.lock:
                self.items.update(items)
            return 200, {"ok": True}
        if what.startswith("items/") and method == "DELETE":
            with self.lock:
                self.items.pop(what[len("items/"):], None)
            return 200, {"ok": True}
        if what == "items" and method == "GET":
            with self.lock:
                return 200, self.items
        return 404, {"error": "unknown control " + what}

    def page(self, item_id, item, offset):
        title = escape_text(item.get("title", ""))
        entries = []
        for u in item.get("updates", []):
            if isinstance(u, dict):
                text = format_change_time(int(u["time"]), u.get("format", "day_month_year"), offset)
                notes = u.get("notes", "")
            else:
                text, notes = u, ""
            entries.append(
                '  <div class="detailBox workshopAnnouncement noFooter changeLogCtn">\n'
                '    <div class="changelog headline">\n'
                "      Update: %s\n"
                "    </div>\n"
                '    <p id="%s">%s</p>\n'
                "  </div>\n" % (text, item_id, escape_text(notes)))
        return ("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                "<title>Steam Workshop::Change Notes</title>\n</head>\n<body>\n"
                '<div class="workshopItemTitle">%s</div>\n'
                '<div class="workshopItemChangeLog">\n%s</div>\n</body>\n</html>\n' % (title, "".join(entries)))

    def serve(self, handler, url, body):
        self.records.add(request_record(handler, url, body))
        try:
            self.reload_file()
        except (OSError, ValueError) as e:
            handler.send(500, "bad items file: %s" % e)
            return
        m = CHANGELOG_ROUTE.match(url.path)
        if not m or handler.command not in ("GET", "HEAD"):
            handler.send(404, "<html><body>Not Found</body></html>", "text/html; charset=utf-8")
            return
        item_id = str(int(m.group(1)))
        with self.lock:
            item = self.items.get(item_id)
        if item is None:
            handler.send(200, "<!DOCTYPE html>\n<html><body>\n<div class=\"error_ctn\">There was a problem "
                              "accessing the item. Please try again.</div>\n</body></html>\n",
                         "text/html; charset=utf-8")
            return
        fail = item.get("fail", "none")
        if fail != "none":
            if fail == "hang":
                self.stop.wait(min(float(item.get("hang_seconds", 20)), 300.0))
            handler.close_connection = True
            return
        status = int(item.get("status", 200))
        if "body" in item:
            handler.send(status, item["body"], "text/html; charset=utf-8")
            return
        offset = cookie_offset(handler.headers.get("Cookie"), self.default_offset)
        handler.send(status, self.page(item_id, item, offset), "text/html; charset=utf-8")


# ---------------------------------------------------------------- port-check service

UDP_MODES = ("ping", "silent", "hello_then_ping", "wrong_reply")
TCP_MODES = ("ping", "silent", "connect_only", "wrong_reply")


def is_loopback(address):
    return address.startswith("127.") or address == "::1"


class PortCheck:
    """/ip.php, /udp.php?port=N, /tcp.php?port=N. Control (POST /_control/settings, JSON):
    {"ip": "<exact /ip.php answer>" or null for the caller's address, "udp": <mode>,
     "tcp": <mode>, "reply_timeout": seconds}. Modes: udp "ping" (send PING, expect PONG),
    "silent" (do nothing), "hello_then_ping" (send HELLO, then PING), "wrong_reply" (send PANG);
    tcp "ping", "silent", "connect_only" (connect, send nothing), "wrong_reply".
    Each check is recorded with "check": {"proto", "port", "target", "outcome", "reply"};
    outcomes: "pong", "no_reply", "refused", "bad_reply", "skipped".
    """

    def __init__(self, records, stop, ip_text, reply_timeout):
        self.records = records
        self.stop = stop
        self.lock = threading.Lock()
        self.settings = {"ip": ip_text, "udp": "ping", "tcp": "ping", "reply_timeout": reply_timeout}

    def control(self, method, what, data):
        if what == "settings" and method in ("POST", "PUT"):
            data = data or {}
            if data.get("udp", "ping") not in UDP_MODES or data.get("tcp", "ping") not in TCP_MODES:
                raise ValueError("unknown mode")
            if "reply_timeout" in data and not 0 < float(data["reply_timeout"]) <= 30:
                raise ValueError("reply_timeout must be in (0, 30]")
            with self.lock:
                self.settings.update(data)
            return 200, dict(self.settings)
        if what == "settings" and method == "GET":
            with self.lock:
                return 200, dict(self.settings)
        return 404, {"error": "unknown control " + what}

    def check_udp(self, target, port, mode, timeout):
        if mode == "silent":
            return "skipped", ""
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind(("127.0.0.1", 0))
            s.connect((target, port))
            s.settimeout(timeout)
            try:
                if mode == "hello_then_ping":
                    s.send(b"HELLO")
                    time.sleep(0.05)
                s.send(b"PANG" if mode == "wrong_reply" else b"PING")
                reply = s.recv(512)
            except ConnectionRefusedError:
                return "refused", ""
            except socket.timeout:
                return "no_reply", ""
            return ("pong" if reply[:4] == b"PONG" else "bad_reply"), reply.decode("latin-1")

    def check_tcp(self, target, port, mode, timeout):
        if mode == "silent":
            return "skipped", ""
        try:
            s = socket.create_connection((target, port), timeout=timeout)
        except ConnectionRefusedError:
            return "refused", ""
        except OSError:
            return "no_reply", ""
        with s:
            s.settimeout(timeout)
            try:
                if mode == "connect_only":
                    self.stop.wait(timeout)
                    return "no_reply", ""
                s.sendall(b"PANG" if mode == "wrong_reply" else b"PING")
                reply = b""
                deadline = time.monotonic() + timeout
                while len(reply) < 4 and time.monotonic() < deadline:
                    chunk = s.recv(512)
                    if not chunk:
                        break
                    reply += chunk
            except socket.timeout:
                return "no_reply", ""
            except OSError:
                return "refused", ""
            if not reply:
                return "no_reply", ""
            return ("pong" if reply[:4] == b"PONG" else "bad_reply"), reply.decode("latin-1")

    def serve(self, handler, url, body):
        record = request_record(handler, url, body)
        with self.lock:
            settings = dict(self.settings)
        caller = handler.client_address[0]
        if url.path == "/ip.php":
            self.records.add(record)
            handler.send(200, settings["ip"] if settings["ip"] is not None else caller)
            return
        if url.path not in ("/udp.php", "/tcp.php"):
            self.records.add(record)
            handler.send(404, "not found")
            return
        proto = url.path[1:4]
        try:
            port = int(parse_qs(url.query).get("port", [""])[0])
            if not 0 < port < 65536:
                raise ValueError
        except ValueError:
            self.records.add(record)
            handler.send(400, "bad port")
            return
        if not is_loopback(caller):
            outcome, reply = "skipped", ""
        elif proto == "udp":
            outcome, reply = self.check_udp(caller, port, settings["udp"], float(settings["reply_timeout"]))
        else:
            outcome, reply = self.check_tcp(caller, port, settings["tcp"], float(settings["reply_timeout"]))
        self.records.add(dict(record, check={"proto": proto, "port": port, "target": caller,
                                             "outcome": outcome, "reply": reply}))
        handler.send(200, "%s %d: %s" % (proto.upper(), port, outcome))


# ---------------------------------------------------------------- main

class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="service", required=True)
    for name in ("discord", "community", "portcheck"):
        p = sub.add_parser(name)
        p.add_argument("--port", type=int, default=0)
        p.add_argument("--port-file")
        p.add_argument("--records")
        p.add_argument("--max-seconds", type=float, default=3600.0)
        if name == "discord":
            p.add_argument("--config", help="JSON array of behaviours, as for /_control/behaviour")
        elif name == "community":
            p.add_argument("--items", help="JSON file of items, re-read when it changes")
            p.add_argument("--default-tz-offset", type=int, default=-28800,
                           help="time-zone offset (seconds) when the request has no timezoneOffset cookie")
        else:
            p.add_argument("--ip", help="exact /ip.php answer (default: the caller's address)")
            p.add_argument("--reply-timeout", type=float, default=3.0)
    args = parser.parse_args(argv)

    stop = threading.Event()
    records = Records(args.records)
    if args.service == "discord":
        config = None
        if args.config:
            with open(args.config, encoding="utf-8") as f:
                config = json.load(f)
        service = DiscordSink(records, stop, config)
    elif args.service == "community":
        service = Community(records, stop, args.items, args.default_tz_offset)
        service.reload_file()
    else:
        service = PortCheck(records, stop, args.ip, args.reply_timeout)

    server = Server(("127.0.0.1", args.port), Handler)
    server.service = service
    port = server.server_address[1]

    def on_signal(signum, frame):
        stop.set()

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)

    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
    thread.start()
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % port)
        os.replace(tmp, args.port_file)
    print("LISTENING 127.0.0.1 %d" % port, flush=True)
    stop.wait(args.max_seconds)
    stop.set()
    server.shutdown()
    server.server_close()
    thread.join(5)
    return 0


if __name__ == "__main__":
    sys.exit(main())
