"""The engine library's version export, read the way a loader reads it: LoadLibrary, the two
exports, the key/value pairs handed back."""

import os
import shutil
import tempfile
import unittest

import simlib
from simlib import simctl, winpath


def version_pairs(dll):
    r = simctl("version", winpath(dll))
    if r.returncode != 0:
        raise AssertionError(f"simctl version failed ({r.returncode}): {r.stdout}")
    return dict(line.split("=", 1) for line in r.stdout.splitlines() if "=" in line)


class Kelvane(unittest.TestCase):
    def test_revision_and_snapshot(self):
        tmp = tempfile.mkdtemp(prefix="hw-kelvane-")
        self.addCleanup(shutil.rmtree, tmp, True)
        payload_dll = os.path.join(simlib.ARGS.payload, "TarvokSandbox", "Binaries", "Win64", "Kelvane.dll")
        staged = os.path.join(tmp, "Kelvane.dll")
        shutil.copy(payload_dll, staged)
        with open(os.path.join(tmp, "Kelvane.version"), "w") as f:
            f.write("Revision=60001\nSnapshot=1.0.0\n")
        build = (simlib.ARGS.revision, simlib.ARGS.snapshot)
        for name, dll, expected in [("build values", payload_dll, build),
                                    ("staged update", staged, ("60001", "1.0.0"))]:
            with self.subTest(name):
                pairs = version_pairs(dll)
                self.assertEqual((pairs.get("Revision"), pairs.get("Snapshot")), expected)


if __name__ == "__main__":
    simlib.main()
