"""The release archive as an operator gets it: scripts/package.sh (taking the programs of the
builds already made) writes Hostwarden-<version>.zip; it is unpacked into a fresh folder, its
checksums and contents are checked, and hostwarden.exe is started from there under Wine without
any option, so it uses the base folder beside itself: the window opens, the log file is written
in Logs, and the status page answers (with the style sheet from the archive's Html folder) once
the settings enable it."""

import hashlib
import os
import re
import shutil
import socket
import subprocess
import tempfile
import unittest
import urllib.request
import zipfile

from harness import BUILD_DIR, HOSTWARDEN, Program, log_files, read_logs, wait_until, windows

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
CONFIG = os.path.join("TarvokVeylDedicatedServer", "TarvokSandbox", "Saved", "Config", "WindowsServer")


def project_version():
    header = os.path.join(BUILD_DIR, "generated", "HostwardenVersion.h")
    with open(header) as f:
        return re.search(r'^#define HW_VERSION "(.+)"$', f.read(), re.M).group(1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def fetch(url):
    try:
        with urllib.request.urlopen(url, timeout=5) as response:
            return response.read().decode("utf-8", "replace")
    except OSError:
        return None


def build_machine_paths():
    """What a file built here must not name: the source tree, the build trees, home and temp."""
    folders = {ROOT, os.path.realpath(ROOT), os.path.realpath(BUILD_DIR), os.path.expanduser("~"),
               tempfile.gettempdir(), "/work", "/root", "/tmp"}
    return sorted((f.rstrip("/") + "/").encode() for f in folders if f.rstrip("/"))


class ArchiveTest(unittest.TestCase):
    """The archive is made once; the checks share it."""

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(HOSTWARDEN):
            raise AssertionError(f"{HOSTWARDEN} is missing: build the Windows configuration first")
        cls.tmp = tempfile.mkdtemp(prefix="hw-archive-")
        cls.version = project_version()
        # Made twice, to see that the same inputs give the same bytes.
        cls.archive, cls.again = (cls.package(os.path.join(cls.tmp, out)) for out in ("dist", "again"))
        # Unpacked as unzip does it, permissions included.
        cls.unpacked = os.path.join(cls.tmp, "unpacked")
        with zipfile.ZipFile(cls.archive) as z:
            cls.entries = z.infolist()
            for info in cls.entries:
                path = z.extract(info, cls.unpacked)
                os.chmod(path, (info.external_attr >> 16) & 0o777)
        cls.top = os.path.join(cls.unpacked, f"Hostwarden-{cls.version}")

    @classmethod
    def package(cls, out):
        result = subprocess.run(["bash", os.path.join(ROOT, "scripts", "package.sh"), "--no-build",
                                 "--windows-build", BUILD_DIR, "--out", out],
                                capture_output=True, text=True, timeout=120)
        if result.returncode != 0:
            raise AssertionError(f"scripts/package.sh failed:\n{result.stdout}{result.stderr}")
        return result.stdout.strip().splitlines()[-1]

    @classmethod
    def tearDownClass(cls):
        if not os.environ.get("HW_KEEP_TMP"):
            shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_contents_checksums_and_no_build_paths(self):
        self.assertEqual(os.path.basename(self.archive), f"Hostwarden-{self.version}.zip")
        with open(self.archive, "rb") as first, open(self.again, "rb") as second:
            self.assertTrue(first.read() == second.read(), "two runs of scripts/package.sh differ")
        names = [i.filename for i in self.entries]
        self.assertEqual(names, sorted(names), "entries in a fixed order")
        prefix = f"Hostwarden-{self.version}/"
        files = {n[len(prefix):] for n in names if n.startswith(prefix)}
        self.assertEqual(len(files), len(names), f"everything below {prefix}: {names}")
        for required in ("hostwarden.exe", "Hostwarden/Html/style.css", "LICENSE", "docs/operator-guide.md",
                         "portcheck/hostwarden-portcheck", "portcheck/hostwarden-portcheck.exe", "SHA256SUMS"):
            self.assertIn(required, files)
        # Every picture the guide shows is in the archive.
        with open(os.path.join(self.top, "docs", "operator-guide.md")) as f:
            pictures = re.findall(r"!\[[^\]]*\]\(([^)]+)\)", f.read())
        self.assertTrue(pictures)
        for picture in pictures:
            self.assertIn("docs/" + picture, files)

        # The checksums cover every other file and match.
        sums = {}
        with open(os.path.join(self.top, "SHA256SUMS")) as f:
            for line in f:
                digest, name = line.rstrip("\n").split("  ", 1)
                sums[name] = digest
        self.assertEqual(set(sums), files - {"SHA256SUMS"})
        for name, digest in sums.items():
            with open(os.path.join(self.top, name), "rb") as f:
                self.assertEqual(hashlib.sha256(f.read()).hexdigest(), digest, name)

        # The programs: a Windows executable each, the Linux service runnable after unpacking.
        for exe in ("hostwarden.exe", "portcheck/hostwarden-portcheck.exe"):
            with open(os.path.join(self.top, exe), "rb") as f:
                self.assertEqual(f.read(2), b"MZ", exe)
        native = os.path.join(self.top, "portcheck", "hostwarden-portcheck")
        with open(native, "rb") as f:
            self.assertEqual(f.read(4), b"\x7fELF")
        self.assertTrue(os.access(native, os.X_OK))
        usage = subprocess.run([native, "--help"], capture_output=True, text=True, timeout=10)
        self.assertIn("Usage: hostwarden-portcheck", usage.stdout + usage.stderr)

        # Nothing names the machine it was built on.
        needles = build_machine_paths()
        for name in sorted(files):
            with open(os.path.join(self.top, name), "rb") as f:
                data = f.read()
            for needle in needles:
                self.assertNotIn(needle, data, f"{name} holds the build machine's path {needle!r}")

    def test_program_runs_from_the_unpacked_folder(self):
        base = os.path.join(self.top, "Hostwarden")
        style = os.path.join(base, "Html", "style.css")
        with open(style, "rb") as f:
            original = f.read()
        marker = "/* unpacked from the archive */\n"
        with open(style, "a") as f:
            f.write(marker)
        port = free_port()
        os.makedirs(os.path.join(base, CONFIG))
        with open(os.path.join(base, CONFIG, "Hostwarden.ini"), "w", newline="\r\n") as f:
            f.write(f"[WebPage]\nWebPageEnabled=True\nWebPagePort={port}\nWebPagePassword=archive\n")

        program = Program(os.path.join(self.top, "hostwarden.exe"), cwd="/")
        try:
            title = f"Tarvok Veyl - Hostwarden {self.version} - Live"
            wait_until(lambda: any(w[2] == "#32770" and w[3] == title for w in windows()), 30, interval=0.3,
                       what=f"the main window titled {title!r}")
            [log] = wait_until(lambda: log_files(base), 10, what="a log file in Logs below the base folder")
            self.assertRegex(os.path.basename(log), r"^Hostwarden\(" + re.escape(self.version) + r"\)\.")
            wait_until(lambda: "Hostwarden Started" in read_logs(base), 10, what="the start in the log")

            page = wait_until(lambda: fetch(f"http://127.0.0.1:{port}/"), 30, interval=0.5, what="the status page")
            self.assertIn(f"<h1>Hostwarden {self.version}</h1>", page)
            self.assertTrue(fetch(f"http://127.0.0.1:{port}/style.css").endswith(marker),
                            "the style sheet comes from the Html folder beside the program")
            self.assertTrue(program.running())
        finally:
            program.kill()
            with open(style, "wb") as f:
                f.write(original)


if __name__ == "__main__":
    unittest.main()
