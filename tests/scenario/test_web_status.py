"""The web status page of hostwarden.exe in a real browser: Debian's headless Chromium, driven through
chromedriver, loads the page that the program serves on its web page port, logs in with the web page
password and starts, stops and restarts the simulated game server with the page's buttons (forms
that post the session's form token and lead back to the status page). Every wait is bounded.

Screenshots of the logged-out page, its charts of the last day, the login form and the logged-in page
with the operation buttons are written to $HW_WEB_SCREENSHOTS when it is set (else into the test's own folder, and checked).

The browser part also runs on its own against any server that serves the page:
    python3 tests/scenario/test_web_status.py --screenshots FOLDER --url http://127.0.0.1:PORT --password PW
(the command behind the screenshots in Tools/Hostwarden/WebStatus/screenshots/)."""

import argparse
import glob
import json
import os
import shutil
import sys
import tempfile
import time
import unittest
import urllib.request

from harness import BUILD_DIR, HOSTWARDEN, ScenarioTest, main_window, probe, read_logs, to_windows_path, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "testing", "gameserver", "tests"))
import simlib  # noqa: E402

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync"]
PHONE = (412, 915)  # the page is made for a phone's width

GAME_FOLDER = "TarvokVeylDedicatedServer"
SAVED = os.path.join("TarvokSandbox", "Saved")
CONFIG = os.path.join(SAVED, "Config", "WindowsServer")
IMAGE = os.path.join("TarvokSandbox", "Binaries", "Win64", "TarvokSandboxServer-Win64-Shipping.exe")
START_STOP = 1006
RUNNING_LINE = "**** Server is running ****"
STOPPED_LINE = "**** Server is stopped ****"
WEB_PASSWORD = "webpass42"
RCON_PASSWORD = "rcon pass"
SERVER_NAME = "Web <Status> & Co"
RESTART_WARNING = "Manual Restart initiated from web status page"


class Browser:
    """Debian's headless Chromium through chromedriver (python3-selenium), with a fresh profile."""

    def __init__(self, size=PHONE):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        self.profile = tempfile.mkdtemp(prefix="hw-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in CHROMIUM_FLAGS + [f"--user-data-dir={self.profile}", f"--window-size={size[0]},{size[1]}"]:
            options.add_argument(flag)
        self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        self.driver.set_page_load_timeout(20)

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def open(self, url):
        self.driver.get(url)

    def text(self):
        """The page's text; empty while the page is being replaced (a form's answer loading: the
        body found a moment before may be gone when its text is read)."""
        from selenium.common.exceptions import NoSuchElementException, StaleElementReferenceException
        from selenium.webdriver.common.by import By
        try:
            return self.driver.find_element(By.TAG_NAME, "body").text
        except (StaleElementReferenceException, NoSuchElementException):
            return ""

    def has(self, css):
        from selenium.webdriver.common.by import By
        return bool(self.driver.find_elements(By.CSS_SELECTOR, css))

    def click(self, css):
        from selenium.webdriver.common.by import By
        self.driver.find_element(By.CSS_SELECTOR, css).click()

    def type(self, css, text):
        from selenium.webdriver.common.by import By
        self.driver.find_element(By.CSS_SELECTOR, css).send_keys(text)

    def wait_for(self, css, timeout=15):
        return wait_until(lambda: self.has(css), timeout, interval=0.2, what=f"{css} on {self.driver.current_url}")

    def wait_text(self, text, timeout=15):
        return wait_until(lambda: text in self.text(), timeout, interval=0.2,
                          what=f"{text!r} on {self.driver.current_url}")

    def screenshot(self, path):
        """The whole page as a phone of PHONE's width shows it, down to its end."""
        import base64
        width, height = PHONE
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": True})
        full = self.driver.execute_script("return document.documentElement.scrollHeight")
        shot = self.driver.execute_cdp_cmd("Page.captureScreenshot", {
            "format": "png", "captureBeyondViewport": True,
            "clip": {"x": 0, "y": 0, "width": width, "height": max(full, height), "scale": 1}})
        self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        with open(path, "wb") as f:
            f.write(base64.b64decode(shot["data"]))

    def screenshot_of(self, css, path):
        """The element `css` alone as a phone of PHONE's width shows it."""
        import base64
        width, height = PHONE
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": True})
        box = self.driver.execute_script(
            "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
            "return [r.left + window.scrollX, r.top + window.scrollY, r.width, r.height];", css)
        shot = self.driver.execute_cdp_cmd("Page.captureScreenshot", {
            "format": "png", "captureBeyondViewport": True,
            "clip": {"x": box[0], "y": box[1], "width": box[2], "height": box[3], "scale": 1}})
        self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        with open(path, "wb") as f:
            f.write(base64.b64decode(shot["data"]))

    def session_cookie(self):
        return next((c for c in self.driver.get_cookies() if c["name"] == "HostwardenSession"), None)


def log_in(browser, url, password):
    """From the status page through the login form to the logged-in status page."""
    browser.open(url + "/")
    browser.click("button.login")
    browser.wait_for("form.password-dialog")
    browser.type("input[name=password]", password)
    browser.click("input.submitlogin")
    browser.wait_text("Login Successful")
    browser.wait_for("button.logout")  # the result page returns to the status page by itself


def capture_screenshots(url, password, folder):
    """The four screenshots: logged-out status page, its charts of the last day, login form,
    logged-in status page."""
    os.makedirs(folder, exist_ok=True)
    browser = Browser()
    try:
        browser.open(url + "/")
        browser.wait_for("button.login")
        browser.screenshot(os.path.join(folder, "status-logged-out.png"))
        browser.wait_for("div.history")
        browser.screenshot_of("div.history", os.path.join(folder, "status-last-day.png"))
        browser.click("button.login")
        browser.wait_for("form.password-dialog")
        browser.screenshot(os.path.join(folder, "login-form.png"))
        log_in(browser, url, password)
        browser.screenshot(os.path.join(folder, "status-logged-in.png"))
    finally:
        browser.close()
    return [os.path.join(folder, n)
            for n in ("status-logged-out.png", "status-last-day.png", "login-form.png", "status-logged-in.png")]


def write_ini(path, sections):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="\r\n") as f:
        for section, keys in sections.items():
            f.write(section + "\n" + "".join(f"{k}={v}\n" for k, v in keys.items()) + "\n")


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except FileNotFoundError:
        return ""


class WebStatusScenario(ScenarioTest):

    def setUp(self):
        super().setUp()
        try:
            import selenium  # noqa: F401
        except ImportError:
            self.fail("python3-selenium is missing: run scripts/install-deps.sh")
        for path in (CHROMIUM, CHROMEDRIVER):
            if not os.path.exists(path):
                self.fail(f"{path} is missing: run scripts/install-deps.sh")
        steamcmd_bin = os.path.join(BUILD_DIR, "testing", "steamcmd", "bin")
        if not os.path.exists(os.path.join(steamcmd_bin, "simpayload")):
            self.fail(f"{steamcmd_bin} is missing: build hw_steamcmd and hw_steamcmd_payload first")
        self.base = self.base_folder()
        self.server = os.path.join(self.base, GAME_FOLDER)
        shutil.copy(os.path.join(steamcmd_bin, "steamcmd.exe"), self.base)
        shutil.copytree(os.path.join(steamcmd_bin, "simpayload"), os.path.join(self.base, "simpayload"))
        shutil.copytree(os.path.join(steamcmd_bin, "simpayload"), self.server)  # installed already
        self.port = simlib.free_port()
        self.url = f"http://127.0.0.1:{self.port}"
        config = os.path.join(self.server, CONFIG)
        write_ini(os.path.join(config, "Engine.ini"), {"[OnlineSubsystem]": {"ServerName": SERVER_NAME}})
        write_ini(os.path.join(config, "Game.ini"), {
            "[/Script/Engine.GameSession]": {"MaxPlayers": "12"},
            "[RconPlugin]": {"RconEnabled": "True", "RconPort": str(simlib.free_port()),
                             "RconPassword": RCON_PASSWORD}})
        write_ini(os.path.join(config, "ServerSettings.ini"), {"[ServerSettings]": {
            "AdminPassword": "admin", "HostwardenAutoUpdateStrategy": "0"}})
        write_ini(os.path.join(config, "Hostwarden.ini"), {"[WebPage]": {
            "WebPageEnabled": "True", "WebPagePort": str(self.port), "WebPagePassword": WEB_PASSWORD}})
        self.browser = None

    def tearDown(self):
        if self.browser:
            self.browser.close()
        super().tearDown()

    # The program and the simulated server.

    def logs(self):
        return read_logs(self.base)

    def explained(self, wait):
        try:
            return wait()
        except AssertionError as e:
            tail = "\n".join(self.logs().splitlines()[-30:])
            raise AssertionError(f"{e}\n--- Hostwarden log:\n{tail}") from None

    def wait_log_count(self, needle, count, timeout=30):
        self.explained(lambda: wait_until(lambda: self.logs().count(needle) >= count, timeout, interval=0.3,
                                          what=f"{count} x log line {needle!r}"))

    def server_log(self):
        return read(os.path.join(self.server, SAVED, "Logs", "TarvokSandbox.log"))

    def all_server_logs(self):
        return "".join(read(p) for p in sorted(glob.glob(os.path.join(self.server, SAVED, "Logs", "*.log"))))

    def status_json(self):
        with urllib.request.urlopen(self.url + "/status.json", timeout=10) as response:
            return json.loads(response.read().decode())

    def open_program(self):
        env = dict(os.environ, HW_SIM_READY_DELAY_MS="300", HW_SIM_CLOSE_DELAY_MS="300")
        self.start(HOSTWARDEN, "-basefolder", to_windows_path(self.base), env=env)
        window = main_window(timeout=30)[0]
        self.wait_log_count("SetEnabled: 1", 1)
        return window

    def refreshed(self, css):
        """The status page loaded afresh (as its own refresh does), with the button `css`."""
        def fresh():
            self.browser.open(self.url + "/")
            return self.browser.has(css)
        self.explained(lambda: wait_until(fresh, 20, interval=1.0, what=f"{css} on the status page"))

    def test_log_in_stop_start_and_restart_from_the_browser(self):
        window = self.open_program()
        # The operator starts the server from the window.
        probe("command", window, START_STOP)
        self.wait_log_count(RUNNING_LINE, 1, timeout=60)
        # The page shows the snapshot published at the end of the tick that logged the line.
        self.explained(lambda: wait_until(lambda: self.status_json()["running"], 10, interval=0.3,
                                          what="a running server in /status.json"))
        # The last day has begun with the first second's sample.
        history = self.status_json()["history"]
        self.assertEqual(history["intervalSeconds"], 60)
        self.assertGreaterEqual(len(history["players"]), 1)

        shots = os.environ.get("HW_WEB_SCREENSHOTS") or os.path.join(self.tmp, "screenshots")
        for path in capture_screenshots(self.url, WEB_PASSWORD, shots):
            self.assertGreater(os.path.getsize(path), 2000, path)

        self.browser = Browser()
        b = self.browser
        b.open(self.url + "/")
        self.assertIn("Log In", b.text())
        self.assertIn(f"Server Name: {SERVER_NAME}", b.text())  # shown as text, not as markup
        self.assertFalse(b.has("button.option-stop-server"))
        log_in(b, self.url, WEB_PASSWORD)
        self.assertIn("This page is served over plain HTTP", b.text())
        cookie = b.session_cookie()
        self.assertTrue(cookie and cookie["httpOnly"] and cookie.get("sameSite") == "Strict", cookie)
        self.wait_log_count("WebStatus: Client 127.0.0.1 logged-in with the proper password", 1)

        # An address typed or linked anywhere does nothing: operations come only from the page's forms.
        self.refreshed("button.option-stop-server")
        b.open(self.url + "/remote?operation=stop")
        b.wait_text("Command sent")
        self.wait_log_count("WebStatus: Operation request from 127.0.0.1 refused", 1)
        self.assertEqual(self.logs().count("WebStatus: STOP"), 0)

        # Stop: the server shuts down, and the browser is back on the status page.
        self.refreshed("button.option-stop-server")
        self.assertTrue(b.has("button.option-restart-server"))
        b.click("button.option-stop-server")
        b.wait_for("button.logout")
        self.assertEqual(b.driver.current_url.rstrip("/"), self.url)
        self.wait_log_count("WebStatus: STOP", 1)
        self.wait_log_count(STOPPED_LINE, 1, timeout=60)

        # Start: it runs again.
        self.refreshed("button.option-start-server")
        b.click("button.option-start-server")
        self.wait_log_count("WebStatus: START", 1)
        self.wait_log_count(RUNNING_LINE, 2, timeout=60)

        # Restart: announced to the players, stopped and launched again.
        self.refreshed("button.option-restart-server")
        b.click("button.option-restart-server")
        self.wait_log_count("WebStatus: RESTART", 1)
        self.wait_log_count("Message Loop: MESSAGE_RESTART_SERVER", 1)
        self.explained(lambda: wait_until(
            lambda: f"Received Rcon: broadcast {RESTART_WARNING}" in self.all_server_logs(), 30,
            what="the restart warning broadcast over RCON"))
        self.wait_log_count(RUNNING_LINE, 3, timeout=90)

        # A Stop button on a page that went stale does nothing once the server is stopped.
        self.refreshed("button.option-stop-server")
        stopped = self.logs().count(STOPPED_LINE)
        probe("command", window, START_STOP)
        self.wait_log_count(STOPPED_LINE, stopped + 1, timeout=60)
        b.click("button.option-stop-server")
        b.wait_for("button.logout")
        self.wait_log_count("WebStatus: stop ignored", 1)
        time.sleep(3)
        self.assertEqual(self.logs().count(RUNNING_LINE), 3, "the stale Stop started nothing")

        # Log Out ends the session.
        b.open(self.url + "/logout")
        b.wait_text("Logged Out")
        self.wait_log_count("WebStatus: Client 127.0.0.1 logged-out.", 1)
        b.open(self.url + "/")
        self.assertTrue(b.has("button.login"))


def main():
    parser = argparse.ArgumentParser(description="Screenshots of the status page with headless Chromium")
    parser.add_argument("--screenshots", required=True, help="folder for the PNG files")
    parser.add_argument("--url", required=True, help="the server, e.g. http://127.0.0.1:8080")
    parser.add_argument("--password", required=True, help="the web page password")
    args = parser.parse_args()
    for path in capture_screenshots(args.url.rstrip("/"), args.password, args.screenshots):
        print(path)


if __name__ == "__main__":
    if any(arg.startswith("--screenshots") for arg in sys.argv[1:]):
        main()
    else:
        unittest.main()
