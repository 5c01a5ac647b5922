"""The network diagnostics of hostwarden.exe under Wine against a port-check service on loopback:
the external address as the service answers it (a trailing line feed trimmed, garbage refused and
the old address kept, a change while the server runs told to Discord with the ready notice), and
"Test Port Accessibility" with each way the service can answer (the report box, the indicators
beside the ports). One program per group of cases; the stand-in's mode is switched between them.
The success case runs once more against the shipped service, hostwarden-portcheck.exe."""

import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import urllib.request

from harness import (BIN_DIR, BUILD_DIR, HOSTWARDEN, ScenarioTest, answer_message_box, control_texts, main_window,
                     message_box, message_box_text, probe, read_logs, to_windows_path, wait_control_text,
                     wait_until, windows)

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICES = os.path.join(HERE, "..", "..", "testing", "services", "hw_services.py")
PORTCHECK = os.path.join(BIN_DIR, "hostwarden-portcheck.exe")

GAME_FOLDER = "TarvokVeylDedicatedServer"
CONFIG = os.path.join("TarvokSandbox", "Saved", "Config", "WindowsServer")
START_STOP, EXTERNAL_IP, TEST_PORTS, ADAPTER_LIST, REFRESH_INFORMATION = 1006, 1009, 1027, 1028, 1033
RCON_ENABLE, WEB_PAGE_ENABLE = 1063, 1170
GAME, RAW, QUERY, RCON, WEB = 1029, 1030, 1031, 1060, 1169
PORT_INDICATORS = (GAME, RAW, QUERY, RCON, WEB)
# Status icons whose light the files decide: the multihome one grey (off), the player limit's
# green (12 players), the admin password's red (too short). One icon has one handle in the window.
GREY_REFERENCE, GREEN_REFERENCE, RED_REFERENCE = 1051, 1040, 1026
SUCCESS = "Success! The specified ports seem to be accessible from outside your local network."
RUNNING_LINE = "**** Server is running ****"
DISCORD_HOOK = "/api/webhooks/20/network"


def free_port(kind=socket.SOCK_STREAM):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def free_port_pair():
    """A port whose next port is free too (the game port and the raw UDP port after it)."""
    for _ in range(50):
        port = free_port(socket.SOCK_DGRAM)
        if port < 65535:
            try:
                with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
                    s.bind(("127.0.0.1", port + 1))
                return port
            except OSError:
                pass
    raise AssertionError("no two free ports in a row")


def write_ini(path, sections):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="\r\n") as f:
        for section, keys in sections.items():
            f.write(section + "\n" + "".join(f"{k}={v}\n" for k, v in keys.items()) + "\n")


class StandIn:
    """A service of hw_services.py on a free port, with its control requests."""

    def __init__(self, tmp, kind, *args):
        port_file = os.path.join(tmp, kind + ".port")
        self.proc = subprocess.Popen([sys.executable, SERVICES, kind, "--port", "0", "--port-file", port_file,
                                      "--max-seconds", "600", *args],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: os.path.exists(port_file), 10, what=f"the {kind} stand-in")
        with open(port_file) as f:
            self.url = "http://127.0.0.1:%d" % int(f.read())

    def request(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.url + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=10) as response:
            text = response.read().decode()
            return json.loads(text) if text else None

    def records(self):
        return self.request("GET", "/_records")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class NetworkScenario(ScenarioTest):

    def setUp(self):
        super().setUp()
        self.base = self.base_folder()
        game = free_port_pair()
        self.ports = {"game": game, "raw": game + 1, "query": free_port(socket.SOCK_DGRAM), "rcon": free_port(),
                      "web": free_port()}
        self.services = []

    def tearDown(self):
        for service in self.services:
            service.stop()
        super().tearDown()

    def logs(self):
        return read_logs(self.base)

    def explained(self, wait):
        try:
            return wait()
        except AssertionError as e:
            tail = "\n".join(self.logs().splitlines()[-30:])
            raise AssertionError(f"{e}\n--- Hostwarden log:\n{tail}") from None

    def configure(self, service_url, install_server=False, discord_url=""):
        """The root file names the service; RCON and the web page are saved disabled (the status
        page must not hold its port), the window's boxes enable them for a test."""
        write_ini(os.path.join(self.base, "Hostwarden.ini"), {"[Options]": {"PortCheckServiceUrl": service_url}})
        server = os.path.join(self.base, GAME_FOLDER)
        if install_server:
            steamcmd_bin = os.path.join(BUILD_DIR, "testing", "steamcmd", "bin")
            shutil.copy(os.path.join(steamcmd_bin, "steamcmd.exe"), self.base)
            shutil.copytree(os.path.join(steamcmd_bin, "simpayload"), os.path.join(self.base, "simpayload"))
            shutil.copytree(os.path.join(steamcmd_bin, "simpayload"), server)
        config = os.path.join(server, CONFIG)
        write_ini(os.path.join(config, "Engine.ini"), {
            "[URL]": {"Port": self.ports["game"]},
            "[OnlineSubsystemSteam]": {"GameServerQueryPort": self.ports["query"]}})
        write_ini(os.path.join(config, "Game.ini"), {
            "[/Script/Engine.GameSession]": {"MaxPlayers": "12"},
            "[RconPlugin]": {"RconEnabled": "False", "RconPort": self.ports["rcon"], "RconPassword": "rcon"}})
        settings = {"AdminPassword": "x", "HostwardenAutoUpdateStrategy": "0"}
        if discord_url:
            settings.update({"HostwardenDiscordEnabled": "True",
                             "HostwardenDiscordWebHooks": f'"{discord_url}{DISCORD_HOOK}"',
                             "HostwardenServerReadyMessage": '"Ready: {ip}"'})
        write_ini(os.path.join(config, "ServerSettings.ini"), {"[ServerSettings]": settings})
        write_ini(os.path.join(config, "Hostwarden.ini"), {"[WebPage]": {
            "WebPageEnabled": "False", "WebPagePort": self.ports["web"]}})

    def open_program(self):
        env = dict(os.environ, HW_SIM_READY_DELAY_MS="300", HW_SIM_CLOSE_DELAY_MS="300")
        self.start(HOSTWARDEN, "-basefolder", to_windows_path(self.base), env=env)
        return main_window(timeout=90)[0]

    def icon(self, window, control):
        code, out = probe("icon", window, control)
        self.assertEqual(code, 0, f"no icon control {control}")
        return out

    def lights(self, window):
        """The port indicators as the names of the lights they show."""
        names = {self.icon(window, GREY_REFERENCE): "grey", self.icon(window, GREEN_REFERENCE): "green",
                 self.icon(window, RED_REFERENCE): "red"}
        self.assertEqual(len(names), 3, "three different reference lights")
        return [names.get(self.icon(window, c), "other") for c in PORT_INDICATORS]

    def tick(self, window, control, ticked):
        code, out = probe("checked", window, control)
        if (out == "1") != ticked:
            probe("click", window, control)
            wait_until(lambda: probe("checked", window, control)[1] == ("1" if ticked else "0"), 5,
                       what=f"box {control} {'ticked' if ticked else 'cleared'}")

    def run_port_test(self, window, slow=False):
        """Clicks "Test Port Accessibility"; returns the report box's text once it is answered,
        and the button is enabled again. While a slow test runs, the window is pinged: it
        answers at once (a test on the window's thread would hold it for seconds)."""
        probe("click", window, TEST_PORTS)
        pings = probe("ping", window, 2000, 100)[1] if slow else ""
        box = self.explained(lambda: message_box(timeout=40))
        text = message_box_text(box[0])
        answer_message_box(box[0], 1)
        wait_until(lambda: all(w[0] != box[0] for w in windows()), 10, what="the report box closed")
        wait_until(lambda: control_enabled(window, TEST_PORTS), 10, what="the test button enabled again")
        if slow:
            # A busy machine may delay single answers a little.
            slowest = re.search(r"slowest (\d+)", pings)
            self.assertTrue(slowest and int(slowest.group(1)) < 1000, f"the window answers during the test: {pings}")
        return text

    def line(self, text, port_name, proto):
        return f"{text} on localhost:{self.ports[port_name]}:{proto}"

    # ---- The stand-in ----

    def test_address_and_port_test_against_the_stand_in(self):
        portcheck = StandIn(self.tmp, "portcheck", "--ip", "203.0.113.5\n", "--reply-timeout", "0.5")
        discord = StandIn(self.tmp, "discord")
        self.services += [portcheck, discord]
        self.configure(portcheck.url, install_server=True, discord_url=discord.url)
        window = self.open_program()

        # The address answered with a line feed is taken trimmed; garbage is refused and logged.
        self.explained(lambda: wait_control_text(window, EXTERNAL_IP, "External IP: 203.0.113.5", timeout=20))
        self.assertIn("Detected external IP: 203.0.113.5", self.logs())
        portcheck.request("POST", "/_control/settings", {"ip": "<html>\r\nbusy</html>"})
        probe("click", window, REFRESH_INFORMATION)
        self.explained(lambda: wait_until(lambda: "is not an IPv4 address: \"<html>\\r\\nbusy</html>\"" in self.logs(),
                                          20, what="the refused answer logged"))
        self.assertEqual(control_texts(window)[EXTERNAL_IP], "External IP: 203.0.113.5")

        # Nothing tested yet: every indicator grey.
        self.assertEqual(self.lights(window), ["grey"] * 5)
        self.tick(window, RCON_ENABLE, True)
        self.tick(window, WEB_PAGE_ENABLE, True)
        cases = [
            ("every port answers", {"udp": "ping", "tcp": "ping"}, ["green"] * 5, [], True),
            ("UDP silent", {"udp": "silent", "tcp": "ping"}, ["red", "red", "red", "green", "green"],
             [self.line("- Timed out waiting for data", p, "UDP") for p in ("game", "raw", "query")], False),
            ("HELLO before PING", {"udp": "hello_then_ping", "tcp": "ping"}, ["green"] * 5, [], True),
            ("TCP connection without PING", {"udp": "ping", "tcp": "connect_only"},
             ["green", "green", "green", "red", "red"],
             [self.line("- Timed out waiting for data", p, "TCP") for p in ("rcon", "web")], False),
            ("TCP silent", {"udp": "ping", "tcp": "silent"}, ["green", "green", "green", "red", "red"],
             [self.line("- No connection within 2 seconds", p, "TCP") for p in ("rcon", "web")], False),
        ]
        for name, mode, lights, lines, success in cases:
            with self.subTest(name):
                portcheck.request("POST", "/_control/settings", mode)
                text = self.run_port_test(window, slow=mode["udp"] == "silent")
                self.assertEqual(self.lights(window), lights)
                if success:
                    self.assertEqual(text, SUCCESS)
                else:
                    self.assertNotIn("Success!", text)
                    self.assertTrue(text.startswith("The testing of the port was not successful:"), text)
                    for line in lines:
                        self.assertIn(line, text)

        # RCON and the web page disabled: not tested, grey.
        portcheck.request("POST", "/_control/settings", {"udp": "ping", "tcp": "ping"})
        self.tick(window, RCON_ENABLE, False)
        self.tick(window, WEB_PAGE_ENABLE, False)
        self.assertEqual(self.run_port_test(window), SUCCESS)
        self.assertEqual(self.lights(window), ["green", "green", "green", "grey", "grey"])

        # A changed address while the server runs: the ready notice again, with the change line.
        probe("command", window, START_STOP)
        self.explained(lambda: wait_until(lambda: RUNNING_LINE in self.logs(), 60, what="the server running"))
        self.explained(lambda: wait_until(lambda: "Ready: 203.0.113.5" in self.discord_contents(discord), 30,
                                          what="the ready notice"))
        portcheck.request("POST", "/_control/settings", {"ip": "198.51.100.9"})
        probe("click", window, REFRESH_INFORMATION)
        change = "The external IP address for the server changed from 203.0.113.5 to 198.51.100.9"
        contents = self.explained(lambda: wait_until(
            lambda: [c for c in self.discord_contents(discord) if change in c], 30, what="the change notice"))
        self.assertEqual(contents, ["Ready: 198.51.100.9\r\n" + change])
        # The window's refresh, every five seconds, disables the port test while the server runs:
        # the change notice may come before the first refresh after the start.
        wait_until(lambda: not control_enabled(window, TEST_PORTS), 10, what="no port test while the server runs")

    def discord_contents(self, discord):
        contents = []
        for record in discord.records():
            if record.get("path") == DISCORD_HOOK and record.get("body"):
                try:
                    contents.append(json.loads(record["body"]).get("content", ""))
                except ValueError:
                    pass
        return contents

    # ---- The shipped service ----

    def test_every_port_answers_the_shipped_service(self):
        if not os.path.exists(PORTCHECK):
            self.fail(f"{PORTCHECK} is missing: build hostwarden-portcheck")
        port = free_port()
        log = os.path.join(self.tmp, "portcheck.log")
        self.start(PORTCHECK, "--port", port, "--bind", "127.0.0.1", "--log", to_windows_path(log))
        url = f"http://127.0.0.1:{port}"

        def answers():
            try:
                with urllib.request.urlopen(url + "/ip.php", timeout=3) as response:
                    return response.read().decode()
            except OSError:
                return None
        self.assertEqual(wait_until(answers, 30, interval=0.3, what="hostwarden-portcheck listening"), "127.0.0.1")
        self.configure(url)
        window = self.open_program()
        # The service answers with the caller's address: the fetch leaves through the chosen
        # adapter's address.
        code, out = probe("selection", window, ADAPTER_LIST)
        local = out.split(" ", 1)[1].split(" ")[0] if code == 0 and " " in out else ""
        self.assertRegex(local, r"^\d+\.\d+\.\d+\.\d+$", out)
        self.explained(lambda: wait_control_text(window, EXTERNAL_IP, f"External IP: {local}", timeout=20))
        self.tick(window, RCON_ENABLE, True)
        self.tick(window, WEB_PAGE_ENABLE, True)
        self.assertEqual(self.run_port_test(window), SUCCESS)
        self.assertEqual(self.lights(window), ["green"] * 5)


def control_enabled(window, control):
    for line in probe("controls", window)[1].splitlines():
        if line.startswith(f"{control} "):
            return line.endswith(" 1")
    return False


if __name__ == "__main__":
    import unittest
    unittest.main()
