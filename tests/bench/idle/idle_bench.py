#!/usr/bin/python3
"""The cost of supervising an idle server for months: hostwarden.exe under Wine supervises the
simulated server for a while beside the floor program (hw_idle_floor.exe: a window as wide and
high as Hostwarden's, with visual styles and a four-part status bar with icons; once a second it
opens the server process and reads its exit code, times and memory, reads one file's
attributes, samples the system's CPU times and sets the three status bar parts whose text
changes every second). Prints both processes' CPU time and resident memory and their ratios.
The pointer is parked outside both windows while they are measured, as it is while the operator
works elsewhere.

    idle_bench.py [seconds]        (run by scripts/bench-idle.sh inside the Wine environment)

With HW_IDLE_MAPS set to a folder, both programs' memory maps (/proc/PID/smaps) at the end of the
measurement are copied there, to see where the resident memory lies.
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scenario"))
from harness import (BIN_DIR, BUILD_DIR, HOSTWARDEN, Program, answer_message_box, kill_servers_below, main_window,  # noqa: E402
                     message_box, probe, read_logs,
                     simctl, to_windows_path, wait_log)

IDYES = 6
TICKS = os.sysconf("SC_CLK_TCK")
IMAGE = os.path.join("TarvokSandbox", "Binaries", "Win64", "TarvokSandboxServer-Win64-Shipping.exe")


def wine_prefix(pid):
    """The Wine prefix a process runs in (None when unknown)."""
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            for item in f.read().split(b"\0"):
                if item.startswith(b"WINEPREFIX="):
                    return os.path.realpath(item[len(b"WINEPREFIX="):].decode("utf-8", "replace"))
    except OSError:
        pass
    return None


def linux_pid(exe_name):
    """The Linux process that runs a Windows program of that name in this benchmark's Wine prefix
    (the busiest, if several). Programs of the same name in other prefixes (other work trees'
    tests on the same machine) are not ours."""
    prefix = os.path.realpath(os.environ.get("WINEPREFIX", ""))
    best, best_ticks = None, -1
    for path in glob.glob("/proc/[0-9]*/cmdline"):
        try:
            with open(path, "rb") as f:
                cmdline = f.read().decode("utf-8", "replace").lower()
        except OSError:
            continue
        if exe_name.lower() not in cmdline:
            continue
        pid = int(path.split("/")[2])
        if wine_prefix(pid) != prefix:
            continue
        ticks = cpu_ticks(pid)
        if ticks is not None and ticks > best_ticks:
            best, best_ticks = pid, ticks
    return best


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime + stime
    except (OSError, IndexError, ValueError):
        return None


class ThreadClock:
    """A process's CPU time to the nanosecond, from its threads' scheduler statistics, read every
    half second: the clock ticks of /proc/PID/stat count in hundredths of a second, too coarse
    for programs that use a tenth of a second a minute. A thread that ends between two reads
    loses at most its last half second."""

    def __init__(self, pid):
        self.pid, self.first, self.last = pid, {}, {}
        self.read(first=True)

    def read(self, first=False):
        for path in glob.glob(f"/proc/{self.pid}/task/*/schedstat"):
            try:
                with open(path) as f:
                    ns = int(f.read().split()[0])
            except (OSError, IndexError, ValueError):
                continue
            tid = path.split("/")[4]
            if first:
                self.first[tid] = ns
            self.last[tid] = ns

    def seconds(self):
        return sum(ns - self.first.get(tid, 0) for tid, ns in self.last.items()) / 1e9


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def park_pointer():
    """Moves the X pointer to a corner of the screen outside every visible window. A pointer
    resting on a window's controls makes the system track it for hover effects several times a
    second, which is not the supervision being measured (and the floor has no controls)."""
    rects = []
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""], capture_output=True, text=True)
    for window in found.stdout.split():
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True)
        g = dict(line.split("=", 1) for line in geometry.stdout.split() if "=" in line)
        try:
            rects.append((int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])))
        except (KeyError, ValueError):
            continue
    display = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True).stdout.split()
    width, height = (int(display[0]), int(display[1])) if len(display) == 2 else (1280, 900)
    # Wine keeps an unnamed window over the whole screen that no program draws in.
    rects = [r for r in rects if (r[2], r[3]) != (width, height)]
    corners = [(width - 1, height - 1), (0, height - 1), (width - 1, 0), (0, 0)]
    free = [c for c in corners if not any(x <= c[0] < x + w and y <= c[1] < y + h for x, y, w, h in rects)]
    point = (free or corners)[0]
    subprocess.run(["xdotool", "mousemove", str(point[0]), str(point[1])], check=False)
    return point if free else f"{point} (every corner is covered by a window)"


def main():
    seconds = int(sys.argv[1]) if len(sys.argv) > 1 else 120
    steamcmd_bin = os.path.join(BUILD_DIR, "testing", "steamcmd", "bin")
    tmp = tempfile.mkdtemp(prefix="hw-idle-")
    base = os.path.join(tmp, "base")
    os.makedirs(base)
    programs = []
    try:
        shutil.copy(os.path.join(steamcmd_bin, "steamcmd.exe"), base)
        shutil.copytree(os.path.join(steamcmd_bin, "simpayload"), os.path.join(base, "simpayload"))
        server = os.path.join(base, "TarvokVeylDedicatedServer")
        shutil.copytree(os.path.join(steamcmd_bin, "simpayload"), server)
        hostwarden = Program(HOSTWARDEN, "-basefolder", to_windows_path(base))
        programs.append(hostwarden)
        window = main_window(timeout=60)[0]
        probe("command", window, 1006)
        # A fresh installation has unsaved settings: the start asks to save them first.
        box = message_box(timeout=10)
        answer_message_box(box[0], IDYES)
        try:
            wait_log(base, "**** Server is running ****", timeout=120)
        except AssertionError:
            print(read_logs(base)[-4000:], file=sys.stderr)  # why the server did not come up
            raise
        code, out = simctl("find", to_windows_path(os.path.join(server, IMAGE)))
        server_pid = out.split()[0]
        log_file = to_windows_path(os.path.join(server, "TarvokSandbox", "Saved", "Logs", "TarvokSandbox.log"))
        # The floor's window gets the main window's size (its status bar is as wide).
        size = probe("rect", window)[1].split()[2:4]
        floor = Program(os.path.join(BIN_DIR, "hw_idle_floor.exe"), server_pid, log_file, *size)
        programs.append(floor)
        print(f"pointer parked at {park_pointer()}")
        time.sleep(15)  # both settle: first polls, version probe, log read

        pids = {"hostwarden.exe": linux_pid("hostwarden.exe"), "hw_idle_floor.exe": linux_pid("hw_idle_floor.exe")}
        start = {name: cpu_ticks(pid) for name, pid in pids.items()}
        clocks = {name: ThreadClock(pid) for name, pid in pids.items()}
        began = time.monotonic()
        while time.monotonic() - began < seconds:
            time.sleep(0.5)
            for clock in clocks.values():
                clock.read()
        elapsed = time.monotonic() - began
        figures = {}
        for name, pid in pids.items():
            cpu = clocks[name].seconds()
            ticks = (cpu_ticks(pid) - start[name]) / TICKS
            figures[name] = (cpu, 100.0 * cpu / elapsed, rss_kib(pid) / 1024.0, ticks)
        maps = os.environ.get("HW_IDLE_MAPS")
        if maps:
            os.makedirs(maps, exist_ok=True)
            for name, pid in pids.items():
                shutil.copy(f"/proc/{pid}/smaps", os.path.join(maps, name + ".smaps"))
        print(f"idle supervision for {elapsed:.0f} s (server pid {server_pid}, windows {'x'.join(size)} px)")
        print(f"{'':20s} {'CPU s':>8s} {'% of a core':>12s} {'RSS MB':>8s} {'CPU s by ticks':>15s}")
        for name, (cpu, percent, rss, ticks) in figures.items():
            print(f"{name:20s} {cpu:8.3f} {percent:12.3f} {rss:8.1f} {ticks:15.2f}")
        print("machine load (1, 5, 15 minutes): %.2f %.2f %.2f" % os.getloadavg())
        hw, fl = figures["hostwarden.exe"], figures["hw_idle_floor.exe"]
        print(f"ratio hostwarden/floor: CPU {hw[0] / max(fl[0], 1e-9):.2f}x, memory {hw[2] / max(fl[2], 1e-9):.2f}x")
    finally:
        for p in programs:
            p.kill()
        kill_servers_below(tmp)
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
