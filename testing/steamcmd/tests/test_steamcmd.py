#!/usr/bin/python3
"""Tests of the simulated steamcmd.exe, run under Wine.

The install runs go through a batch file written the way Hostwarden writes
"SteamCMDLauncher.bat" and `cmd.exe /c`, so the parameter string reaches the
simulator in one piece exactly as in the product. The app-info runs start the
executable directly, as a hidden run does. Every KeyValues text is read with
the small reader below, which follows the launcher's rules (one token pair per
line, braces on lines of their own, key paths joined by "|").

    test_steamcmd.py --exe <path of steamcmd.exe>   (WINEPREFIX etc. from the environment)
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

EXE = None
SERVER_APP = 3418280
BETA_SERVER_APP = 3418300
GAME_APP = 3418270
RUN_TIMEOUT = 60


# ------------------------------------------------------------------ KeyValues reader

def kv_lines(text):
    lines = [piece for piece in text.replace("\r", "\n").split("\n") if piece]
    lines.append("<end>")
    return lines


def kv_parse(text):
    """Flat map "acf|Block|...|key" -> value, by the launcher's line-based rules."""
    lines = kv_lines(text)
    out = {}
    pos = [0]

    def block(prefix):
        if lines[pos[0]] == "<end>":
            return
        while lines[pos[0]] != "<end>":
            taken = lines[pos[0]].strip(" \t\r\n")
            pos[0] += 1
            if lines[pos[0]].strip(" \t\f\v\r\n") == "{":
                pos[0] += 1
                name = taken
                if name.startswith('"'):
                    name = name[1:]
                if name.endswith('"'):
                    name = name[:-1]
                block(prefix + "|" + name)
                continue
            if taken == "}":
                return
            cut = min([i for i in (taken.find(c) for c in " \t\r\n") if i >= 0], default=-1)
            if cut < 0:
                continue
            out[prefix + "|" + taken[:cut].strip(' \t\r\n"')] = taken[cut:].strip(' \t\r\n"')

    block("acf")
    return out


def kv_file(path):
    with open(path, "rb") as f:
        return kv_parse(f.read().decode("utf-8"))


# ------------------------------------------------------------------ running the simulator

def win_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_wine(args, cwd, stdin_data=None):
    """Runs a Wine command in its own process group; returns (exit code, output text)."""
    proc = subprocess.Popen(["wine"] + args, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, start_new_session=True)
    try:
        out, _ = proc.communicate(stdin_data or b"", timeout=RUN_TIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        raise
    return proc.returncode, out.decode("utf-8", errors="replace")


class SteamFolder:
    """A SteamCMD folder of its own: steamcmd.exe, its catalogue, an install folder."""

    def __init__(self, root, catalogue="[steamcmd]\nstartup_ms = 0\nstep_ms = 5\n"):
        self.root = root
        self.dir = os.path.join(root, "Hostwarden")
        os.makedirs(self.dir)
        shutil.copy(EXE, os.path.join(self.dir, "steamcmd.exe"))
        self.exe = os.path.join(self.dir, "steamcmd.exe")
        self.install = os.path.join(self.dir, "Tarvok Veyl Server")  # a blank in the name
        self.write_catalogue(catalogue)

    def write_catalogue(self, text):
        with open(os.path.join(self.dir, "steamcmd_catalogue.ini"), "w", encoding="utf-8") as f:
            f.write(text)

    def update_params(self, app=SERVER_APP, mods=(), validate=False):
        """The parameter string the launcher builds for an install/update run."""
        s = ' +force_install_dir "' + win_path(self.install) + '" '
        s += " +login anonymous "
        s += " +app_update %d -beta default" % app + (" validate" if validate else "")
        for mod in mods:
            s += " +workshop_download_item %d %s validate" % (GAME_APP, mod)
        return s + " +quit"

    def run_batch(self, params):
        """Runs the parameters through a launcher-style batch file; returns (status, output)."""
        bat = os.path.join(self.dir, "SteamCMDLauncher.bat")
        lines = ["@ECHO OFF", "MODE 180,50", "TITLE SteamCMD Batch File", "ECHO Running SteamCMD",
                 "ECHO - Executable: " + win_path(self.exe), "ECHO - Parameters: " + params, "ECHO.",
                 "ECHO ----- Started %date% %time% -----", '"' + win_path(self.exe) + '" ' + params, "ECHO.",
                 "ECHO ----- Finished %date% %time% with status code %ERRORLEVEL% -----", "ECHO.", "TIMEOUT 3"]
        with open(bat, "wb") as f:
            f.write("".join(line + "\r\n" for line in lines).encode("utf-8"))
        _, out = run_wine(["cmd.exe", "/c", win_path(bat)], cwd="/")
        marker = "with status code "
        at = out.rfind(marker)
        status = int(out[at + len(marker):].split()[0]) if at >= 0 else None
        return status, out

    def run_direct(self, *params, stdin_data=None):
        return run_wine([win_path(self.exe)] + list(params), cwd="/", stdin_data=stdin_data)

    def app_info(self, app=SERVER_APP):
        return self.run_direct("+login", "anonymous", "+app_info_update", "1", "+app_info_print", str(app), "+quit")

    def path(self, *parts):
        return os.path.join(self.install, *parts)


def make_payload(root):
    """A tiny stand-in for the game server payload."""
    files = {
        "TarvokSandboxServer.exe": b"MZ starter",
        "TarvokSandbox/Binaries/Win64/TarvokSandboxServer-Win64-Shipping.exe": b"MZ server" * 100,
        "TarvokSandbox/Binaries/Win64/Kelvane.dll": b"MZ engine",
        "TarvokSandbox/Saved/Config/WindowsServer/Game.ini": b"[/Script/Game]\r\nMaxPlayers=40\r\n",
    }
    for rel, data in files.items():
        full = os.path.join(root, rel)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(root, "TarvokSandbox", "Mods"))
    return files


def read(path):
    with open(path, "rb") as f:
        return f.read()


class SteamCmdTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="hw-steamcmd-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def test_install_update_and_workshop_items(self):
        payload = os.path.join(self.tmp, "payload")
        files = make_payload(payload)
        sf = SteamFolder(self.tmp, "[steamcmd]\nstartup_ms = 0\nstep_ms = 5\npayload = %s\n"
                                   "[app %d]\nbuildid = 4711\ntimeupdated = 1700000000\n"
                                   "[item 111]\ntitle = Two Paks\nversion = 1\ntimeupdated = 1700000100\npaks = 2\nsize = 300\n"
                                   "[item 222]\nversion = 7\nsize = 50\n" % (win_path(payload), SERVER_APP))
        # The operator's settings in Saved must survive every install.
        own_ini = sf.path("TarvokSandbox", "Saved", "Config", "WindowsServer", "Game.ini")
        os.makedirs(os.path.dirname(own_ini))
        with open(own_ini, "wb") as f:
            f.write(b"[/Script/Game]\r\nMaxPlayers=12\r\n")

        before = int(time.time()) - 2
        params = sf.update_params(mods=["111", "222"], validate=True)
        status, out = sf.run_batch(params)
        self.assertEqual(status, 0, out)
        with open(os.path.join(sf.dir, "steamcmd_calls.log"), encoding="utf-8") as f:
            self.assertEqual(f.read().splitlines(), [params])

        # Progress lines, in order, then the success lines.
        order = ["Loading Steam API...OK", " Update state (0x5) verifying install, progress: ",
                 " Update state (0x61) downloading, progress: 100.00", "Success! App '%d' fully installed." % SERVER_APP,
                 'Success. Downloaded item 111 to "%s" (600 bytes)' % win_path(sf.path("steamapps", "workshop", "content", str(GAME_APP), "111")),
                 "Downloaded item 222 to", "Unloading Steam API...OK"]
        positions = [out.find(s) for s in order]
        self.assertNotIn(-1, positions, out)
        self.assertEqual(positions, sorted(positions), out)

        for rel, data in files.items():
            if "Saved" not in rel:
                self.assertEqual(read(sf.path(*rel.split("/"))), data, rel)
        self.assertEqual(read(own_ini), b"[/Script/Game]\r\nMaxPlayers=12\r\n")
        self.assertTrue(os.path.isdir(sf.path("TarvokSandbox", "Mods")))

        acf = kv_file(sf.path("steamapps", "appmanifest_%d.acf" % SERVER_APP))
        self.assertEqual(acf["acf|AppState|buildid"], "4711")
        self.assertEqual(acf["acf|AppState|appid"], str(SERVER_APP))
        self.assertTrue(before <= int(acf["acf|AppState|LastUpdated"]) <= time.time() + 2, acf)

        content = sf.path("steamapps", "workshop", "content", str(GAME_APP))
        self.assertEqual(sorted(os.listdir(os.path.join(content, "111"))), ["111_2_P.pak", "111_P.pak"])
        self.assertEqual(os.listdir(os.path.join(content, "222")), ["222_P.pak"])
        self.assertIn(b"version=7", read(os.path.join(content, "222", "222_P.pak")))
        ws = kv_file(sf.path("steamapps", "workshop", "appworkshop_%d.acf" % GAME_APP))
        for item, published in (("111", "1700000100"), ("222", "0")):
            details = "acf|AppWorkshop|WorkshopItemDetails|%s|" % item
            self.assertTrue(before <= int(ws[details + "timetouched"]) <= time.time() + 2, ws)
            self.assertEqual(ws[details + "timeupdated"], published)
            self.assertIn("acf|AppWorkshop|WorkshopItemsInstalled|%s|size" % item, ws)
        self.assertEqual(ws["acf|AppWorkshop|WorkshopItemsInstalled|111|size"], "600")

        # Publish a new server build and a new version of one mod; the next run fetches both,
        # and the Workshop manifest keeps the other item's entry.
        sf.write_catalogue("[steamcmd]\nstartup_ms = 0\nstep_ms = 5\npayload = %s\n[app %d]\nbuildid = 4712\n"
                           "[item 111]\nversion = 2\ntimeupdated = 1700009999\n" % (win_path(payload), SERVER_APP))
        time.sleep(1.1)
        status, out = sf.run_batch(sf.update_params(mods=["111"]))
        self.assertEqual(status, 0, out)
        self.assertEqual(kv_file(sf.path("steamapps", "appmanifest_%d.acf" % SERVER_APP))["acf|AppState|buildid"], "4712")
        self.assertIn(b"version=2", read(os.path.join(content, "111", "111_P.pak")))
        self.assertEqual(os.listdir(os.path.join(content, "111")), ["111_P.pak"])  # old paks removed
        ws2 = kv_file(sf.path("steamapps", "workshop", "appworkshop_%d.acf" % GAME_APP))
        self.assertEqual(ws2["acf|AppWorkshop|WorkshopItemDetails|111|timeupdated"], "1700009999")
        self.assertGreater(int(ws2["acf|AppWorkshop|WorkshopItemDetails|111|timetouched"]),
                           int(ws["acf|AppWorkshop|WorkshopItemDetails|111|timetouched"]))
        self.assertEqual(ws2["acf|AppWorkshop|WorkshopItemDetails|222|timetouched"],
                         ws["acf|AppWorkshop|WorkshopItemDetails|222|timetouched"])

        # Same build again without validation: nothing to do.
        status, out = sf.run_batch(sf.update_params())
        self.assertEqual(status, 0, out)
        self.assertIn("Success! App '%d' already up to date." % SERVER_APP, out)

    def test_placeholder_install_without_payload(self):
        sf = SteamFolder(self.tmp)
        status, out = sf.run_batch(sf.update_params(app=BETA_SERVER_APP))
        self.assertEqual(status, 0, out)
        self.assertIn("installing a placeholder", out)
        self.assertTrue(os.path.isfile(sf.path("PLACEHOLDER.txt")))
        acf = kv_file(sf.path("steamapps", "appmanifest_%d.acf" % BETA_SERVER_APP))
        self.assertEqual(acf["acf|AppState|buildid"], "1000")

    def test_install_of_the_game_server_payload(self):
        """With the game server simulator's payload beside steamcmd.exe (hw_steamcmd_payload),
        an install yields what the launcher looks for."""
        payload = os.path.join(os.path.dirname(EXE), "simpayload")
        if not os.path.isfile(os.path.join(payload, "TarvokSandboxServer.exe")):
            self.skipTest("no game server payload beside steamcmd.exe")
        sf = SteamFolder(self.tmp, "[steamcmd]\nstartup_ms = 0\nstep_ms = 5\npayload = %s\n" % win_path(payload))
        status, out = sf.run_batch(sf.update_params(validate=True))
        self.assertEqual(status, 0, out)
        self.assertTrue(os.path.isfile(sf.path("TarvokSandboxServer.exe")))
        found = {"server": False, "engine": False}
        for folder, _, names in os.walk(sf.path("TarvokSandbox")):
            for name in names:
                found["server"] |= name.startswith("TarvokSandboxServer-Win64-") and name.endswith(".exe")
                found["engine"] |= name == "Kelvane.dll"
        self.assertEqual(found, {"server": True, "engine": True})

    def test_app_info_parses_and_cache_is_kept(self):
        sf = SteamFolder(self.tmp, "[steamcmd]\nstartup_ms = 0\nstep_ms = 5\n"
                                   "[app %d]\nname = Sim Server\nbuildid = 321\ntimeupdated = 1711111111\n" % SERVER_APP)
        code, out = sf.app_info()
        self.assertEqual(code, 0, out)
        acf = kv_parse(out)
        prefix = "acf|%d|" % SERVER_APP
        self.assertEqual(acf[prefix + "common|name"], "Sim Server")
        self.assertEqual(acf[prefix + "depots|branches|public|timeupdated"], "1711111111")
        self.assertEqual(acf[prefix + "depots|branches|public|buildid"], "321")
        cache = os.path.join(sf.dir, "appcache", "appinfo.vdf")
        self.assertTrue(os.path.isfile(cache))

        # A newer build is published: the cached entry still answers until the cache is moved
        # aside (which the launcher does around its app-info run).
        sf.write_catalogue("[steamcmd]\nstartup_ms = 0\nstep_ms = 5\n[app %d]\nbuildid = 322\ntimeupdated = 1722222222\n" % SERVER_APP)
        _, out = sf.app_info()
        self.assertEqual(kv_parse(out)[prefix + "depots|branches|public|buildid"], "321")
        os.replace(cache, cache + ".swapped_out")
        _, out = sf.app_info()
        acf = kv_parse(out)
        self.assertEqual(acf[prefix + "depots|branches|public|buildid"], "322")
        self.assertEqual(acf[prefix + "depots|branches|public|timeupdated"], "1722222222")
        self.assertTrue(os.path.isfile(cache))

        # With appinfo_cache = fresh the catalogue always answers.
        sf.write_catalogue("[steamcmd]\nstartup_ms = 0\nstep_ms = 5\nappinfo_cache = fresh\n[app %d]\nbuildid = 323\n" % SERVER_APP)
        _, out = sf.app_info()
        self.assertEqual(kv_parse(out)[prefix + "depots|branches|public|buildid"], "323")

        # A stalled network: the app information comes only after the stall.
        sf.write_catalogue("[steamcmd]\nstartup_ms = 0\nstep_ms = 5\nappinfo_cache = fresh\nappinfo_stall_ms = 1500\n")
        started = time.monotonic()
        code, out = sf.app_info()
        self.assertGreaterEqual(time.monotonic() - started, 1.5)
        self.assertEqual(code, 0, out)
        self.assertIn(prefix + "depots|branches|public|buildid", kv_parse(out))

    def test_failure_modes(self):
        cases = [
            # name, catalogue additions, run, expected exit code, expected output text
            ("no network, install", "network = offline\n", "update", 6, "FAILED (No Connection)"),
            ("no network, app info", "network = offline\n", "info", 6, "FAILED (No Connection)"),
            ("unknown app id, install", "", "update_unknown", 8, "ERROR! Failed to install app '999999' (No subscription)"),
            ("withdrawn app id, app info", "[app %d]\npublished = false\n" % SERVER_APP, "info", 8, "No app info for AppID %d" % SERVER_APP),
            ("game client is not installable", "", "update_client", 8, "ERROR! Failed to install app '%d'" % GAME_APP),
            ("unknown Workshop item", "", "item", 10, "ERROR! Download item 555 failed (File Not Found)."),
            ("not logged in", "", "nologin", 5, "ERROR! Not logged on."),
        ]
        for name, extra, run, code, text in cases:
            with self.subTest(name):
                root = tempfile.mkdtemp(dir=self.tmp)
                sf = SteamFolder(root, "[steamcmd]\nstartup_ms = 0\nstep_ms = 5\n" + extra)
                if run == "update":
                    got, out = sf.run_batch(sf.update_params(mods=["555"]))
                elif run == "update_unknown":
                    got, out = sf.run_batch(sf.update_params(app=999999))
                elif run == "update_client":
                    got, out = sf.run_batch(sf.update_params(app=GAME_APP))
                elif run == "item":
                    got, out = sf.run_batch(sf.update_params(mods=["555"]))
                elif run == "nologin":
                    got, out = sf.run_direct("+app_update", str(SERVER_APP), "+quit")
                else:
                    got, out = sf.app_info()
                self.assertEqual(got, code, out)
                self.assertIn(text, out)
                if run in ("update", "update_unknown", "update_client", "nologin"):
                    self.assertFalse(os.path.exists(sf.path("steamapps", "appmanifest_%d.acf" % SERVER_APP)), out)
                    self.assertFalse(os.path.exists(sf.path("TarvokSandbox")), out)
                if run in ("update", "item"):
                    self.assertFalse(os.path.exists(sf.path("steamapps", "workshop")), out)
                if run == "info":
                    self.assertFalse(any(k.startswith("acf|%d|" % SERVER_APP) for k in kv_parse(out)), out)
                if run == "item":  # the server itself was still installed
                    self.assertIn("Success! App '%d' fully installed." % SERVER_APP, out)

    def test_slow_run_prints_progress_while_running(self):
        sf = SteamFolder(self.tmp, "[steamcmd]\nstartup_ms = 0\nstep_ms = 400\n")
        proc = subprocess.Popen(["wine", win_path(sf.exe), "+force_install_dir", win_path(sf.install), "+login", "anonymous",
                                 "+app_update", str(SERVER_APP), "+quit"], cwd="/", stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            seen = []
            deadline = time.monotonic() + RUN_TIMEOUT
            for raw in proc.stdout:
                seen.append((time.monotonic(), raw.decode("utf-8", "replace")))
                self.assertLess(time.monotonic(), deadline)
            proc.wait(RUN_TIMEOUT)
        finally:
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
            proc.stdout.close()
        end = time.monotonic()
        progress = [t for t, line in seen if "Update state" in line]
        self.assertGreaterEqual(len(progress), 6, seen)
        # The first progress line reached the reader long before the run ended.
        self.assertGreater(end - progress[0], 1.5, seen)

    def test_commands_typed_after_the_parameters(self):
        sf = SteamFolder(self.tmp)
        code, out = sf.run_direct("+login", "anonymous", stdin_data=b"app_info_print %d\r\nquit\r\n" % SERVER_APP)
        self.assertEqual(code, 0, out)
        self.assertIn("Steam>", out)
        self.assertEqual(kv_parse(out)["acf|%d|depots|branches|public|buildid" % SERVER_APP], "1000")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    args, rest = parser.parse_known_args()
    EXE = os.path.abspath(args.exe)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
