"""The client library through ctypes, as a Python program uses it: the
recording written by tqclient_recording (values by the rules of
TavaClientRecording.h), refused handles, null pointers, and the library's
exported symbols.

    python3 tqclient_test.py path/to/libTQclient.so recording-folder
"""
import ctypes
import subprocess
import sys
import unittest

LIBRARY, FOLDER = sys.argv[1], sys.argv[2]
del sys.argv[1:3]

REVS, FIRST_REV = 12, 5000000000
SCOPE = 4096
# stage, probe index, channel, blades
PROBES = [(0, 0, 0, 8), (0, 1, 1, 8), (1, 0, 2, 12)]

ulong, uint, dbl = ctypes.c_ulong, ctypes.c_uint, ctypes.c_double
P = ctypes.POINTER
SIGNATURES = {
    "TavaClientOpen": (ulong, [ctypes.c_char_p]),
    "TavaClientConnect": (ulong, [ctypes.c_char_p, dbl]),
    "TavaClientClose": (None, [ulong]),
    "TavaClientGetNextRev": (ulong, [ulong, dbl, P(ctypes.c_int)]),
    "TavaClientRevNumber": (uint, [ulong]),
    "TavaClientRevSpeed": (uint, [ulong, P(dbl)]),
    "TavaClientNumStages": (uint, [ulong]),
    "TavaClientStageName": (None, [ulong, uint, ctypes.c_char_p, ctypes.c_int]),
    "TavaClientStageDiameter": (dbl, [ulong, uint]),
    "TavaClientNumStageBlades": (ctypes.c_int, [ulong, uint]),
    "TavaClientNumStageProbes": (uint, [ulong, uint]),
    "TavaClientStageProbeLocations": (None, [ulong, uint, uint, P(dbl)]),
    "TavaClientProbeName": (None, [ulong, uint, uint, ctypes.c_char_p, ctypes.c_int]),
    "TavaClientRevDeflection": (None, [ulong, uint, uint, uint, P(dbl)]),
    "TavaClientRevDnsClearance": (None, [ulong, uint, uint, uint, P(dbl)]),
    "TavaClientRevRmsClearance": (dbl, [ulong, uint, uint]),
    "TavaClientRevProbeStatus": (ctypes.c_int, [ulong, uint, uint] + [P(ctypes.c_int)] * 6),
    "TavaClientRevScopeData": (ctypes.c_int, [ulong, uint, uint, P(ctypes.c_float)]),
}

lib = ctypes.CDLL(LIBRARY)
for name, (result, arguments) in SIGNATURES.items():
    function = getattr(lib, name)
    function.restype, function.argtypes = result, arguments


def amplitude(r, ch, b):
    return 1 + r / 16 + ch / 4 + b / 64


def average(r, i):
    return (7 * i + r) % 1000 - 500


def next_rev(h, timeout=0.0):
    error = ctypes.c_int(-1)
    return lib.TavaClientGetNextRev(h, timeout, ctypes.byref(error)), error.value


class Recording(unittest.TestCase):
    def setUp(self):
        self.h = lib.TavaClientOpen(FOLDER.encode())
        self.assertNotEqual(self.h, 0)

    def tearDown(self):
        lib.TavaClientClose(self.h)

    def name(self, stage, probe=None, size=32):
        buffer = ctypes.create_string_buffer(b"x" * 40, 40)
        if probe is None:
            lib.TavaClientStageName(self.h, stage, buffer, size)
        else:
            lib.TavaClientProbeName(self.h, stage, probe, buffer, size)
        self.assertEqual(buffer.raw[max(size, 0):], b"x" * (40 - max(size, 0)), "written past the size")
        return buffer.value.decode()

    def test_configuration(self):
        self.assertEqual(lib.TavaClientNumStages(self.h), 2)
        self.assertEqual([self.name(0), self.name(1), self.name(1, size=3), self.name(0, size=1)],
                         ["Fan", "Core", "Co", ""])
        self.assertEqual([self.name(0, 0), self.name(0, 1), self.name(1, 0)], ["FanA", "FanB", "CoreA"])
        self.assertEqual([lib.TavaClientStageDiameter(self.h, s) for s in (0, 1, 2)], [500, 300.5, 0])
        self.assertEqual([lib.TavaClientNumStageBlades(self.h, s) for s in (0, 1, 2)], [8, 12, 0])
        self.assertEqual([lib.TavaClientNumStageProbes(self.h, s) for s in (0, 1, 2)], [2, 1, 0])
        positions = (dbl * 3)(-1, -1, -1)
        lib.TavaClientStageProbeLocations(self.h, 0, 3, positions)
        self.assertEqual(list(positions), [0.25, 1.5, -1])

    def test_every_revolution_then_the_end(self):
        speed = dbl()
        for r in range(REVS):
            with self.subTest(rev=r):
                self.assertEqual(next_rev(self.h), (self.h, 0))
                self.assertEqual(lib.TavaClientRevNumber(self.h), (FIRST_REV + r) & 0xFFFFFFFF)
                self.assertEqual(lib.TavaClientRevSpeed(self.h, ctypes.byref(speed)), ((r + 1) << 5) | 16)
                self.assertEqual(speed.value, 100 + r / 2)
                for stage, probe, ch, blades in PROBES:
                    self.check_probe(r, stage, probe, ch, blades)
                trace = (ctypes.c_float * SCOPE)()
                self.assertEqual(lib.TavaClientRevScopeData(self.h, 0, 0, trace), 1)
                expected = (ctypes.c_float * SCOPE)(*[average(r, i) / 512 for i in range(SCOPE)])
                self.assertEqual(list(trace), list(expected))
        self.assertEqual(next_rev(self.h, 1.0), (0, 0))
        self.assertEqual(next_rev(self.h), (0, 0))

    def check_probe(self, r, stage, probe, ch, blades):
        rev = r - r % 3 if ch == 2 else r  # channel 2 keeps its last record
        values = (dbl * 16)(*[9] * 16)
        lib.TavaClientRevDeflection(self.h, stage, probe, 16, values)
        expected = [amplitude(rev, ch, b) for b in range(blades)] + [0] * (16 - blades)
        self.assertEqual(list(values), expected)
        lib.TavaClientRevDnsClearance(self.h, stage, probe, 16, values)
        self.assertEqual(list(values), expected)
        self.assertEqual(lib.TavaClientRevRmsClearance(self.h, stage, probe), 0.5 + ch + rev / 8)
        out = [ctypes.c_int(-1) for _ in range(6)]
        self.assertEqual(lib.TavaClientRevProbeStatus(self.h, stage, probe, *map(ctypes.byref, out)), rev % 2)
        self.assertEqual([o.value for o in out], [ch, 1, 2, 2, 3, 2500])

    def test_null_pointers_and_sizes(self):
        self.assertEqual(lib.TavaClientGetNextRev(self.h, 0, None), 0)
        self.assertEqual(next_rev(self.h), (self.h, 0))
        self.assertEqual(lib.TavaClientRevNumber(self.h), FIRST_REV & 0xFFFFFFFF, "the null call moved nothing")
        self.assertEqual(lib.TavaClientRevSpeed(self.h, None), 0)
        for size in (0, -1):
            self.assertEqual(self.name(0, size=size), "x" * 40)
        lib.TavaClientStageName(self.h, 0, None, 8)
        lib.TavaClientRevDeflection(self.h, 0, 0, 8, None)
        lib.TavaClientStageProbeLocations(self.h, 0, 2, None)
        self.assertEqual(lib.TavaClientRevScopeData(self.h, 0, 0, None), 0)
        out = ctypes.c_int(7)
        self.assertEqual(lib.TavaClientRevProbeStatus(self.h, 0, 0, *([None] + [ctypes.byref(out)] * 5)), 0)
        self.assertEqual(out.value, 7)


class RefusedHandles(unittest.TestCase):
    def check_refused(self, h):
        error = ctypes.c_int(0)
        self.assertEqual(lib.TavaClientGetNextRev(h, 0, ctypes.byref(error)), 0)
        self.assertEqual(error.value, 1)
        speed = dbl(7)
        self.assertEqual((lib.TavaClientRevSpeed(h, ctypes.byref(speed)), speed.value), (0, 0))
        self.assertEqual([lib.TavaClientRevNumber(h), lib.TavaClientNumStages(h), lib.TavaClientNumStageProbes(h, 0)],
                         [0, 0, 0])
        values = (dbl * 3)(7, 7, 7)
        lib.TavaClientRevDeflection(h, 0, 0, 2, values)
        self.assertEqual(list(values), [0, 0, 7])
        buffer = ctypes.create_string_buffer(b"abc", 4)
        lib.TavaClientProbeName(h, 0, 0, buffer, 4)
        self.assertEqual(buffer.value, b"abc")
        trace = (ctypes.c_float * SCOPE)(*[7] * SCOPE)
        self.assertEqual(lib.TavaClientRevScopeData(h, 0, 0, trace), 0)
        self.assertEqual(max(trace), 0)
        lib.TavaClientClose(h)

    def test_made_up_odd_and_closed_handles(self):
        live = lib.TavaClientOpen(FOLDER.encode())
        self.assertNotEqual(live, 0)
        for h in (0, 1, 3, 6, 0x7F3A5C10, 0xFFFFFFFFFFFFFFF0, live + 1, live + 4, live - 64):
            with self.subTest(handle=hex(h)):
                self.check_refused(h)
        self.assertEqual(lib.TavaClientNumStages(live), 2, "refused handles leave the live one alone")
        lib.TavaClientClose(live)
        self.check_refused(live)

    def test_no_recording_and_no_host(self):
        for folder in (None, b"", b"/nonexistent/folder"):
            self.assertEqual(lib.TavaClientOpen(folder), 0)
        self.assertEqual(lib.TavaClientConnect(None, 1.0), 0)
        self.assertEqual(lib.TavaClientConnect(b"", 1.0), 0)


class Library(unittest.TestCase):
    def test_exports_only_its_c_interface(self):
        listing = subprocess.run(["nm", "-D", "--defined-only", LIBRARY], capture_output=True, text=True, check=True)
        exported = sorted(line.split()[-1] for line in listing.stdout.splitlines() if line.strip())
        self.assertEqual(exported, sorted(SIGNATURES))


if __name__ == "__main__":
    unittest.main()
