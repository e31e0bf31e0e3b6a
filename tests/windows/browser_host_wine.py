#!/usr/bin/python3
"""The browser host's protocol under Wine: quorvel-atm-host.exe on two pipes,
driven from Linux as a browser drives it, with the deployment settings of
etc/settings.ini in the prefix's registry. With "dialogs", the host's keypad
on the test display (DISPLAY) instead, closed from the reader's side.

  browser_host_wine.py WINE_RUN HOST_EXE SETTINGS_INI [dialogs]
"""
import os
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import wine_support  # noqa: E402

WINE_RUN, HOST, SETTINGS = sys.argv[1:4]
DIALOGS = sys.argv[4:5] == ["dialogs"]
OUR_CHROMIUM = "chrome-extension://kamdiabbhokenfjfgglbhgeieibigbcj/"
OUR_FIREFOX = ["C:\\quorvel\\quorvel.atm.json", "quorvel-atm@quorvel.example"]
HELLO = b'{"type":"hello","protocol":"1.0","version":"0.1.0"}'
BANK = '"origin":"https://atm.bank.example"'


KEYPAD = ('"op":"call","member":"DoInput","writes":[["nono",'
          '"037074111148185222259296333370407444481518555592"],'
          '["SessionKey","E99BAF0C04AEF7CD16574C9CF7E81D1E"]]')


def call(id_, rest):
    return ('{"type":"call","id":%d,%s,%s}' % (id_, BANK, rest)).encode()


class Host:
    """The host program as the browser runs it."""

    def __init__(self, *caller):
        self.process = subprocess.Popen([WINE_RUN, HOST, *caller], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def send(self, body):
        self.process.stdin.write(struct.pack("=I", len(body)) + body)
        self.process.stdin.flush()

    def receive(self):
        header = self.process.stdout.read(4)
        if len(header) != 4:
            raise AssertionError("the host sent no reply")
        (length,) = struct.unpack("=I", header)
        return self.process.stdout.read(length).decode()

    def close_input(self):
        self.process.stdin.close()

    def wait(self):
        """The exit status and the seconds the host took to go."""
        start = time.monotonic()
        status = self.process.wait(timeout=30)
        return status, time.monotonic() - start

    def __enter__(self):
        return self

    def __exit__(self, *_):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for pipe in (self.process.stdin, self.process.stdout):
            if not pipe.closed:
                try:
                    pipe.close()
                except BrokenPipeError:
                    pass


def greeted():
    host = Host(OUR_CHROMIUM)
    host.send(HELLO)
    host.receive()
    return host


def deploy_settings():
    """The deployment settings a bank's installer writes."""
    wine_support.deploy_settings(WINE_RUN, SETTINGS)


def host_windows(host, wait=""):
    """The visible windows of the host's process on the test display; with
    wait, until one shows (at most 10 s)."""
    found = subprocess.run(["timeout", "10", "xdotool", "search", *([wait] if wait else []),
                            "--onlyvisible", "--pid", str(host.process.pid)],
                           capture_output=True, text=True, check=False)
    return found.stdout.split()


class HostProgramUnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        deploy_settings()

    def test_refuses_a_caller_that_is_not_our_extension(self):
        with Host("chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/") as host:
            self.assertIn('"code":"caller-refused"', host.receive())
            self.assertEqual(host.wait()[0], 2)

    def test_serves_in_order_through_bad_messages_and_ends_with_its_input(self):
        for caller in ([OUR_CHROMIUM], OUR_FIREFOX):
            with Host(*caller) as host:
                host.send(HELLO)
                self.assertIn('"version":"2.2.0.1"', host.receive())
                host.send(b"{broken")
                self.assertIn('"code":"malformed"', host.receive())
                for id_ in (1, 2, 3):
                    host.send(call(id_, '"op":"call","member":"GetComVersion"'))
                for id_ in (1, 2, 3):
                    self.assertIn('"id":%d,' % id_, host.receive(), "replies in arrival order")
                host.close_input()
                status, took = host.wait()
                self.assertEqual(status, 0)
                self.assertLess(took, 2.0, "the browser stops a host that lingers")

    def test_bytes_that_text_mode_would_change_pass_unchanged(self):
        # Lengths and bodies with LF, CR and Ctrl-Z bytes: in text mode a
        # Windows program turns 0A into 0D 0A, drops the 0D of 0D 0A and ends
        # its input at 1A, and the framing would lose its place.
        with greeted() as host:
            for length in (0x0A, 0x0D, 0x1A, 0x0D0A, 0x1A0A):
                start = b'{"type":"x"}' if length < 64 else call(length, '"op":"snapshot"')
                host.send(start[:-1] + b"\r\n" * ((length - len(start)) // 2)
                          + b" " * ((length - len(start)) % 2) + b"}")
                reply = host.receive()
                self.assertIn('"malformed"' if length < 64 else '"id":%d,' % length, reply)
            host.send(call(99, '"op":"call","member":"GetComVersion"'))
            self.assertIn('"type":"result","id":99,', host.receive())
            host.close_input()
            self.assertEqual(host.wait()[0], 0)

    def test_only_the_banks_pages_on_its_port(self):
        with greeted() as host:
            for id_, origin, refused in ((1, "https://atm.bank.example", False),
                                         (2, "https://atm.bank.example:8443", True),
                                         (3, "https://bank.example.evil.test", True),
                                         (4, "http://atm.bank.example", True),
                                         (5, "https://bank%2Eexample", True)):
                host.send(('{"type":"call","id":%d,"origin":"%s","op":"get","member":"ErrorInfo"}'
                           % (id_, origin)).encode())
                reply = host.receive()
                self.assertEqual('"code":"origin-refused"' in reply, refused, origin + ": " + reply)
            host.close_input()
            self.assertEqual(host.wait()[0], 0)

    def test_an_oversized_call_is_refused_with_its_id(self):
        with greeted() as host:
            host.send(call(41, '"op":"set","member":"AccountName","args":["%s"]'
                           % ("x" * 64 * 1024)))
            refused = host.receive()
            self.assertIn('"code":"too-large"', refused)
            self.assertIn('"id":41,', refused)
            host.send(call(42, '"op":"call","member":"GetComVersion"'))
            self.assertIn('"id":42,', host.receive())
            host.close_input()
            self.assertEqual(host.wait()[0], 0)

    def test_strict_messages(self):
        with greeted() as host:
            for body, code in ((b'{"type":"call","id":1,"id":2}', "malformed"),
                               (b'{"type":"call","id":9007199254740993,' + BANK.encode()
                                + b',"op":"snapshot"}', "malformed"),
                               (call(3, '"op":"call","member":"Nothing"'), "unknown-member"),
                               (call(4, '"op":"call","member":"GetComVersion","args":[[1]]'),
                                "bad-arguments")):
                host.send(body)
                self.assertIn('"code":"%s"' % code, host.receive(), body)
            host.send(b'{"type":"call","id":5,"origin":"https://atm.bank.example\\u0000.evil.test",'
                      b'"op":"snapshot"}')
            self.assertIn('"id":5,"code":"malformed"', host.receive())
            host.close_input()
            self.assertEqual(host.wait()[0], 0)

    def test_a_page_that_went_away_has_its_queued_calls_skipped(self):
        with greeted() as host:
            host.send(b'{"type":"gone","clients":["tab-1"]}')
            host.send(call(1, '"client":"tab-2","op":"call","member":"GetComVersion"'))
            self.assertIn('"type":"result","id":1,', host.receive(), "no reply to gone")
            host.close_input()
            self.assertEqual(host.wait()[0], 0)

    def test_a_reply_pipe_that_breaks_ends_the_host_in_order(self):
        with greeted() as host:
            host.process.stdout.close()
            host.send(call(1, '"op":"call","member":"GetComVersion"'))
            self.assertEqual(host.wait()[0], 1)


class HostDialogsUnderWine(unittest.TestCase):
    """The keypad a call opens is closed from the reader thread while its
    modal loop runs: the browser let go, or the call's page went away."""

    @classmethod
    def setUpClass(cls):
        deploy_settings()

    def keypad_shown(self, host, client):
        host.send(call(1, '"client":"%s",%s' % (client, KEYPAD)))
        self.assertTrue(host_windows(host, "--sync"), "the keypad never showed")

    def test_end_of_input_cancels_the_keypad_and_ends(self):
        with greeted() as host:
            self.keypad_shown(host, "tab-1")
            host.close_input()
            status, took = host.wait()
            self.assertEqual(status, 0, "3: it left with the keypad still open")
            self.assertLess(took, 2.0, "the browser stops a host that lingers")

    def test_a_page_that_goes_away_has_its_keypad_cancelled(self):
        with greeted() as host:
            self.keypad_shown(host, "tab-1")
            # A call of the same page waits behind it: it is not run.
            host.send(call(2, '"client":"tab-1",%s' % KEYPAD))
            gone_at = time.monotonic()
            host.send(b'{"type":"gone","clients":["tab-1"]}')
            cancelled = host.receive()
            self.assertIn('"type":"result","id":1,"value":5036,', cancelled)
            self.assertLess(time.monotonic() - gone_at, 2.0, "the keypad closed at once")
            self.assertEqual(host_windows(host), [], "the keypad left the screen")
            self.assertIn('"id":2,"code":"client-gone"', host.receive())
            # The next page's dialogs show again.
            self.keypad_shown(host, "tab-2")
            host.close_input()
            self.assertEqual(host.wait()[0], 0)


if __name__ == "__main__":
    if DIALOGS and not os.environ.get("DISPLAY"):
        print("browser_host_wine.py: no DISPLAY (scripts/test starts Xvfb)", file=sys.stderr)
        sys.exit(77)
    unittest.main(argv=sys.argv[:1] + ["HostDialogsUnderWine" if DIALOGS
                                       else "HostProgramUnderWine"], verbosity=2)
