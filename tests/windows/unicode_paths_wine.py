#!/usr/bin/python3
"""Paths named in Traditional Chinese under Wine, on a system whose ANSI code
page has no Chinese: the programs installed in C:\\使用者\\銀行, the host's
--write-manifests, --write-extension and --register writing there, the
doctor reading the registration back, and the card trace of a card session
kept in a file there (named to the doctor's --trace, handed to the host).
Each file must land under that folder with its content.

  unicode_paths_wine.py WINE_RUN DOCTOR_EXE HOST_EXE WINSCARD_DLL SETTINGS_INI
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_support import SETTINGS_KEY, deploy_settings  # noqa: E402

WINE_RUN, DOCTOR, HOST, WINSCARD, SETTINGS = sys.argv[1:6]
FOLDER = "C:\\使用者\\銀行"
CHROME_KEY = r"Software\Google\Chrome\NativeMessagingHosts\quorvel.atm"
OUR_CHROMIUM = "chrome-extension://kamdiabbhokenfjfgglbhgeieibigbcj/"
# Wine reads the Linux side's arguments as UTF-8 and gives Windows programs
# a Western ANSI code page (1252), which has no Chinese.
ENV = dict(os.environ, LC_ALL="C.UTF-8")


def wine(*args, **kwargs):
    return subprocess.run([WINE_RUN, *args], capture_output=True, env=ENV, **kwargs)


def text(done):
    return done.stdout.decode("utf-8", "replace")


def frame(message):
    return struct.pack("<I", len(message)) + message


def call(id_, rest):
    return frame(('{"type":"call","id":%d,"origin":"https://atm.bank.example",%s}'
                  % (id_, rest)).encode())


class ChinesePaths(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        drive_c = text(wine("winepath", "-u", "C:\\")).strip()
        cls.folder = os.path.join(drive_c, "使用者", "銀行")
        shutil.rmtree(os.path.join(drive_c, "使用者"), ignore_errors=True)
        os.makedirs(cls.folder)
        for program in (HOST, DOCTOR, WINSCARD):
            shutil.copy(program, cls.folder)
        cls.host = FOLDER + "\\" + os.path.basename(HOST)
        cls.doctor = FOLDER + "\\" + os.path.basename(DOCTOR)
        deploy_settings(WINE_RUN, SETTINGS, env=ENV)

    @classmethod
    def tearDownClass(cls):
        wine(cls.host, "--unregister")
        wine("reg", "delete", SETTINGS_KEY, "/f")
        shutil.rmtree(os.path.dirname(cls.folder), ignore_errors=True)

    def landed(self, *parts):
        """The file under the folder, as Linux sees it; it must be there."""
        path = os.path.join(self.folder, *parts)
        self.assertTrue(os.path.isfile(path), path + " is not there: " +
                        repr(os.listdir(self.folder)))
        return path

    def test_manifests_are_written_into_the_folder(self):
        done = wine(self.host, "--write-manifests", FOLDER + "\\清單", "--browser", "chrome")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.landed("清單", "quorvel.atm.json"), encoding="utf-8") as file:
            manifest = json.load(file)
        self.assertEqual(manifest["name"], "quorvel.atm")
        # The manifest names the program by its own (Chinese) path.
        self.assertEqual(manifest["path"], self.host)
        self.assertEqual(manifest["allowed_origins"], [OUR_CHROMIUM])

    def test_the_extension_is_written_into_the_folder(self):
        done = wine(self.host, "--write-extension", FOLDER + "\\擴充功能")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.landed("擴充功能", "chromium", "manifest.json"), encoding="utf-8") as file:
            self.assertIn("https://*.bank.example/*", json.dumps(json.load(file)))
        with open(self.landed("擴充功能", "quorvel-atm.js"), encoding="utf-8") as file:
            self.assertIn("QuorvelAtm", file.read())

    def test_the_registration_names_the_folder_and_the_doctor_reads_it(self):
        done = wine(self.host, "--register")
        self.assertEqual(done.returncode, 0, done.stderr)
        manifest = FOLDER + "\\chrome\\quorvel.atm.json"
        with open(self.landed("chrome", "quorvel.atm.json"), encoding="utf-8") as file:
            self.assertEqual(json.load(file)["path"], self.host)
        report = json.loads(text(wine(self.doctor, "--json")))
        chrome = [c for c in report["checks"] if c["topic"] == "Google Chrome"][0]
        self.assertEqual(chrome["status"], "ok", chrome)
        self.assertEqual(chrome["diagnosis"], "the host manifest " + manifest + " (named by HKCU\\" +
                         CHROME_KEY + ") names the card host and our extension")

    def test_the_card_trace_is_kept_in_the_folder(self):
        trace = FOLDER + "\\追蹤.txt"
        # The host as a browser starts it, under the doctor's --trace; each
        # reply is awaited before the next call, as the extension does.
        doctor = subprocess.Popen(
            [WINE_RUN, self.doctor, "--trace", trace, "--", self.host, OUR_CHROMIUM],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=ENV)
        replies = []
        for message in (frame(b'{"type":"hello","protocol":"1.0","version":"0.1.0"}'),
                        call(1, '"op":"call","member":"ConnectDriver"'),
                        call(2, '"op":"call","member":"ListReadersName"'),
                        call(3, '"op":"set","member":"ReaderName","args":["Virtual PCD 00 00"]'),
                        call(4, '"op":"call","member":"ConnectCard"')):
            doctor.stdin.write(message)
            doctor.stdin.flush()
            (length,) = struct.unpack("<I", doctor.stdout.read(4))
            replies.append(doctor.stdout.read(length))
        doctor.stdin.close()
        summary = doctor.stdout.read().decode("utf-8", "replace")
        self.assertEqual(doctor.wait(timeout=60), 0)
        doctor.stdout.close()
        self.assertIn(b'"type":"result","id":4,"value":0', replies[-1], replies)
        with open(self.landed("追蹤.txt"), encoding="utf-8") as file:
            lines = file.read().splitlines()
        # The card session's SELECT of the card's application, at least.
        self.assertTrue(any("header=00A40400" in line for line in lines), lines)
        self.assertIn("quorvel-atm-doctor: the trace " + trace + " holds %d card exchange"
                      % len(lines), summary)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
