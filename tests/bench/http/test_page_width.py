"""The status page with a full day of charts in Debian's headless Chromium at a phone's width of 390
pixels: nothing is wider than the screen (no scrolling sideways), with the program's style sheet and
without it, and the three charts are drawn across the width with their restart and crash marks.

The page comes from the native build's status page server (hw_http_bench --day, a made-up day of
samples); the browser part is the one of tests/scenario/test_web_status.py.
    HW_HTTP_BENCH=<path of hw_http_bench> python3 -m unittest -v test_page_width"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "scenario"))
from test_web_status import CHROMEDRIVER, CHROMIUM, Browser  # noqa: E402

WIDTH = 390
HTML_FOLDER = os.path.join(ROOT, "Tools", "Hostwarden", "WebStatus", "Html") + os.sep

MEASURE = """
const page = document.documentElement;
return {
  inner: window.innerWidth,
  scrollWidth: Math.max(page.scrollWidth, document.body.scrollWidth),
  clientWidth: page.clientWidth,
  styled: getComputedStyle(document.querySelector('.history')).borderTopStyle !== 'none',
  charts: Array.from(document.querySelectorAll('.history svg')).map(svg => {
    const r = svg.getBoundingClientRect();
    const lines = Array.from(svg.querySelectorAll('polyline'));
    return {left: r.left, right: r.right, height: r.height, lines: lines.length,
            drawnWidth: lines.reduce((w, l) => w + l.getBBox().width, 0),
            marks: svg.querySelectorAll('line.event-crash, line.event-restart').length};
  }),
};
"""


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class PageServer:
    """hw_http_bench serving the page of a running server with a made-up day, until closed."""

    def __init__(self, html_folder=None):
        binary = os.environ.get("HW_HTTP_BENCH", "")
        if not os.path.exists(binary):
            raise AssertionError(f"HW_HTTP_BENCH={binary!r} is not the built hw_http_bench")
        self.work = tempfile.mkdtemp(prefix="hw-page-width-")
        self.port = free_port()
        page = os.path.join(self.work, "page.html")
        args = [binary, str(self.port), page] + ([html_folder] if html_folder else []) + ["--day"]
        self.log = open(os.path.join(self.work, "server.log"), "wb")
        self.process = subprocess.Popen(args, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 20
        while not (os.path.exists(page) and os.path.getsize(page) > 0):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise AssertionError("the status page server did not start")
            time.sleep(0.1)
        self.url = f"http://127.0.0.1:{self.port}/"

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=10)
        self.log.close()
        shutil.rmtree(self.work, ignore_errors=True)


class PageWidthTest(unittest.TestCase):

    def setUp(self):
        try:
            import selenium  # noqa: F401
        except ImportError:
            self.fail("python3-selenium is missing: run scripts/install-deps.sh")
        for path in (CHROMIUM, CHROMEDRIVER):
            if not os.path.exists(path):
                self.fail(f"{path} is missing: run scripts/install-deps.sh")
        self.browser = Browser(size=(WIDTH, 844))
        # A phone: the page's viewport line makes its layout as wide as the screen.
        self.browser.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                            {"width": WIDTH, "height": 844, "deviceScaleFactor": 1,
                                             "mobile": True})

    def tearDown(self):
        self.browser.close()

    def measure(self, html_folder):
        server = PageServer(html_folder)
        try:
            self.browser.open(server.url)
            self.browser.wait_for(".history svg")
            return self.browser.driver.execute_script(MEASURE)
        finally:
            server.close()

    def test_charts_fit_a_phone_with_and_without_the_style_sheet(self):
        for html_folder, styled in ((HTML_FOLDER, True), (None, False)):
            with self.subTest(styled=styled):
                m = self.measure(html_folder)
                self.assertEqual(m["styled"], styled, "the style sheet is (not) in use")
                self.assertEqual(m["inner"], WIDTH)
                self.assertLessEqual(m["scrollWidth"], m["clientWidth"], "the page scrolls sideways")
                self.assertEqual(len(m["charts"]), 3)
                for chart in m["charts"]:
                    self.assertGreaterEqual(chart["left"], 0)
                    self.assertLessEqual(chart["right"], WIDTH)
                    self.assertGreater(chart["right"] - chart["left"], WIDTH * 0.6, "the chart uses the width")
                    self.assertGreater(chart["height"], 80)
                    self.assertGreaterEqual(chart["lines"], 1)
                    # In the drawing's own units: the plot spans 344 of its 400.
                    self.assertGreater(chart["drawnWidth"], 300, "a day of samples spans the chart")
                    self.assertEqual(chart["marks"], 2, "the restart and the crash")


if __name__ == "__main__":
    unittest.main()
