"""Helpers for the simulated game server tests: a private copy of the payload per test, the
server started through its starter under Wine, the control file, the log, and simctl.exe."""

import argparse
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None

IMAGE_RELATIVE = "TarvokSandbox/Binaries/Win64/TarvokSandboxServer-Win64-Shipping.exe"
READY_MARKER = "(Engine Initialization)"
LINE_PREFIX = re.compile(r"^\[\d{4}\.\d\d\.\d\d-\d\d\.\d\d\.\d\d:\d{3}\]\[[ \d]{3}\]")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--payload", required=True)
    parser.add_argument("--simctl", required=True)
    parser.add_argument("--revision", required=True)
    parser.add_argument("--snapshot", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine(*args, timeout=30, env=None, capture=True):
    """Runs a Windows program; stdout is captured only for programs that start no children."""
    return subprocess.run(["wine", *args], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE if capture else subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=timeout, cwd="/", env=env,
                          text=True, errors="replace")


def simctl(*args, timeout=30):
    return wine(ARGS.simctl, *args, timeout=timeout)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(predicate, timeout, step=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


def write_ini(path, sections, encoding="utf-8"):
    """sections: {"[Name]": {"Key": "Value"}}; encoding "utf-16" writes UTF-16LE with BOM."""
    text = ""
    for section, keys in sections.items():
        text += section + "\r\n" + "".join(f"{k}={v}\r\n" for k, v in keys.items()) + "\r\n"
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"\xff\xfe" + text.encode("utf-16-le") if encoding == "utf-16" else text.encode(encoding))


def start_rcon_installation(prefix, password):
    """A fresh installation whose simulated server runs with RCON on a free port, ready for
    connections: (folder, installation, port, pid). The caller ends it with cleanup()."""
    tmp = tempfile.mkdtemp(prefix=prefix)
    inst = Installation(tmp)
    port = free_port()
    write_ini(os.path.join(inst.config, "Game.ini"),
              {"[RconPlugin]": {"RconEnabled": "True", "RconPort": str(port), "RconPassword": password}})
    inst.sim_settings(ReadyDelayMs=200)
    try:
        pid = inst.start(["/Game/Maps/TarvokSandbox/TarvokSandbox"])
        inst.wait_log(f"RCON listening on port {port}")
    except Exception:
        inst.cleanup()
        shutil.rmtree(tmp, True)
        raise
    return tmp, inst, port, pid


class Installation:
    """A private installation folder made from the payload."""

    def __init__(self, root):
        self.folder = os.path.join(root, "TarvokVeylDedicatedServer")
        shutil.copytree(ARGS.payload, self.folder)
        self.saved = os.path.join(self.folder, "TarvokSandbox", "Saved")
        self.config = os.path.join(self.saved, "Config", "WindowsServer")
        self.log_path = os.path.join(self.saved, "Logs", "TarvokSandbox.log")
        self.heartbeat_path = os.path.join(self.saved, "Heartbeat.txt")
        self.control_path = os.path.join(self.saved, "SimControl.txt")
        self.image = os.path.join(self.folder, IMAGE_RELATIVE)
        self.pids = []

    def sim_settings(self, **values):
        with open(os.path.join(os.path.dirname(self.image), "SimServer.ini"), "w") as f:
            f.write("[SimServer]\n" + "".join(f"{k}={v}\n" for k, v in values.items()))

    def start(self, parameters, env_extra=None):
        """Opens the starter with the parameters; returns the server's pid, found by image path."""
        old_log = os.stat(self.log_path).st_ino if os.path.exists(self.log_path) else None
        env = dict(os.environ)
        env.update(env_extra or {})
        starter = wine(os.path.join(self.folder, "TarvokSandboxServer.exe"), *parameters,
                       env=env, capture=False)
        if starter.returncode != 0:
            raise AssertionError(f"starter exited with {starter.returncode}")
        pid = wait_until(self.find_pid, 15, 0.2)
        if not pid:
            raise AssertionError("no server process found by its image path")
        self.pids.append(pid)
        # The new process starts its own log file (the old one is kept under another name).
        if not wait_until(lambda: os.path.exists(self.log_path) and
                          os.stat(self.log_path).st_ino != old_log, 15):
            raise AssertionError("the server did not start a new log")
        return pid

    def find_pid(self):
        r = simctl("find", winpath(self.image))
        return int(r.stdout.split()[0]) if r.returncode == 0 else None

    def cleanup(self):
        for pid in self.pids:
            simctl("kill", str(pid))
        self.pids = []

    def control(self, *lines):
        with open(self.control_path, "a", encoding="utf-8") as f:
            f.write("".join(line + "\n" for line in lines))

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace", newline="") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def wait_log(self, text, timeout=15):
        if not wait_until(lambda: text in self.log(), timeout):
            raise AssertionError(f"log never showed {text!r}:\n{self.log()[-3000:]}\n"
                                 f"{self.describe_files()}")

    def describe_files(self):
        """Sizes and tails of the control and heartbeat files, for failure messages."""
        out = []
        for path in (self.control_path, self.heartbeat_path):
            try:
                with open(path, "rb") as f:
                    data = f.read()
                out.append(f"{os.path.basename(path)}: {len(data)} bytes, ends {data[-120:]!r}")
            except OSError as e:
                out.append(f"{os.path.basename(path)}: {e}")
        return "\n".join(out)

    def wait_exit(self, pid, ms):
        """The exit code; None while it still runs after ms; GONE when it had already ended."""
        return self._report(pid, ms, simctl("wait", str(pid), str(ms), timeout=ms / 1000 + 30))

    def close(self, pid, ms):
        """Posts the close message, then waits as wait_exit (the process is opened first)."""
        return self._report(pid, ms, simctl("close", str(pid), str(ms), timeout=ms / 1000 + 30))

    def command_and_wait(self, pid, line, ms):
        """Appends a control line, then waits as wait_exit (the process is opened first)."""
        r = simctl("control", str(pid), str(ms), winpath(self.control_path), line, timeout=ms / 1000 + 30)
        return self._report(pid, ms, r)

    def _report(self, pid, ms, r):
        if r.returncode == 2:
            return None
        if r.returncode not in (0, 3):
            raise AssertionError(f"simctl failed with {r.returncode}")
        if pid in self.pids:
            self.pids.remove(pid)
        return GONE if r.returncode == 3 else int(r.stdout.strip())


GONE = "gone"


class ServerTestCase(unittest.TestCase):
    """Each test gets its own installation; every server it started is killed afterwards."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="hw-gameserver-")
        self.inst = Installation(self.tmp)
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.addCleanup(self.inst.cleanup)


# Source RCON on the wire.
def rcon_packet(pid, ptype, body):
    data = body if isinstance(body, bytes) else body.encode()
    return struct.pack("<iii", len(data) + 10, pid, ptype) + data + b"\0\0"


def parse_packets(data):
    """Splits a byte string into (size, id, type, body) tuples; the rest stays unparsed."""
    packets = []
    while len(data) >= 4:
        size = struct.unpack_from("<i", data)[0]
        if size < 10 or len(data) < 4 + size:
            break
        pid, ptype = struct.unpack_from("<ii", data, 4)
        packets.append((size, pid, ptype, data[12:4 + size - 2]))
        data = data[4 + size:]
    return packets, data


class RawRcon:
    def __init__(self, port, timeout=5):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.pending = b""

    def close(self):
        self.sock.close()

    def send(self, pid, ptype, body):
        self.sock.sendall(rcon_packet(pid, ptype, body))

    def chunks(self, total, timeout=5):
        """Receives until total bytes came; returns the chunks as the receive calls saw them."""
        got, out = 0, []
        deadline = time.monotonic() + timeout
        while got < total and time.monotonic() < deadline:
            chunk = self.sock.recv(65536)
            if not chunk:
                break
            out.append(chunk)
            got += len(chunk)
        return out

    def packets(self, count, timeout=5):
        """Up to count whole packets; bytes of a following packet stay for the next call."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            packets, _ = parse_packets(self.pending)
            if len(packets) >= count:
                break
            chunk = self.sock.recv(65536)
            if not chunk:
                break
            self.pending += chunk
        packets, rest = parse_packets(self.pending)
        taken = packets[:count]
        self.pending = b"".join(rcon_packet(p[1], p[2], p[3]) for p in packets[count:]) + rest
        return taken
