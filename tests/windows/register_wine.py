#!/usr/bin/python3
"""quorvel-atm-host.exe --register / --unregister under Wine: the manifests
for Google Chrome, Microsoft Edge and Firefox and the registry keys that
name them, for the user (HKCU) and for the machine (HKLM), read back with
Wine's reg and removed again.

  register_wine.py WINE_RUN HOST_EXE
"""
import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_support import reg_values  # noqa: E402

WINE_RUN, HOST = sys.argv[1:3]
KEYS = {
    "chrome": r"Software\Google\Chrome\NativeMessagingHosts\quorvel.atm",
    "edge": r"Software\Microsoft\Edge\NativeMessagingHosts\quorvel.atm",
    "firefox": r"Software\Mozilla\NativeMessagingHosts\quorvel.atm",
}
OUR_CHROMIUM = "chrome-extension://kamdiabbhokenfjfgglbhgeieibigbcj/"
OUR_FIREFOX = "quorvel-atm@quorvel.example"


def wine(*args):
    return subprocess.run([WINE_RUN, *args], capture_output=True, text=True)


def default_value(root, key):
    """The key's default value; None when the key is not there."""
    found = reg_values(WINE_RUN, root + "\\" + key)
    return None if found is None else found.get("", "")


def unix_path(windows_path):
    return wine("winepath", "-u", windows_path).stdout.strip()


class Registration(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A Wine program that stays for the whole test keeps one Wine server
        # running, started without our pipes: a server that a captured call
        # started would hold its output open, and every call would wait for
        # the server to go.
        cls.anchor = subprocess.Popen([WINE_RUN, "cmd.exe"], stdin=subprocess.PIPE,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        cls.anchor.stdin.close()
        cls.anchor.wait(timeout=30)

    def check_scope(self, root, options, manifest_dir):
        done = wine(HOST, "--register", *options, "--manifest-dir", manifest_dir)
        self.assertEqual(done.returncode, 0, done.stderr)
        host_path = None
        for browser, key in KEYS.items():
            manifest = default_value(root, key)
            self.assertEqual(manifest, manifest_dir + "\\" + browser + "\\quorvel.atm.json",
                             root + "\\" + key)
            with open(unix_path(manifest), encoding="utf-8") as file:
                content = json.load(file)
            self.assertEqual(content["name"], "quorvel.atm")
            self.assertEqual(content["type"], "stdio")
            if browser == "firefox":
                self.assertEqual(content["allowed_extensions"], [OUR_FIREFOX])
            else:
                self.assertEqual(content["allowed_origins"], [OUR_CHROMIUM])
            # The manifest names the program, which is there.
            self.assertTrue(content["path"].lower().endswith("quorvel-atm-host.exe"), content)
            self.assertTrue(os.path.isfile(unix_path(content["path"])), content["path"])
            host_path = content["path"]
        self.assertIsNotNone(host_path)

        done = wine(HOST, "--unregister", *options, "--manifest-dir", manifest_dir)
        self.assertEqual(done.returncode, 0, done.stderr)
        for browser, key in KEYS.items():
            self.assertIsNone(default_value(root, key), root + "\\" + key + " outlived it")
            self.assertFalse(os.path.exists(unix_path(manifest_dir + "\\" + browser)))
        # Unregistering twice is no fault.
        self.assertEqual(wine(HOST, "--unregister", *options, "--manifest-dir",
                              manifest_dir).returncode, 0)

    def test_for_the_user(self):
        self.check_scope("HKCU", [], r"C:\users\Public\qvl-user")
        for key in KEYS.values():
            self.assertIsNone(default_value("HKLM", key), "the machine's keys stay untouched")

    def test_for_the_machine(self):
        self.check_scope("HKLM", ["--per-machine"], r"C:\Program Files\Quorvel ATM")

    def test_a_wrong_option_changes_nothing(self):
        done = wine(HOST, "--register", "--per-user-please")
        self.assertEqual(done.returncode, 2)
        self.assertIn("usage:", done.stderr)
        for key in KEYS.values():
            self.assertIsNone(default_value("HKCU", key))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
