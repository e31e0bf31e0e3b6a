#!/usr/bin/python3
"""The MSI under Wine: built with wixl -a x64 from installer/quorvel-atm.wxs,
installed per machine with the sample settings as properties, checked
(files, registry values, manifests whose host path exists, the installed
host reading the settings, the installed doctor finding the browsers'
registrations and the settings healthy; the control's classes keys the ones
regsvr32 writes, and the control created by its ProgID from a script),
removed, and nothing left behind.

  msi_wine.py WINE_RUN HOST_EXE DOCTOR_EXE MODULE_DLL WXS SETTINGS_INI
"""
import configparser
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path[:0] = [os.path.dirname(os.path.abspath(__file__)),
                os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support")]
import control_registry  # noqa: E402
from control_registry import (MACHINE_CLASSES, added_keys, classes_roots,  # noqa: E402
                              control_keys, expected_registration)
from wine_support import reg_values  # noqa: E402

WINE_RUN, HOST, DOCTOR, MODULE, WXS, SETTINGS = sys.argv[1:7]
INSTALL_DIR = r"C:\Program Files\Quorvel ATM"
MANIFEST_KEYS = {
    r"Software\Google\Chrome\NativeMessagingHosts\quorvel.atm": "quorvel.atm.chromium.json",
    r"Software\Microsoft\Edge\NativeMessagingHosts\quorvel.atm": "quorvel.atm.chromium.json",
    r"Software\Mozilla\NativeMessagingHosts\quorvel.atm": "quorvel.atm.firefox.json",
}
SETTINGS_KEY = r"Software\Quorvel\ATM"
PROPERTIES = {"BankDomain": "BANKDOMAIN", "HomeIssuerBankNo": "HOMEISSUERBANKNO",
              "FixedKey": "FIXEDKEY", "KeyCharTable": "KEYCHARTABLE"}


def wine(*args, **kwargs):
    return control_registry.wine(WINE_RUN, *args, **kwargs)


def msiexec(*args):
    """The exit code. Not captured: the installer service it starts stays and
    would hold captured output open."""
    return subprocess.run([WINE_RUN, "msiexec", *args], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=120).returncode


def values(key):
    """The key's text values under HKLM by name; None when it is not there."""
    return reg_values(WINE_RUN, "HKLM\\" + key)


def unix_path(windows_path):
    return wine("winepath", "-u", windows_path).stdout.strip()


class Installer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # One Wine server for the whole test, started without our pipes.
        cls.anchor = subprocess.Popen([WINE_RUN, "cmd.exe"], stdin=subprocess.PIPE,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.stage = tempfile.mkdtemp(prefix="qvl-msi-")
        settings = configparser.ConfigParser()
        settings.optionxform = str
        settings.read(SETTINGS)
        cls.settings = dict(settings["Deployment"])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.stage, ignore_errors=True)
        cls.anchor.stdin.close()
        cls.anchor.wait(timeout=30)

    def build(self):
        shutil.copy(HOST, self.stage)
        shutil.copy(DOCTOR, self.stage)
        shutil.copy(MODULE, self.stage)
        for browser in ("chromium", "firefox"):
            written = wine(HOST, "--write-manifests", "Z:" + self.stage.replace("/", "\\")
                           + "\\" + browser, "--browser", browser, "--host-path",
                           "quorvel-atm-host.exe")
            self.assertEqual(written.returncode, 0, written.stderr)
        msi = os.path.join(self.stage, "quorvel-atm.msi")
        built = subprocess.run(["wixl", "-a", "x64", "-o", msi, os.path.abspath(WXS)],
                               cwd=self.stage, capture_output=True, text=True)
        self.assertEqual(built.returncode, 0, built.stderr)
        for table in ("File", "Registry"):
            print(subprocess.run(["msiinfo", "export", msi, table], capture_output=True,
                                 text=True).stdout, file=sys.stderr)
        # The keys a bank passes stay out of msiexec's logs.
        exported = subprocess.run(["msiinfo", "export", msi, "Property"], capture_output=True,
                                  text=True, check=True).stdout
        rows = dict(line.split("\t", 1) for line in exported.splitlines() if "\t" in line)
        self.assertEqual(set(rows.get("MsiHiddenProperties", "").split(";")),
                         {"FIXEDKEY", "KEYCHARTABLE"})
        return "Z:" + msi.replace("/", "\\")

    def test_install_check_and_remove(self):
        msi = self.build()
        properties = ["%s=%s" % (PROPERTIES[name], value) for name, value in self.settings.items()]
        classes_before = classes_roots(WINE_RUN)
        installed = msiexec("/i", msi, "/qn", *properties)
        print("install exit code", installed, file=sys.stderr)
        self.assertEqual(installed, 0)

        folder = unix_path(INSTALL_DIR)
        self.assertEqual(sorted(os.listdir(folder)), ["npQVLATM.dll",
                                                      "quorvel-atm-doctor.exe",
                                                      "quorvel-atm-host.exe",
                                                      "quorvel.atm.chromium.json",
                                                      "quorvel.atm.firefox.json"])
        for key, name in MANIFEST_KEYS.items():
            manifest = values(key)[""]
            self.assertEqual(manifest, INSTALL_DIR + "\\" + name, key)
            with open(unix_path(manifest), encoding="utf-8") as file:
                content = json.load(file)
            # A relative host path is the manifest's folder's.
            host = os.path.join(os.path.dirname(unix_path(manifest)), content["path"])
            self.assertTrue(os.path.isfile(host), content["path"])
        self.assertEqual(values(SETTINGS_KEY), self.settings)

        # The installed host reads the settings: the bank's page is served.
        host = subprocess.Popen([WINE_RUN, INSTALL_DIR + "\\quorvel-atm-host.exe",
                                 "chrome-extension://kamdiabbhokenfjfgglbhgeieibigbcj/"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        replies = b""
        for body in (b'{"type":"hello","protocol":"1.0","version":"0.1.0"}',
                     b'{"type":"call","id":1,"origin":"https://atm.'
                     + self.settings["BankDomain"].encode()
                     + b'","op":"call","member":"GetComVersion"}'):
            host.stdin.write(struct.pack("=I", len(body)) + body)
            host.stdin.flush()
            (length,) = struct.unpack("=I", host.stdout.read(4))
            replies += host.stdout.read(length)
        host.stdin.close()
        self.assertEqual(host.wait(timeout=60), 0)
        host.stdout.close()
        self.assertIn(b'"type":"result","id":1,', replies)

        # The installed doctor finds what the installer wrote healthy (the
        # manifests name the host by a path relative to their folder).
        report = json.loads(wine(INSTALL_DIR + "\\quorvel-atm-doctor.exe", "--json").stdout)
        findings = {check["topic"]: check for check in report["checks"]}
        for topic in ("settings", "Google Chrome", "Microsoft Edge", "Firefox"):
            self.assertEqual(findings[topic]["status"], "ok", findings[topic])
            if topic != "settings":
                self.assertIn("(named by HKLM\\", findings[topic]["diagnosis"])

        # The control's keys are those registration writes (Windows
        # Installer's folder ends the help folder with a backslash), beside
        # Windows Installer's own record of the product; and a script
        # creates the control by its ProgID with no regsvr32 run.
        module = INSTALL_DIR + "\\npQVLATM.dll"
        added = added_keys(classes_before, classes_roots(WINE_RUN))
        installer_record = MACHINE_CLASSES + "\\installer"
        self.maxDiff = None
        self.assertEqual({key: values for key, values in added.items()
                          if not key.startswith(installer_record)},
                         expected_registration(MACHINE_CLASSES, module, INSTALL_DIR + "\\"))
        script = os.path.join(self.stage, "create.js")
        with open(script, "w", encoding="utf-8") as file:
            file.write('try { WScript.Echo(new ActiveXObject("QuorvelATM.QuorvelATM")'
                       '.GetComVersion()); WScript.Quit(0); }'
                       ' catch (e) { WScript.Echo(e.message); WScript.Quit(1); }')
        created = wine("cscript", "//nologo", "Z:" + script.replace("/", "\\"))
        self.assertEqual((created.returncode, created.stdout.strip()), (0, "2,2,0,1"),
                         created.stderr)

        removed = msiexec("/x", msi, "/qn")
        print("uninstall exit code", removed, file=sys.stderr)
        self.assertEqual(removed, 0)
        self.assertFalse(os.path.exists(folder), "the program's folder outlived the uninstall")
        for key in [*MANIFEST_KEYS, SETTINGS_KEY, r"Software\Quorvel"]:
            self.assertIsNone(values(key), key + " outlived the uninstall")
        self.assertEqual(control_keys(classes_roots(WINE_RUN)), [],
                         "the control's classes keys outlived the uninstall")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
