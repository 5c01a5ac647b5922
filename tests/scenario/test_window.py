"""The main window as an operator meets it: controls explain themselves in tooltips (read from
the window's own tooltip window), "Show Tooltips" switches them off and on and keeps the choice in
the registry, "Launch program on login" writes and removes this installation's log-on value, and
the window grows only in height, the log view taking the room and the status bar staying at the
bottom."""

import re
import subprocess
import tempfile
import unittest

from harness import (ScenarioTest, answer_message_box, main_window, message_box, message_box_text, probe,
                     wait_until)

START_STOP, STARTUP_MAP, LOG_VIEW, STATUS_BAR = 1006, 1167, 1022, 1023
ADAPTER_LIST, SELECT_ADAPTER, MULTIHOME, MULTIHOME_IP, MAC_ADDRESS = 1028, 1015, 1052, 1010, 1011
SHOW_TOOLTIPS, LAUNCH_ON_LOGIN = 40007, 40005
PROGRAM_KEY = "HKCU\\Software\\Ostrova\\Hostwarden"
RUN_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"

START_STOP_TIP = (
    "This multi-purpose button has multiple states:\n"
    "- The + icon is displayed when the server is not installed\n"
    "- The rotating blue and green arrows indicate that the server is currently busy being patched or started\n"
    "- The On/Off switch is used to Start or Stop the server\n"
    "- The STOP button indicates that the server is shutting down")
STARTUP_MAP_TIP = (
    "This is the list of maps you can use. 'Ashreach' (the original Tarvok Veyl map) and 'Morrak' (the DLC "
    "island) are hard-coded and cannot be removed.\n\nYou can add new maps by just entering their name using a "
    "'|' character (pipe) followed by the path.\n\nEx: Morrak|/Game/DLC_EXT/DLC_Morrak/Maps/DLC_Isle_of_Morrak"
    "\n\n(The change will be applied with you press the 'Save Changes' button)")
LOG_VIEW_TIP = (
    "This is the content of the log file of the game server\n\nYou can click on the blue icon on the bottom "
    "left to open the folder where all the logs are stored")


def unescape(text):
    """uiprobe prints a tooltip on one line with backslash, CR and LF escaped."""
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append({"\\": "\\", "r": "\r", "n": "\n"}.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def tooltip(hwnd, control):
    """The control's tooltip text, or None when it has none."""
    code, out = probe("tooltip", hwnd, control)
    return unescape(out) if code == 0 else None


def reg(*args):
    """`wine reg` with its output through a file (see harness.probe); (exit code, output)."""
    with tempfile.TemporaryFile() as out:
        result = subprocess.run(["wine", "reg", *args], stdout=out, stderr=subprocess.DEVNULL,
                                stdin=subprocess.DEVNULL, timeout=60, cwd="/")
        out.seek(0)
        return result.returncode, out.read().decode("utf-8", "replace")


def reg_values(key):
    """The text values of a registry key: name -> data."""
    code, out = reg("query", key)
    values = {}
    for line in out.splitlines():
        m = re.match(r"\s+(\S+)\s+REG_SZ\s*(.*)$", line)
        if m:
            values[m.group(1)] = m.group(2).rstrip("\r")
    return values


def rect(hwnd, control=None):
    code, out = probe("rect", hwnd, *([control] if control else []))
    assert code == 0, f"no rectangle for {control}"
    return tuple(int(v) for v in out.split())


class WindowTest(ScenarioTest):

    def setUp(self):
        super().setUp()
        # Tooltips start on: no value left by an earlier run.
        reg("delete", PROGRAM_KEY, "/v", "Tooltips", "/f")

    def test_tooltips_from_the_real_window_and_the_menu_item(self):
        self.start_hostwarden(self.base_folder())
        hwnd = main_window()[0]
        self.assertEqual(tooltip(hwnd, START_STOP), START_STOP_TIP)
        self.assertEqual(tooltip(hwnd, STARTUP_MAP), STARTUP_MAP_TIP)  # a drop-down with an edit field
        self.assertEqual(tooltip(hwnd, LOG_VIEW), LOG_VIEW_TIP)  # the first tab's text

        # "Show Tooltips" off removes every tooltip; on again brings them back.
        probe("command", hwnd, SHOW_TOOLTIPS)
        wait_until(lambda: tooltip(hwnd, START_STOP) is None, 10, interval=0.3, what="the tooltips removed")
        self.assertIsNone(tooltip(hwnd, LOG_VIEW))
        self.assertEqual(reg_values(PROGRAM_KEY).get("Tooltips"), "0")
        probe("command", hwnd, SHOW_TOOLTIPS)
        wait_until(lambda: tooltip(hwnd, START_STOP) == START_STOP_TIP, 10, interval=0.3,
                   what="the tooltips back")
        self.assertEqual(reg_values(PROGRAM_KEY).get("Tooltips"), "1")

    def test_launch_on_login_writes_and_removes_the_log_on_value(self):
        def log_on_values():
            return {name: data for name, data in reg_values(RUN_KEY).items() if name.startswith("Hostwarden_")}

        before = log_on_values()
        self.start_hostwarden(self.base_folder())
        hwnd = main_window()[0]
        probe("command", hwnd, LAUNCH_ON_LOGIN)
        added = wait_until(lambda: {n: d for n, d in log_on_values().items() if n not in before}, 10,
                           interval=0.3, what="the log-on value")
        self.assertEqual(len(added), 1)
        name, data = next(iter(added.items()))
        # One value per installation: the name carries the server folder's digest (32 hex digits);
        # the data starts the program with the same options.
        self.assertRegex(name, r"^Hostwarden_[0-9A-F]{32}$")
        self.assertIn("hostwarden.exe", data.lower())
        self.assertIn("-basefolder", data)
        probe("command", hwnd, LAUNCH_ON_LOGIN)
        wait_until(lambda: name not in log_on_values(), 10, interval=0.3, what="the log-on value removed")

    def test_select_puts_the_chosen_adapter_address_into_multihome(self):
        self.start_hostwarden(self.base_folder())
        hwnd = main_window()[0]
        code, out = probe("selection", hwnd, ADAPTER_LIST)
        self.assertEqual(code, 0)
        index, _, line = out.partition(" ")
        probe("click", hwnd, SELECT_ADAPTER)
        if int(index) < 0:
            # A machine without an address to list: the button explains that it has nothing.
            box = message_box()
            self.assertEqual(message_box_text(box[0]), "Something strange happened: The Adapter selector does "
                                                       "not seem to have a valid IP address?")
            answer_message_box(box[0], 1)
            return
        # Each entry reads "<address> on <adapter>"; the first is chosen at creation.
        line = line.strip('"')
        self.assertRegex(line, r"^\d+\.\d+\.\d+\.\d+ on ")
        address = line.split(" ")[0]
        wait_until(lambda: probe("checked", hwnd, MULTIHOME)[1] == "1", 10, interval=0.3,
                   what="Multihome checked")
        self.assertEqual(probe("text", hwnd, MULTIHOME_IP)[1], address)
        self.assertTrue(probe("text", hwnd, MAC_ADDRESS)[1].startswith("Mac/Hardware Address: "))

    def test_window_grows_only_in_height(self):
        self.start_hostwarden(self.base_folder())
        hwnd = main_window()[0]
        _, _, width, height = rect(hwnd)
        log_view, status_bar = rect(hwnd, LOG_VIEW), rect(hwnd, STATUS_BAR)

        # Taller and wider: only the height changes; the log view takes the room, the status bar
        # moves down with the bottom edge.
        self.assertEqual(probe("resize", hwnd, width + 200, height + 120)[0], 0)
        wait_until(lambda: rect(hwnd)[3] == height + 120, 10, interval=0.2, what="the taller window")
        self.assertEqual(rect(hwnd)[2], width)
        grown_log, grown_bar = rect(hwnd, LOG_VIEW), rect(hwnd, STATUS_BAR)
        self.assertEqual(grown_log[:3], log_view[:3])
        self.assertEqual(grown_log[3], log_view[3] + 120)
        self.assertEqual(grown_bar[1], status_bar[1] + 120)
        self.assertEqual(grown_bar[2], status_bar[2])

        # Lower than at the start is refused: the window stops at its first height.
        probe("resize", hwnd, width, height - 150)
        wait_until(lambda: rect(hwnd)[3] == height, 10, interval=0.2, what="the first height again")
        self.assertEqual(rect(hwnd, LOG_VIEW), log_view)
        self.assertEqual(rect(hwnd, STATUS_BAR), status_bar)


if __name__ == "__main__":
    unittest.main()
