"""Helpers for the scenario tests: run Windows programs under Wine (the test run has already
exported WINEPREFIX, DISPLAY and WINEDEBUG), look at their windows through uiprobe.exe, and wait
for files and log lines. Every wait is bounded."""

import glob
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

BIN_DIR = os.environ.get("HW_BIN_DIR", "")
BUILD_DIR = os.environ.get("HW_BUILD_DIR", "")
HOSTWARDEN = os.path.join(BIN_DIR, "hostwarden.exe")
UIPROBE = os.path.join(BIN_DIR, "uiprobe.exe")
TITLE = "Tarvok Veyl - Hostwarden 1.7.3"


def to_windows_path(path):
    """A Linux path as Wine's Z: drive sees it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wait_until(predicate, timeout, interval=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


def probe(*args, timeout=30):
    """Runs uiprobe.exe. Its output goes through a file, not a pipe: Wine's desktop process,
    started by the first window call of a session, would inherit a pipe and hold it open."""
    with tempfile.TemporaryFile() as out:
        result = subprocess.run(["wine", UIPROBE, *[str(a) for a in args]], stdout=out,
                                stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                                timeout=timeout)
        out.seek(0)
        return result.returncode, out.read().decode("utf-8", "replace").strip()


def parse_window_line(line):
    m = re.match(r'(0x[0-9a-f]+) (\d+) (\S+) "(.*)"$', line)
    return (m.group(1), int(m.group(2)), m.group(3), m.group(4)) if m else None


def windows(pid=None):
    code, out = probe("windows", *( [pid] if pid else [] ))
    return [w for w in (parse_window_line(l) for l in out.splitlines()) if w]


def wait_window(title_part, timeout=20, window_class=None):
    args = ["wait", title_part, int(timeout * 1000)] + ([window_class] if window_class else [])
    code, out = probe(*args, timeout=timeout + 20)
    if code != 0:
        raise AssertionError(f"no window titled like {title_part!r} within {timeout}s; "
                             f"windows: {windows()}")
    return parse_window_line(out.splitlines()[0])


def message_box(pid=0, timeout=20):
    """The next visible message box (of the process with that Windows pid, or of any)."""
    code, out = probe("msgbox", pid, int(timeout * 1000), timeout=timeout + 20)
    if code != 0:
        raise AssertionError(f"no message box within {timeout}s; windows: {windows()}")
    return parse_window_line(out.splitlines()[0])


def main_window(timeout=20, pid=None):
    """The program's main window: a dialog holding the start/stop button 1006."""
    def find():
        for w in windows(pid):
            if w[2] == "#32770" and w[3].startswith(TITLE):
                controls = probe("controls", w[0])[1].splitlines()
                if any(line.startswith("1006 ") for line in controls):
                    return w
        return None
    return wait_until(find, timeout, interval=0.3, what="the main window")


def control_texts(hwnd):
    """The texts of a window's child controls by control id (`uiprobe controls`)."""
    texts = {}
    for line in probe("controls", hwnd)[1].splitlines():
        m = re.match(r'(-?\d+) (\S+) "(.*)" (\d) (\d)$', line)
        if m:
            texts.setdefault(int(m.group(1)), m.group(3))
    return texts


def wait_control_text(hwnd, control_id, expected, timeout=12):
    """Waits until the control shows `expected`; returns the texts of all controls then."""
    last = {}

    def check():
        nonlocal last
        last = control_texts(hwnd)
        return last if last.get(control_id) == expected else None
    try:
        return wait_until(check, timeout, interval=0.3, what=f"control {control_id} showing {expected!r}")
    except AssertionError as e:
        raise AssertionError(f"{e}; it shows {last.get(control_id)!r}") from None


def window_text(hwnd):
    return probe("text", hwnd)[1]


def message_box_text(hwnd):
    return probe("text", hwnd, 65535)[1]


def answer_message_box(hwnd, button_id):
    """Clicks IDOK (1), IDYES (6) or IDNO (7)."""
    code, _ = probe("click", hwnd, button_id)
    assert code == 0, f"could not click {button_id} on {hwnd}"


class Program:
    """One running program under Wine."""

    def __init__(self, exe, *args, cwd=None, env=None):
        self.args = ["wine", exe, *[str(a) for a in args]]
        self.output = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(self.args, cwd=cwd, env=env, stdout=self.output,
                                     stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)

    def wait(self, timeout):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def running(self):
        return self.proc.poll() is None

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(timeout=10)
        self.output.close()

    def text(self):
        """What the program wrote to its standard output and error so far."""
        self.output.seek(0)
        return self.output.read().decode("utf-8", "replace")


def log_files(base):
    return sorted(glob.glob(os.path.join(base, "Logs", "*.txt")))


def read_logs(base):
    text = ""
    for path in log_files(base):
        with open(path, "rb") as f:
            text += f.read().decode("utf-8", "replace")
    return text


def wait_log(base, needle, timeout=20):
    return wait_until(lambda: needle in read_logs(base), timeout, what=f"log line {needle!r}")


def simctl(*args):
    """simctl.exe's exit code and output (through a file, as every Wine program here)."""
    exe = os.path.join(BUILD_DIR, "testing", "gameserver", "bin", "simctl.exe")
    with tempfile.TemporaryFile() as out:
        code = subprocess.run(["wine", exe, *[str(a) for a in args]], stdout=out, stderr=subprocess.DEVNULL,
                              stdin=subprocess.DEVNULL, timeout=30, cwd="/").returncode
        out.seek(0)
        return code, out.read().decode("utf-8", "replace")


def kill_servers_below(folder):
    """Ends every simulated game server whose image lies below `folder`: servers that Hostwarden
    launched are not its children and would outlive the test (and be found by the next one)."""
    for image in glob.glob(os.path.join(folder, "**", "TarvokSandboxServer-Win64-Shipping.exe"), recursive=True):
        code, out = simctl("find", to_windows_path(image))
        if code == 0:
            for pid in out.split():
                simctl("kill", pid)


class ScenarioTest(unittest.TestCase):
    """Gives each test its own base folder and ends every program it started."""

    def setUp(self):
        if not os.path.exists(HOSTWARDEN):
            self.fail(f"{HOSTWARDEN} is missing: build the Windows configuration first")
        self.tmp = tempfile.mkdtemp(prefix="hw-scenario-")
        self.programs = []

    def tearDown(self):
        for i, p in enumerate(self.programs):
            if os.environ.get("HW_KEEP_TMP"):
                open(os.path.join(self.tmp, f"program{i}.out"), "w").write(p.text())
            p.kill()
        kill_servers_below(self.tmp)
        if not os.environ.get("HW_KEEP_TMP"):
            shutil.rmtree(self.tmp, ignore_errors=True)
        else:
            print("kept", self.tmp)

    def base_folder(self, name="base"):
        path = os.path.join(self.tmp, name)
        os.makedirs(path, exist_ok=True)
        return path

    def start(self, exe, *args, **kw):
        p = Program(exe, *args, **kw)
        self.programs.append(p)
        return p

    def start_hostwarden(self, base, *extra):
        return self.start(HOSTWARDEN, "-basefolder", to_windows_path(base), *extra)
