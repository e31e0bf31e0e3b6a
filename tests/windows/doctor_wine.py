#!/usr/bin/python3
"""quorvel-atm-doctor.exe under Wine, installed beside the card host as the
installer puts them: the Smart Card service, its readers and the virtual card
(through the test winscard.dll), the settings key, and the registrations of
Google Chrome, Microsoft Edge and Firefox: a registered host is reported
healthy, each missing or broken key or manifest with a problem that names
it. --trace runs a command with the trace file named in its environment.

  doctor_wine.py WINE_RUN DOCTOR_EXE HOST_EXE WINSCARD_DLL SETTINGS_INI
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_support import SETTINGS_KEY, deploy_settings  # noqa: E402

WINE_RUN, DOCTOR, HOST, WINSCARD, SETTINGS = sys.argv[1:6]
KEYS = {
    "Google Chrome": r"Software\Google\Chrome\NativeMessagingHosts\quorvel.atm",
    "Microsoft Edge": r"Software\Microsoft\Edge\NativeMessagingHosts\quorvel.atm",
    "Firefox": r"Software\Mozilla\NativeMessagingHosts\quorvel.atm",
}
FOLDERS = {"Google Chrome": "chrome", "Microsoft Edge": "edge", "Firefox": "firefox"}


def wine(*args):
    return subprocess.run([WINE_RUN, *args], capture_output=True, text=True,
                          encoding="utf-8", errors="replace")


def windows_path(unix_path):
    """The path as Wine's programs see it: the Linux root is drive Z:."""
    return "Z:" + unix_path.replace("/", "\\")


class Doctor(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The installation: the doctor and the host side by side, and the
        # test winscard.dll that stands for the Smart Card service.
        cls.stage = tempfile.mkdtemp(prefix="qvl-doctor-")
        for program in (DOCTOR, HOST, WINSCARD):
            shutil.copy(program, cls.stage)
        cls.doctor = os.path.join(cls.stage, os.path.basename(DOCTOR))
        cls.host = os.path.join(cls.stage, os.path.basename(HOST))
        deploy_settings(WINE_RUN, SETTINGS)

    @classmethod
    def tearDownClass(cls):
        wine(cls.host, "--unregister")
        wine(cls.host, "--unregister", "--per-machine")
        wine("reg", "delete", SETTINGS_KEY, "/f")
        shutil.rmtree(cls.stage, ignore_errors=True)

    def setUp(self):
        done = wine(self.host, "--register")
        self.assertEqual(done.returncode, 0, done.stderr)

    def tearDown(self):
        wine(self.host, "--unregister")

    def examine(self):
        """The doctor's findings by topic (a list per topic) and its exit status."""
        done = wine(self.doctor, "--json")
        report = json.loads(done.stdout)
        self.assertEqual(report["healthy"], done.returncode == 0, done.stdout)
        findings = {}
        for check in report["checks"]:
            findings.setdefault(check["topic"], []).append(check)
        return findings, done.returncode

    def manifest(self, browser):
        return os.path.join(self.stage, FOLDERS[browser], "quorvel.atm.json")

    def test_a_healthy_machine(self):
        findings, status = self.examine()
        self.assertEqual(status, 0, findings)
        for topic, checks in findings.items():
            for check in checks:
                self.assertEqual(check["status"], "ok", check)
        self.assertEqual(findings["Smart Card service"][0]["diagnosis"],
                         "the Smart Card service answers")
        self.assertEqual(findings["readers"][0]["diagnosis"],
                         "the Smart Card service sees 2 readers: "
                         "Virtual PCD 00 00, Virtual PCD 00 01")
        self.assertRegex(findings["card"][0]["diagnosis"],
                         r"^Virtual PCD 00 00: a FISC financial card \(ATR 3B[0-9A-F]+\)$")
        self.assertEqual(findings["card"][1]["diagnosis"],
                         "Virtual PCD 00 01: no card in the reader")
        self.assertEqual(findings["settings"][0]["diagnosis"],
                         "the settings key " + SETTINGS_KEY + " is valid")
        for browser, key in KEYS.items():
            self.assertEqual(findings[browser][0]["diagnosis"],
                             "the host manifest " + windows_path(self.manifest(browser)) +
                             " (named by HKCU\\" + key + ") names the card host and our extension")

    def break_and_examine(self, browser, breakage):
        """Breaks one browser's registration; that browser's finding (the
        others stay healthy) and the doctor's exit status."""
        breakage(self)
        findings, status = self.examine()
        for other in KEYS:
            if other != browser:
                self.assertEqual(findings[other][0]["status"], "ok", findings[other])
        return findings[browser][0], status

    def write_manifest(self, browser, text):
        with open(self.manifest(browser), "w", encoding="utf-8") as file:
            file.write(text)

    def test_each_broken_registration_is_named(self):
        host = windows_path(self.host)

        def rewritten(browser, **changes):
            with open(self.manifest(browser), encoding="utf-8") as file:
                content = json.load(file)
            content.update(changes)
            return lambda t: t.write_manifest(browser, json.dumps(content))

        cases = [
            ("Firefox", lambda t: os.remove(t.manifest("Firefox")),
             "the key HKCU\\" + KEYS["Firefox"] + " names the host manifest " +
             windows_path(self.manifest("Firefox")) + ", which does not exist"),
            ("Microsoft Edge", lambda t: wine("reg", "delete", "HKCU\\" + KEYS["Microsoft Edge"],
                                              "/f"),
             "the card host is not registered (neither HKCU\\" + KEYS["Microsoft Edge"] +
             " nor HKLM\\" + KEYS["Microsoft Edge"] + " exists)"),
            ("Google Chrome", lambda t: (wine("reg", "delete", "HKCU\\" + KEYS["Google Chrome"],
                                              "/f"),
                                         wine("reg", "add", "HKCU\\" + KEYS["Google Chrome"],
                                              "/f")),
             "the key HKCU\\" + KEYS["Google Chrome"] + " names no host manifest"),
            ("Google Chrome", rewritten("Google Chrome",
                                        path="C:\\nowhere\\quorvel-atm-host.exe"),
             "names the host program C:\\nowhere\\quorvel-atm-host.exe, which is not installed"),
            ("Microsoft Edge", rewritten("Microsoft Edge",
                                         allowed_origins=["chrome-extension://another/"]),
             "does not allow our extension (chrome-extension://"),
            ("Firefox", lambda t: t.write_manifest("Firefox", '{"name": "quorvel.atm", '),
             "is no valid JSON object"),
        ]
        for browser, breakage, problem in cases:
            with self.subTest(browser=browser, problem=problem):
                self.setUp()
                finding, status = self.break_and_examine(browser, breakage)
                self.assertEqual(status, 1)
                self.assertEqual(finding["status"], "fail", finding)
                self.assertIn(problem, finding["diagnosis"])
                # The advice says how to register the host installed here.
                self.assertIn('"' + host + '" --register', finding["advice"])
                self.tearDown()

    def test_the_machines_keys_count_when_the_user_has_none(self):
        self.tearDown()
        done = wine(self.host, "--register", "--per-machine")
        self.assertEqual(done.returncode, 0, done.stderr)
        try:
            findings, status = self.examine()
        finally:
            wine(self.host, "--unregister", "--per-machine")
        self.assertEqual(status, 0, findings)
        for browser, key in KEYS.items():
            self.assertIn("(named by HKLM\\" + key + ")", findings[browser][0]["diagnosis"])

    def test_a_missing_settings_key_is_a_problem(self):
        saved = windows_path(os.path.join(self.stage, "settings.reg"))
        self.assertEqual(wine("reg", "export", SETTINGS_KEY, saved, "/y").returncode, 0)
        wine("reg", "delete", SETTINGS_KEY, "/f")
        try:
            findings, status = self.examine()
        finally:
            wine("reg", "import", saved)
        self.assertEqual(status, 1)
        self.assertEqual(findings["settings"][0]["status"], "fail")
        self.assertIn("the settings key " + SETTINGS_KEY + " is missing",
                      findings["settings"][0]["diagnosis"])

    def test_trace_names_the_file_to_the_command_and_passes_its_status(self):
        trace = os.path.join(self.stage, "trace.txt")
        with open(trace, "w", encoding="utf-8") as file:
            file.write("earlier exchange 1\nearlier exchange 2\n")
        done = subprocess.run([WINE_RUN, self.doctor, "--trace", windows_path(trace), "--",
                               "cmd.exe", "/c", "echo QVLATM_TRACE=%QVLATM_TRACE%& exit 3"],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 3, done.stderr)
        self.assertIn("QVLATM_TRACE=" + windows_path(trace), done.stdout)
        self.assertIn("the trace " + windows_path(trace) +
                      " holds 2 card exchanges (0 from this run)", done.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
