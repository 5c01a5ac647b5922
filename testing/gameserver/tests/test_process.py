"""The simulated server as a process: started through its starter, found by image path, closed
by a window message, hanging, crashing, and the log it writes."""

import os
import time

import simlib
from simlib import ServerTestCase, simctl, winpath

MAP = "/Game/Maps/TarvokSandbox/TarvokSandbox"


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def classify(log_text):
    """The log follower's classification: first matching rule wins; players from join/leave."""
    rules = [("errors", [":Error:"]),
             ("players", ["Join succeeded:", "Player disconnected:", "Login request:",
                          "PreLogin failure:", "VerifyIdentity Completed:"]),
             ("chat", ["ChatWindow:", "Received Rcon: server", "Received Rcon: broadcast",
                       "Received Rcon: alert", "TolloChat:"]),
             ("mods", ["LogModManager:", "Exposing Mod"])]
    tabs = {name: [] for name, _ in rules}
    connected = set()
    for line in log_text.splitlines():
        for name, markers in rules:
            if any(m in line for m in markers):
                tabs[name].append(line)
                if name == "players" and "Join succeeded:" in line:
                    connected.add(line.split("Join succeeded:", 1)[1].strip())
                elif name == "players" and "Player disconnected:" in line:
                    connected.discard(line.split("Player disconnected:", 1)[1].strip())
                break
    return tabs, connected


def map_name(log_text):
    marker = "Init map with unique name '"
    at = log_text.rfind(marker)
    if at < 0:
        return None
    start = at + len(marker)
    end = log_text.find("'", start)
    return log_text[start:end] if end >= 0 else None


class StarterAndClose(ServerTestCase):
    def test_starter_hands_over_to_the_image_with_parameters_and_environment(self):
        self.inst.sim_settings(ReadyDelayMs=300)
        params = [MAP, "-MULTIHOME=127.0.0.1", "-useallavailablecores", "-MaxPlayers=12"]
        pid = self.inst.start(params, {"OPENSSL_ia32cap": ":~0x20000000"})
        listing = simctl("list").stdout
        self.assertNotIn(winpath(os.path.join(self.inst.folder, "TarvokSandboxServer.exe")), listing,
                         "the starter must have exited")
        self.inst.wait_log(simlib.READY_MARKER)
        log = self.inst.log()
        for expected in ["Command Line: " + " ".join(params),
                         "Environment: OPENSSL_ia32cap=:~0x20000000",
                         "Multihome address: 127.0.0.1", "Using all available cores",
                         "MaxPlayers: 12 (command line)",
                         f"Build: ++Kelvane+Release-{simlib.ARGS.snapshot}-CL-{simlib.ARGS.revision}"]:
            self.assertIn(expected, log)
        self.assertEqual(map_name(log), "TarvokSandbox")
        window = simctl("window", str(pid))
        self.assertEqual(window.returncode, 0, "no visible ownerless window")
        self.assertIn("TarvokSandbox Server", window.stdout)
        # Readers can open the log while the server holds it open for writing.
        self.assertEqual(simctl("read", winpath(self.inst.log_path)).returncode, 0)

    def test_close_message_saves_and_ends_after_the_close_delay(self):
        # (close delay from SimServer.ini, or from the slow-close command)
        # The second start finds the first run's saves: one more numbered copy appears.
        cases = [("configured", 2000, None, {"game.db", "game_1.db"}),
                 ("slow-close", 300, "slow-close 3", {"game.db", "game_1.db", "game_2.db"})]
        for name, close_ms, command, databases in cases:
            with self.subTest(name):
                self.inst.sim_settings(ReadyDelayMs=200, CloseDelayMs=close_ms)
                pid = self.inst.start([MAP])
                self.inst.wait_log(simlib.READY_MARKER)
                expected_ms = close_ms
                if command:
                    self.inst.control(command)
                    self.inst.wait_log("Close delay set to 3000 ms")
                    expected_ms = 3000
                self.assertIsNone(self.inst.close(pid, expected_ms // 2),
                                  "ended before its delay:\n" + self.inst.log()[-800:])
                self.assertIn(self.inst.wait_exit(pid, expected_ms + 4000), (0, simlib.GONE))
                saved = {n for n in os.listdir(self.inst.saved) if n.endswith(".db")}
                self.assertEqual(saved, databases)
                self.assertTrue(self.inst.log().rstrip().endswith("LogExit: Exiting."))

    def test_each_start_begins_a_fresh_log(self):
        self.inst.sim_settings(ReadyDelayMs=200, CloseDelayMs=100)
        pid = self.inst.start([MAP])
        self.inst.wait_log(simlib.READY_MARKER)
        self.inst.control("join Alice")
        self.inst.wait_log("Join succeeded: Alice")
        self.assertEqual(self.inst.close(pid, 5000), 0)
        old_size = os.path.getsize(self.inst.log_path)
        self.inst.start(["/Game/DLC_EXT/DLC_Morrak/Maps/DLC_Isle_of_Morrak"])
        self.inst.wait_log(simlib.READY_MARKER)
        log = self.inst.log()
        self.assertTrue(log.startswith("Log file open"))
        self.assertNotIn("Alice", log)
        self.assertLess(os.path.getsize(self.inst.log_path), old_size + 200)
        self.assertEqual(map_name(log), "DLC_Isle_of_Morrak")
        backups = [n for n in os.listdir(os.path.dirname(self.inst.log_path)) if "-backup-" in n]
        self.assertEqual(len(backups), 1)


class LogAndConfiguration(ServerTestCase):
    def test_log_markers_settings_and_mods(self):
        inst = self.inst
        engine = os.path.join(inst.config, "Engine.ini")
        game = os.path.join(inst.config, "Game.ini")
        simlib.write_ini(engine, {"[URL]": {"Port": "7800"},
                                  "[OnlineSubsystem]": {"ServerName": "Veyl Nord \u00dcbung",
                                                        "HostwardenMultihomeEnabled": "False"},
                                  "[OnlineSubsystemSteam]": {"GameServerQueryPort": "27100"}},
                         encoding="utf-16")
        simlib.write_ini(game, {"[/Script/Engine.GameSession]": {"MaxPlayers": "33"},
                                "[RconPlugin]": {"RconEnabled": "False"}}, encoding="utf-8-sig")
        pak = os.path.join(inst.folder, "TarvokSandbox", "Mods", "Grove.pak")
        with open(pak, "wb") as f:
            f.write(b"pak")
        missing = os.path.join(inst.folder, "TarvokSandbox", "Mods", "Gone.pak")
        with open(os.path.join(inst.folder, "TarvokSandbox", "Mods", "modlist.txt"), "w", newline="") as f:
            f.write(winpath(pak) + "\r\n" + winpath(missing) + "\r\n")
        before = {p: (read_bytes(p), os.stat(p).st_mtime_ns) for p in (engine, game)}

        inst.sim_settings(ReadyDelayMs=200, CloseDelayMs=100)
        pid = inst.start([MAP])
        inst.wait_log(simlib.READY_MARKER)
        inst.control("join Alice", "join Bob", "join Bob", "chat Alice hello all", "reject Mallory",
                     "error Disk is full", "leave Alice", "requires-restart Mods were updated")
        inst.wait_log("Restart required: Mods were updated")
        self.assertEqual(inst.close(pid, 5000), 0)

        log = inst.log()
        lines = log.splitlines()
        self.assertTrue(lines[0].startswith("Log file open"))
        self.assertEqual([l for l in lines[1:] if not simlib.LINE_PREFIX.match(l)], [])
        self.assertEqual(log.count(simlib.READY_MARKER), 1)
        for expected in ["Server name: Veyl Nord \u00dcbung", "listening on port 7800",
                         "Steam query port 27100", "MaxPlayers: 33 (Game.ini)", "RCON disabled"]:
            self.assertIn(expected, log)

        tabs, connected = classify(log)
        self.assertEqual(connected, {"Bob"})
        players = "\n".join(tabs["players"])
        for marker in ["Login request:", "VerifyIdentity Completed:", "PreLogin failure:",
                       "Join succeeded: Alice", "Player disconnected: Alice"]:
            self.assertIn(marker, players)
        self.assertTrue(any("Disk is full" in l for l in tabs["errors"]))
        self.assertTrue(any("Gone.pak" in l for l in tabs["errors"]), "missing pak is an error")
        self.assertTrue(any("hello all" in l for l in tabs["chat"]))
        mods = "\n".join(tabs["mods"])
        self.assertIn("Mounting mod pak " + winpath(pak), mods)
        self.assertIn("Exposing Mod Grove.pak", mods)

        with open(os.path.join(inst.saved, "RequiresRestart.txt"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "Mods were updated")
        after = {p: (read_bytes(p), os.stat(p).st_mtime_ns) for p in (engine, game)}
        self.assertEqual(before, after, "the server must never write its INI files")


class Failures(ServerTestCase):
    def snapshot(self):
        return (self.inst.log(), read_bytes(self.inst.heartbeat_path))

    def test_hang_stops_all_io_and_ignores_close(self):
        self.inst.sim_settings(ReadyDelayMs=200, CloseDelayMs=300, StatsIntervalMs=1000)
        pid = self.inst.start([MAP])
        self.inst.wait_log(simlib.READY_MARKER)
        first = self.snapshot()
        time.sleep(1.2)
        self.assertNotEqual(first[1], self.snapshot()[1], "heartbeat must grow while healthy")

        self.inst.control("hang")
        self.inst.wait_log("simulated hang")
        time.sleep(0.5)
        frozen = self.snapshot()
        self.inst.control("join Alice")
        self.assertIsNone(self.inst.close(pid, 2500), "a hung server must ignore the close")
        self.assertEqual(frozen, self.snapshot(), "no log or heartbeat output while hung")
        self.assertEqual(os.listdir(self.inst.saved).count("game_1.db"), 0, "nothing saved while hung")

    def test_crash_ends_at_once_with_failure_code(self):
        self.inst.sim_settings(ReadyDelayMs=200)
        pid = self.inst.start([MAP])
        self.inst.wait_log(simlib.READY_MARKER)
        code = self.inst.command_and_wait(pid, "crash", 5000)
        self.assertIsNotNone(code, "still running")
        self.assertNotEqual(code, 0)
        self.assertIn("Critical error", self.inst.log())


if __name__ == "__main__":
    simlib.main()
