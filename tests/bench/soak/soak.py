#!/usr/bin/python3
"""Months of supervision pressed into hours: hostwarden.exe under Wine supervises the simulated
server while everything that happens over months happens fast. A restart is scheduled every
quarter hour (96 a day) with its three warnings over RCON and a Discord notice for each; a player
joins every new server so that the warnings are sent rather than skipped; the server crashes seven
minutes into every quarter hour and is brought back; every stop is backed up with trimming on; the
status page is polled twice a second with a login and a logout every minute.

Every minute it samples Hostwarden's resident memory, Linux threads and open descriptors, and
through uiprobe the Windows handles, GDI and USER objects and windows (-1 where the system cannot
tell: Wine counts neither a process's handles nor its GDI and USER objects, so there the Linux
descriptors, which Wine opens for the files, sockets and events a program holds, and the windows
stand in for them).
At the end it prints the samples, start/end/peak of each, the same figures at the end of every
quarter-hour cycle, the crash and restart counts, the backups, the log's growth per hour and any
process left behind, with a verdict per goal.

    soak.py HOURS      (run by scripts/soak.sh inside the Wine environment)
"""

import glob
import http.cookiejar
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scenario"))
sys.path.insert(0, os.path.join(HERE, "..", "idle"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "testing", "gameserver", "tests"))
from harness import (BUILD_DIR, HOSTWARDEN, Program, answer_message_box, kill_servers_below,  # noqa: E402
                     log_files, main_window, message_box, probe, to_windows_path, wait_until)
from idle_bench import linux_pid, park_pointer, rss_kib  # noqa: E402
import simlib  # noqa: E402

SERVICES = os.path.join(HERE, "..", "..", "..", "testing", "services", "hw_services.py")
GAME_FOLDER = "TarvokVeylDedicatedServer"
SAVED = os.path.join("TarvokSandbox", "Saved")
CONFIG = os.path.join(SAVED, "Config", "WindowsServer")
START_STOP = 1006
IDYES = 6
DAY = 86400
CYCLE = 900           # a scheduled restart every quarter hour
CRASH_AT = 7 * 60     # seconds into each cycle
WEB_PASSWORD = "soak-pass"
HOOK = "/api/webhooks/77/soak"
WARNINGS = [(120, "Restart in 2 minutes"), (60, "Restart in 1 minute"), (30, "Restart in 30 seconds")]


def write_ini(path, sections):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="\r\n") as f:
        for section, keys in sections.items():
            f.write(section + "\n" + "".join(f"{k}={v}\n" for k, v in keys.items()) + "\n")


class LogWatch:
    """Counts lines of Hostwarden's logs as they grow, reading only what is new."""

    def __init__(self, base, needles):
        self.base, self.offsets, self.rest = base, {}, {}
        self.counts = {n: 0 for n in needles}

    def update(self):
        for path in log_files(self.base):
            offset = self.offsets.get(path, 0)
            with open(path, "rb") as f:
                f.seek(offset)
                data = f.read()
            self.offsets[path] = offset + len(data)
            text = self.rest.get(path, "") + data.decode("utf-8", "replace")
            lines = text.split("\n")
            self.rest[path] = lines.pop()
            for line in lines:
                for needle in self.counts:
                    if needle in line:
                        self.counts[needle] += 1
        return self.counts

    def size(self):
        return sum(os.path.getsize(p) for p in log_files(self.base))


class WebClient(threading.Thread):
    """The status page polled twice a second; a login and a logout every minute."""

    def __init__(self, url):
        super().__init__(daemon=True)
        self.url, self.stop, self.requests, self.errors, self.logins = url, threading.Event(), 0, 0, 0

    def get(self, opener, path, data=None):
        try:
            with opener.open(self.url + path, data=data, timeout=10) as resp:
                resp.read()
            self.requests += 1
        except Exception:  # noqa: BLE001 - counted, the soak goes on
            self.errors += 1

    def run(self):
        plain = urllib.request.build_opener()
        n = 0
        while not self.stop.wait(0.5):
            n += 1
            self.get(plain, "/status.json" if n % 10 else "/")
            if n % 120 == 0:
                jar = http.cookiejar.CookieJar()
                session = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(jar))
                self.get(session, "/loginResult", urllib.parse.urlencode({"password": WEB_PASSWORD}).encode())
                self.get(session, "/")
                self.get(session, "/logout")
                self.logins += 1


def resources(winpid):
    code, out = probe("resources", winpid)
    values = dict(item.split("=") for item in out.split() if "=" in item) if code == 0 else {}
    return {k: int(values.get(k, -1)) for k in ("handles", "gdi", "user", "windows")}


def linux_counts(pid):
    threads = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("Threads:"):
                threads = int(line.split()[1])
    return {"rss_mb": rss_kib(pid) / 1024.0, "threads": threads, "fds": len(os.listdir(f"/proc/{pid}/fd"))}


def server_processes(folder):
    """Linux processes still running a program from below `folder` (the simulated server)."""
    needle = os.path.basename(folder).lower()
    found = []
    for path in glob.glob("/proc/[0-9]*/cmdline"):
        try:
            with open(path, "rb") as f:
                cmdline = f.read().decode("utf-8", "replace").lower()
        except OSError:
            continue
        if needle in cmdline and "tarvoksandboxserver" in cmdline:
            found.append(int(path.split("/")[2]))
    return found


def main():
    hours = float(sys.argv[1]) if len(sys.argv) > 1 else 2.0
    seconds = int(hours * 3600)
    steamcmd_bin = os.path.join(BUILD_DIR, "testing", "steamcmd", "bin")
    tmp = tempfile.mkdtemp(prefix="hw-soak-")
    base = os.path.join(tmp, "base")
    server = os.path.join(base, GAME_FOLDER)
    backups = os.path.join(tmp, "backups")
    os.makedirs(base)
    programs = []
    port_file = os.path.join(tmp, "discord-port")
    sink = subprocess.Popen([sys.executable, SERVICES, "discord", "--port", "0", "--port-file", port_file,
                             "--max-seconds", str(seconds + 1800)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    web = None
    try:
        for name in os.listdir(steamcmd_bin):
            source = os.path.join(steamcmd_bin, name)
            (shutil.copytree if os.path.isdir(source) else shutil.copy2)(
                source, os.path.join(base, name) if os.path.isdir(source) else base)
        sink_url = "http://127.0.0.1:%d" % int(wait_until(
            lambda: os.path.exists(port_file) and open(port_file).read().strip(), 15, what="the Discord sink"))
        rcon_port, web_port = simlib.free_port(), simlib.free_port()
        config = os.path.join(server, CONFIG)
        write_ini(os.path.join(config, "Engine.ini"), {"[OnlineSubsystem]": {"ServerName": "Soak Server"}})
        write_ini(os.path.join(config, "Game.ini"), {
            "[/Script/Engine.GameSession]": {"MaxPlayers": "10"},
            "[RconPlugin]": {"RconEnabled": "True", "RconPort": str(rcon_port), "RconPassword": "soak rcon"}})
        settings = {
            "HostwardenStartIfNotRunningEnabled": "True",  # a crashed server is brought back
            "HostwardenAutoRestartEnabled": "True",
            "HostwardenAutoRestartTime": str(DAY),
            "HostwardenAutoRestartMinimumUpTime": str(DAY),
            "HostwardenAutoRestartPerDay": str(DAY // CYCLE),
            "HostwardenBackupEnabled": "True",
            "HostwardenBackupPath": to_windows_path(backups).replace("\\", "/"),
            "HostwardenBackupTrimmingEnabled": "True",
            "HostwardenBackupTrimmingLimit": "1",
            "HostwardenAutoUpdateStrategy": "1",
            "HostwardenDiscordEnabled": "True",
            "HostwardenDiscordWebHooks": f'"{sink_url}{HOOK}"',
        }
        for i, (delay, text) in enumerate(WARNINGS, 1):
            settings[f"HostwardenAutoRestartWarningDelay{i}"] = str(DAY + delay)
            settings[f"HostwardenAutoRestartWarningMessage{i}"] = f'"{text}"'
        write_ini(os.path.join(config, "ServerSettings.ini"), {"[ServerSettings]": settings})
        write_ini(os.path.join(config, "Hostwarden.ini"), {"[WebPage]": {
            "WebPageEnabled": "True", "WebPagePort": str(web_port), "WebPagePassword": WEB_PASSWORD}})

        env = dict(os.environ, HW_SIM_READY_DELAY_MS="3000", HW_SIM_CLOSE_DELAY_MS="300")
        hostwarden = Program(HOSTWARDEN, "-basefolder", to_windows_path(base), env=env)
        programs.append(hostwarden)
        window = main_window(timeout=60)[0]
        winpid = int(probe("pid", window)[1])
        probe("command", window, START_STOP)
        try:
            answer_message_box(message_box(timeout=5)[0], IDYES)  # unsaved settings are saved first
        except AssertionError:
            pass
        watch = LogWatch(base, ["**** Server is running ****", "**** Server process ID has changed from",
                                "Starting the server auto-restart procedure...", "Starting the backup to folder",
                                "Backup done", "Join succeeded: Soaker", "CRITICAL", "Trimming"])
        wait_until(lambda: watch.update()["**** Server is running ****"] >= 1, 120, 1, "the first server start")
        print(f"pointer parked at {park_pointer()}", flush=True)
        pid = linux_pid("hostwarden.exe")
        web = WebClient(f"http://127.0.0.1:{web_port}")
        web.start()

        control = os.path.join(server, SAVED, "SimControl.txt")
        began = time.time()
        log_start = watch.size()
        samples, cycle_ends, crashes = [], [], 0
        running_seen = watch.counts["**** Server is running ****"]
        started_at = began
        next_sample = began
        last_cycle = int(began // CYCLE)
        crashed_in = None
        print(f"soak for {hours:g} h: a restart every {CYCLE // 60} minutes, a crash {CRASH_AT // 60} minutes into "
              "each, the page polled twice a second", flush=True)
        print(f"{'min':>4s} {'RSS MB':>7s} {'thr':>4s} {'fds':>4s} {'handles':>7s} {'gdi':>5s} {'user':>5s} "
              f"{'wnd':>4s} {'starts':>6s}", flush=True)
        while time.time() - began < seconds:
            time.sleep(1)
            counts = watch.update()
            if counts["**** Server is running ****"] > running_seen:
                running_seen = counts["**** Server is running ****"]
                started_at = time.time()
                with open(control, "a") as f:  # every new server gets a player, so warnings are sent
                    f.write("join Soaker\n")
            now = time.time()
            cycle = int(now // CYCLE)
            # A crash only well after a start: crashes soon after a launch are the crash-loop
            # guard's business, not this run's.
            if now % CYCLE >= CRASH_AT and crashed_in != cycle and now - started_at > 180:
                with open(control, "a") as f:
                    f.write("crash\n")
                crashed_in, crashes = cycle, crashes + 1
            if now >= next_sample:
                next_sample += 60
                sample = {"minute": round((now - began) / 60), **linux_counts(pid), **resources(winpid),
                          "starts": running_seen}
                samples.append(sample)
                print(f"{sample['minute']:4d} {sample['rss_mb']:7.1f} {sample['threads']:4d} {sample['fds']:4d} "
                      f"{sample['handles']:7d} {sample['gdi']:5d} {sample['user']:5d} {sample['windows']:4d} "
                      f"{sample['starts']:6d}", flush=True)
            if cycle != last_cycle:
                last_cycle = cycle
            # The end of a cycle: a minute before the next restart, when everything has settled.
            if now % CYCLE >= CYCLE - 60 and (not cycle_ends or cycle_ends[-1][0] != cycle):
                cycle_ends.append((cycle, {**linux_counts(pid), **resources(winpid)}))
        elapsed = time.time() - began
        web.stop.set()
        counts = watch.update()
        log_growth = (watch.size() - log_start) / max(elapsed / 3600, 1e-9)

        # Stop the server from the window, then close Hostwarden, and look for anything left.
        probe("command", window, START_STOP)
        try:
            answer_message_box(message_box(timeout=5)[0], IDYES)  # a stop may ask first
        except AssertionError:
            pass
        try:
            wait_until(lambda: watch.update()["Backup done"] >= counts["Starting the backup to folder"] + 1, 120, 1,
                       "the last stop's backup")
        except AssertionError as e:
            print(f"after the soak: {e}")
        probe("close", window)
        hostwarden.wait(60)
        time.sleep(3)
        left = server_processes(base)

        keys = ["rss_mb", "threads", "fds", "handles", "gdi", "user", "windows"]
        print()
        print(f"{'':10s} " + " ".join(f"{k:>8s}" for k in keys))
        first = cycle_ends[0][1] if cycle_ends else samples[0]
        for label, row in (("start", samples[0]), ("cycle 1", first), ("end", samples[-1]),
                           ("peak", {k: max(s[k] for s in samples) for k in keys})):
            print(f"{label:10s} " + " ".join(f"{row[k]:8.1f}" if k == "rss_mb" else f"{row[k]:8d}" for k in keys))
        print("cycle ends: " + "; ".join(f"{c[1]['rss_mb']:.1f} MB/{c[1]['threads']} thr/{c[1]['handles']} h/"
                                         f"{c[1]['windows']} w" for c in cycle_ends))
        scheduled = counts["Starting the server auto-restart procedure..."]
        relaunches = counts["**** Server process ID has changed from"]
        print(f"{elapsed / 3600:.2f} h: {crashes} crashes injected, {scheduled} scheduled restarts, "
              f"{counts['**** Server is running ****']} server starts, {relaunches} relaunches, "
              f"{counts['Starting the backup to folder']} backups started, {counts['Backup done']} done, "
              f"{web.requests} page requests ({web.errors} failed), {web.logins} logins")
        print(f"log growth: {log_growth / 1024:.0f} KiB per hour; processes left behind: {left or 'none'}")
        posts = json.loads(urllib.request.urlopen(sink_url + "/_records", timeout=10).read().decode())
        print(f"Discord posts: {sum(1 for p in posts if p['method'] == 'POST')}")

        verdicts = []
        ends = [c[1] for c in cycle_ends[1:]] or [samples[-1]]
        memory_ok = all(e["rss_mb"] <= first["rss_mb"] * 1.05 for e in ends)
        verdicts.append(("memory within 5 % of the first cycle's end", memory_ok))
        for key in ("threads", "fds", "handles", "gdi", "user", "windows"):
            if first[key] < 0:
                continue  # not counted on this system
            verdicts.append((f"{key} back to the first cycle's count at every cycle's end",
                             all(e[key] == first[key] for e in ends)))
        expected_starts = 1 + crashes + scheduled
        verdicts.append((f"every crash and restart relaunched once ({expected_starts} expected starts)",
                         counts["**** Server is running ****"] == expected_starts))
        verdicts.append(("every backup complete", counts["Backup done"] == counts["Starting the backup to folder"]))
        verdicts.append(("no process left behind", not left))
        for text, ok in verdicts:
            print(f"{'PASS' if ok else 'FAIL'}  {text}")
        return 0 if all(ok for _, ok in verdicts) else 1
    finally:
        if web:
            web.stop.set()
        for p in programs:
            p.kill()
        kill_servers_below(tmp)
        sink.terminate()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    # A soak stopped from outside still ends every program it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    signal.signal(signal.SIGINT, signal.default_int_handler)
    sys.exit(main())
