"""Live mode through ctypes, as a Python program uses it, against the
scripted fake server in a network of its own: the program re-runs itself
inside tests/sandbox as host tqtest. The recording's configuration puts the
board on tqtest and the rack on tqrack, reached through its alternative name
tqalias (a second connection to the fake server).

    python3 tqclient_live_test.py libTQclient.so recording-folder sandbox tqfakeserver
"""
import ctypes
import glob
import os
import re
import subprocess
import sys
import tempfile
import unittest

LIBRARY, FOLDER, SANDBOX, FAKESERVER = sys.argv[1:5]
INSIDE = "TQ_CLIENT_PYTHON_LIVE_INSIDE"

GREETING = "send hostname tqtest\nconfig config.txt\nsend running 1\n"
RACK = "send hostname tqrack\nconfig config.txt\nsleep 600000\n"
BLOCK = "data bps:0:now:8 bps:1:now:8 bps:2:now:12 crev:0:now\nsleep 20\n"


def configuration_text():
    """The configuration text stored in the recording."""
    path = sorted(p for p in glob.glob(os.path.join(FOLDER, "*.qrx")))[-1]
    data = open(path, "rb").read()
    begin = data.index(b"Begin Configuration")
    return data[begin:data.index(b"End Configuration\n", begin) + len(b"End Configuration\n")]


class Live(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lib = ctypes.CDLL(LIBRARY)
        cls.lib.TavaClientConnect.restype = ctypes.c_ulong
        cls.lib.TavaClientConnect.argtypes = [ctypes.c_char_p, ctypes.c_double]
        cls.lib.TavaClientGetNextRev.restype = ctypes.c_ulong
        cls.lib.TavaClientGetNextRev.argtypes = [ctypes.c_ulong, ctypes.c_double, ctypes.POINTER(ctypes.c_int)]
        cls.lib.TavaClientRevSpeed.argtypes = [ctypes.c_ulong, ctypes.POINTER(ctypes.c_double)]
        cls.lib.TavaClientClose.argtypes = [ctypes.c_ulong]

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        os.environ["TEMP"] = self.folder.name
        with open(os.path.join(self.folder.name, "config.txt"), "wb") as f:
            f.write(configuration_text())
        self.server = None

    def tearDown(self):
        if self.server:
            self.server.kill()
            self.server.wait()
        self.folder.cleanup()

    def serve(self, acquisition):
        paths = []
        for i, script in enumerate((acquisition, RACK)):
            paths.append(os.path.join(self.folder.name, f"script{i}"))
            with open(paths[-1], "w") as f:
                f.write(script)
        self.server = subprocess.Popen([FAKESERVER] + paths, stdout=subprocess.PIPE, text=True)
        self.assertTrue(self.server.stdout.readline().startswith("listening on 10755"))

    def next_rev(self, h, timeout):
        error = ctypes.c_int(-1)
        return self.lib.TavaClientGetNextRev(h, timeout, ctypes.byref(error)), error.value

    def log(self):
        with open(os.path.join(self.folder.name, "clientconnect.log")) as f:
            return f.read()

    def test_revolutions_at_the_interval_then_close_while_data_flows(self):
        self.serve(GREETING + "expect data 50\n" + BLOCK * 3000)
        h = self.lib.TavaClientConnect(b"tqtest", 0.05)
        self.assertNotEqual(h, 0, self.log())
        self.assertRegex(self.log(), re.compile(r"\A\n-------\nOpened link: 0x[0-9a-f]+\nConfig update wait done.\n"
                                                r"Update successful, starting background thread.\n\n-------\n\Z"))
        speed = ctypes.c_double()
        for _ in range(3):
            self.assertEqual(self.next_rev(h, 30.0), (h, 0))
            self.lib.TavaClientRevSpeed(h, ctypes.byref(speed))
            self.assertEqual(speed.value, 100)
        self.lib.TavaClientClose(h)

    def test_a_server_that_closes_gives_error_1(self):
        self.serve(GREETING + "expect data 100\n" + BLOCK + "sleep 600000\n")
        h = self.lib.TavaClientConnect(b"tqtest", 0.1)
        self.assertNotEqual(h, 0, self.log())
        self.assertEqual(self.next_rev(h, 30.0), (h, 0))
        self.server.kill()  # the server goes away only once its revolution is in
        self.assertEqual(self.next_rev(h, 30.0), (0, 1))
        self.lib.TavaClientClose(h)

    def test_no_server_gives_no_handle(self):
        self.assertEqual(self.lib.TavaClientConnect(b"tqtest", 1.0), 0)
        self.assertEqual(self.log(), "\n-------\n\n-------\n")
        self.assertEqual(os.stat(os.path.join(self.folder.name, "clientconnect.log")).st_mode & 0o777, 0o600)

    def test_the_log_follows_no_symbolic_link(self):
        target = os.path.join(self.folder.name, "elsewhere")
        open(target, "w").close()
        os.symlink(target, os.path.join(self.folder.name, "clientconnect.log"))
        self.assertEqual(self.lib.TavaClientConnect(b"tqtest", 1.0), 0)
        self.assertEqual(os.path.getsize(target), 0)


if __name__ == "__main__":
    if os.environ.get(INSIDE) and os.environ.get("TQ_SANDBOX_INNER"):
        with tempfile.NamedTemporaryFile("w", prefix="tqhosts") as hosts:
            hosts.write("127.0.0.1 localhost tqtest tqalias\n")
            hosts.flush()
            subprocess.run(["mount", "--bind", hosts.name, "/etc/hosts"], check=True)
            del sys.argv[1:5]
            unittest.main()
    else:
        env = dict(os.environ, **{INSIDE: "1"})
        sys.exit(subprocess.run([SANDBOX, "-n", "tqtest", sys.executable] + sys.argv, env=env).returncode)
