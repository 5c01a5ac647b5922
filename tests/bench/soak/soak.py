#!/usr/bin/python3
"""Months of supervision pressed into hours: hostwarden.exe under Wine supervises the simulated
server while everything that happens over months happens fast. A restart is scheduled every
quarter hour (96 a day) with its three warnings over RCON and a Discord notice for each; a player
joins every new server so that the warnings are sent rather than skipped; the server crashes seven
minutes into every quarter hour and is brought back; every stop is backed up with trimming on; the
status page is polled twice a second with a login and a logout every minute; the background update
check ("Check for Updates and Restart") runs every five minutes against the simulated SteamCMD and
the Steam Community stand-in, where nothing is ever newer than what is installed, so that no check
may restart the server.

Every minute it samples Hostwarden's resident memory, Linux threads and open descriptors, and
through uiprobe the Windows handles, GDI and USER objects and windows (-1 where the system cannot
tell: Wine answers a process's handle count only in the system's handle list, where uiprobe
counts them, and counts no GDI and USER objects, so there the Linux descriptors, which Wine opens
for the files, sockets and events a program holds, and the windows stand in for those).
At the end it prints the samples, start/end/peak of each, the same figures at the end of every
quarter-hour cycle (there the least of five readings over eight seconds, so that a request caught
at work does not count as growth), the crash and restart counts, the backups, the update checks, the log's growth
per hour and any process left behind, with a verdict per goal.

    soak.py HOURS            (run by scripts/soak.sh inside the Wine environment)
    soak.py --report FILE    the figures and verdicts again from a kept record.json

HW_SOAK_KEEP=FOLDER keeps Hostwarden's Logs folder, the SteamCMD call log and the samples (JSON)
there before the run's temporary folder is removed, and Hostwarden's memory map (/proc/PID/smaps)
at each cycle end as cycle-N.smaps.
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
CHECK_PERIOD = 300    # the background update check
SERVER_APP, WORKSHOP_APP = 3418280, 3418270
MOD = 2900000101
# The check starts only while the server runs steadily and the longest warning fits before the
# next restart: a check slot this close after a restart or a crash, or this close before a
# restart, may be skipped.
SETTLE = 60
CHECK_START = "Starting to check if the server and mods"
NOTHING = "- Did not find anything to update"
FOUND = "Found some elements to update: "
ALREADY = "Already checking for updates"
TIMER = f"Setting the background mod check to every {CHECK_PERIOD // 60} minutes"


def write_ini(path, sections):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="\r\n") as f:
        for section, keys in sections.items():
            f.write(section + "\n" + "".join(f"{k}={v}\n" for k, v in keys.items()) + "\n")


def line_time(line):
    """A log line's time stamp ("[2027-01-03 10:54:09.139] ..."), in local time as Wine's clock
    is the host's; the time now if it has none."""
    try:
        stamp = line[1:line.index("]")]
        return time.mktime(time.strptime(stamp[:19], "%Y-%m-%d %H:%M:%S")) + float("0" + stamp[19:])
    except ValueError:
        return time.time()


class LogWatch:
    """Counts lines of Hostwarden's logs as they grow, reading only what is new."""

    def __init__(self, base, needles, timed=()):
        self.base, self.offsets, self.rest = base, {}, {}
        self.counts = {n: 0 for n in needles}
        self.times = {n: [] for n in timed}  # the time stamps of these lines (as time.time())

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
                        if needle in self.times:
                            self.times[needle].append(line_time(line))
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


def quiet_counts(pid, winpid, readings=5, gap=2.0):
    """The counts at a cycle's end: the least of a few readings some seconds apart, so that a
    page request or a worker caught in the middle of its work is not taken for growth (what has
    grown stays up in every reading)."""
    rows = []
    for i in range(readings):
        if i:
            time.sleep(gap)
        rows.append({**linux_counts(pid), **resources(winpid)})
    return {key: min(row[key] for row in rows) for key in rows[0]}


def server_processes(folder):
    """Linux processes still running a program from below `folder` (the simulated server). The
    folder's name is the run's own (a temporary folder's): other runs' servers do not count."""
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


def community_item(port, item_id, item):
    request = urllib.request.Request(f"http://127.0.0.1:{port}/_control/items/{item_id}",
                                     data=json.dumps(item).encode(), method="PUT",
                                     headers={"Content-Type": "application/json"})
    urllib.request.urlopen(request, timeout=10).close()


def check_slots(timer_set, end):
    """The background check's timer slots from the timer's start to `end`, each as (time, open):
    open when the server has settled since the last restart or crash and the longest warning
    still fits before the next restart (so the check must run), closed otherwise."""
    slots = []
    t = timer_set + CHECK_PERIOD
    while t <= end:
        into = t % CYCLE  # Wine's clock is the host's (UTC): restarts fall on the quarter hours
        closed = (into < SETTLE or CRASH_AT <= into < CRASH_AT + SETTLE
                  or into >= CYCLE - WARNINGS[0][0] - SETTLE // 6)
        slots.append((t, not closed))
        t += CHECK_PERIOD
    return slots


def keep_files(keep, base, steamcmd_log, record):
    os.makedirs(keep, exist_ok=True)
    if os.path.isdir(os.path.join(base, "Logs")):
        shutil.copytree(os.path.join(base, "Logs"), os.path.join(keep, "Logs"), dirs_exist_ok=True)
    if os.path.exists(steamcmd_log):
        shutil.copy2(steamcmd_log, keep)
    with open(os.path.join(keep, "record.json"), "w") as f:
        json.dump(record, f, indent=1)


def report(r):
    """Prints a run's figures and a verdict per goal from its record (as kept in record.json);
    returns the exit code."""
    samples, cycle_ends, counts, final = r["samples"], r["cycle_ends"], r["counts"], r["final_counts"]
    hours, elapsed, left, exit_code = r["hours"], r["ended"] - r["began"], r["left"], r["exit_code"]
    keys = ["rss_mb", "threads", "fds", "handles", "gdi", "user", "windows"]
    # The cycles that ran from their beginning inside the soak; the first of them is the baseline
    # (a part cycle before it ends before the first restart, crash and update check).
    full = [c for c in cycle_ends if c[0] * CYCLE >= r["began"]] or cycle_ends
    first = full[0][1] if full else samples[0]
    ends = [c[1] for c in full[1:]] or [samples[-1]]
    print()
    print(f"{'':10s} " + " ".join(f"{k:>8s}" for k in keys))
    for label, row in (("start", samples[0]), ("cycle 1", first), ("end", samples[-1]),
                       ("peak", {k: max(s[k] for s in samples) for k in keys})):
        print(f"{label:10s} " + " ".join(f"{row[k]:8.1f}" if k == "rss_mb" else f"{row[k]:8d}" for k in keys))
    print("cycle ends: " + "; ".join(f"{c[1]['rss_mb']:.1f} MB/{c[1]['threads']} thr/{c[1]['fds']} fd/"
                                     f"{c[1]['handles']} h/{c[1]['windows']} w" for c in cycle_ends)
          + (f" (the first {len(cycle_ends) - len(full)} of a cycle begun before the soak, not the baseline)"
             if len(full) < len(cycle_ends) else ""))
    scheduled = counts["Starting the server auto-restart procedure..."]
    relaunches = counts["**** Server process ID has changed from"]
    web = r.get("web", {})
    print(f"{elapsed / 3600:.2f} h: {r['crashes']} crashes injected, {scheduled} scheduled restarts, "
          f"{counts['**** Server is running ****']} server starts, {relaunches} relaunches, "
          f"{counts['Starting the backup to folder']} backups started, {counts['Backup done']} done, "
          f"{web.get('requests', '?')} page requests ({web.get('errors', '?')} failed), {web.get('logins', '?')} logins")
    size = f" ({r['log_size'] / 1024:.0f} KiB in all)" if "log_size" in r else ""
    print(f"log growth: {r['log_growth'] / 1024:.0f} KiB per hour{size}; processes left behind: {left or 'none'}")
    print(f"Discord posts: {r.get('posts', '?')}")
    check_times = r["check_times"]
    slots = check_slots(r["timer_times"][-1], r["ended"]) if r["timer_times"] else []
    # A slot ran its check when a check began within a few seconds of it.
    ran = [any(abs(c - t) <= 10 for c in check_times) for t, _ in slots]
    open_slots = [done for (_, is_open), done in zip(slots, ran) if is_open]
    print(f"update checks: {counts[CHECK_START]} started, {counts[NOTHING]} found nothing, "
          f"{counts[FOUND]} found something, {counts[ALREADY]} refused as already checking; "
          f"{len(slots)} slots of {CHECK_PERIOD // 60} minutes, {len(open_slots)} with room before the restart, "
          f"{sum(open_slots)} of them checked")
    stopped = "and last backup done" if final["Backup done"] > counts["Backup done"] else "without a backup"
    print(f"closing: stop {stopped}, Hostwarden exit code {exit_code}; backups on disk (trimming keeps "
          f"whole days): {len(r['backups'])}")

    verdicts = []
    verdicts.append(("memory within 5 % of the first cycle's end",
                     all(e["rss_mb"] <= first["rss_mb"] * 1.05 for e in ends)))
    for key in ("threads", "fds", "handles", "gdi", "user", "windows"):
        if first[key] < 0:
            continue  # not counted on this system
        verdicts.append((f"{key} back to the first cycle's count at every cycle's end",
                         all(e[key] == first[key] for e in ends)))
    expected_starts = 1 + r["crashes"] + scheduled
    verdicts.append((f"every crash and restart relaunched once ({expected_starts} expected starts)",
                     counts["**** Server is running ****"] == expected_starts))
    verdicts.append(("every backup complete", counts["Backup done"] == counts["Starting the backup to folder"]))
    verdicts.append(("the closing stop backed up and Hostwarden closed",
                     final["Backup done"] == final["Starting the backup to folder"] > counts["Backup done"]
                     and exit_code is not None))
    # The timer keeps its phase to the quarter hours: at most one slot of the three in a cycle
    # falls where the check may not start, in every cycle if it falls there once.
    least = int(len(slots) * 0.6)
    verdicts.append((f"update checks about every {CHECK_PERIOD // 60} minutes ({counts[NOTHING]} done in "
                     f"{len(slots)} slots, at least {least}; every slot with room before the restart checked)",
                     counts[NOTHING] >= least and len(slots) >= hours * 3600 / CHECK_PERIOD - 2
                     and all(open_slots)))
    verdicts.append(("no update check found anything newer or overlapped another",
                     counts[FOUND] == 0 and counts[ALREADY] == 0 and counts[NOTHING] >= counts[CHECK_START] - 1))
    verdicts.append(("no process left behind", not left))
    for text, ok in verdicts:
        print(f"{'PASS' if ok else 'FAIL'}  {text}")
    return 0 if all(ok for _, ok in verdicts) else 1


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
    community_port_file = os.path.join(tmp, "community-port")
    community = subprocess.Popen([sys.executable, SERVICES, "community", "--port", "0", "--port-file",
                                  community_port_file, "--max-seconds", str(seconds + 1800)],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    web = None
    keep = os.environ.get("HW_SOAK_KEEP")
    record = {"hours": hours}
    try:
        for name in os.listdir(steamcmd_bin):
            source = os.path.join(steamcmd_bin, name)
            (shutil.copytree if os.path.isdir(source) else shutil.copy2)(
                source, os.path.join(base, name) if os.path.isdir(source) else base)
        sink_url = "http://127.0.0.1:%d" % int(wait_until(
            lambda: os.path.exists(port_file) and open(port_file).read().strip(), 15, what="the Discord sink"))
        community_port = int(wait_until(lambda: os.path.exists(community_port_file)
                                        and open(community_port_file).read().strip(), 15,
                                        what="the Steam Community stand-in"))
        # The mod's last change long before any download: a check never finds it newer.
        community_item(community_port, MOD, {"title": "Soak Mod", "updates": ["12 Jan, 2021 @ 3:45pm"]})
        # SteamCMD's catalogue beside steamcmd.exe: the installed build is the published one.
        write_ini(os.path.join(base, "steamcmd_catalogue.ini"), {
            f"[app {SERVER_APP}]": {"buildid": "1000", "timeupdated": "1700001000"},
            f"[item {MOD}]": {"app": str(WORKSHOP_APP), "title": "Soak Mod", "version": "1",
                              "timeupdated": "1700000500"}})
        write_ini(os.path.join(base, "Hostwarden.ini"), {"[Options]": {
            "SteamCommunityHost": f"127.0.0.1:{community_port}"}})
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
            "HostwardenAutoUpdateStrategy": "2",  # Check for Updates and Restart
            "HostwardenBackgroundCheckDelay": str(DAY + CHECK_PERIOD),
            "HostwardenModList": str(MOD),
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
                                "Backup done", "Join succeeded: Soaker", "CRITICAL", "Trimming",
                                CHECK_START, NOTHING, FOUND, ALREADY, TIMER], timed=(CHECK_START, TIMER))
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
                cycle_ends.append((cycle, quiet_counts(pid, winpid)))
                if keep:  # where the memory lies at each cycle end, to compare one with another
                    os.makedirs(keep, exist_ok=True)
                    shutil.copy(f"/proc/{pid}/smaps", os.path.join(keep, f"cycle-{len(cycle_ends)}.smaps"))
        ended = time.time()
        elapsed = ended - began
        web.stop.set()
        counts = dict(watch.update())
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
        final = watch.update()
        probe("close", window)
        try:
            answer_message_box(message_box(winpid, timeout=20)[0], IDYES)  # "Are you sure ... close ...?"
        except AssertionError as e:
            print(f"closing: {e}")
        exit_code = hostwarden.wait(60)
        time.sleep(3)
        left = server_processes(tmp)
        backup_folders = sorted(os.path.relpath(p, backups) for p in glob.glob(os.path.join(backups, "*", "*")))

        posts = json.loads(urllib.request.urlopen(sink_url + "/_records", timeout=10).read().decode())
        record.update(samples=samples, cycle_ends=cycle_ends, counts=counts, final_counts=final,
                      check_times=watch.times[CHECK_START], timer_times=watch.times[TIMER], began=began,
                      ended=ended, crashes=crashes, log_growth=log_growth, log_size=watch.size(),
                      backups=backup_folders, left=left, exit_code=exit_code,
                      web={"requests": web.requests, "errors": web.errors, "logins": web.logins},
                      posts=sum(1 for p in posts if p["method"] == "POST"))
        return report(record)
    finally:
        if web:
            web.stop.set()
        for p in programs:
            p.kill()
        kill_servers_below(tmp)
        sink.terminate()
        community.terminate()
        if keep:
            keep_files(keep, base, os.path.join(base, "steamcmd_calls.log"), record)
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    # A soak stopped from outside still ends every program it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    signal.signal(signal.SIGINT, signal.default_int_handler)
    if sys.argv[1:2] == ["--report"]:
        with open(sys.argv[2]) as f:
            sys.exit(report(json.load(f)))
    sys.exit(main())
