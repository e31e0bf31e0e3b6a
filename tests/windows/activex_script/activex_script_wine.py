#!/usr/bin/python3
"""The control on the COM runtime we did not write, under Wine: regsvr32
registers and unregisters the module (the classes root exported before,
between and after, and compared), and JScript and VBScript suites run by
cscript drive every member of the interface by name.

  activex_script_wine.py WINE_RUN MODULE_DLL TEST_WINSCARD RUN_UNELEVATED IDL SETTINGS
                         [TEST...]

The module is installed with the test winscard.dll beside it (COM loads a
server with its own folder first on the search path, and
WINEDLLOVERRIDES=winscard=n,b prefers it to Wine's stub): the suites reach
the virtual card's reader side, never the card itself, since a script host
gives the control no page address and ConnectCard is refused.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "..", "support"), os.path.join(HERE, "..")]
import control_registry  # noqa: E402
from control_registry import (MACHINE_CLASSES, USER_CLASSES, added_keys,  # noqa: E402
                              expected_registration)
from wine_support import deploy_settings  # noqa: E402

WINE_RUN, MODULE, WINSCARD, RUN_UNELEVATED, IDL, SETTINGS = sys.argv[1:7]
INSTALL_DIR = r"C:\qvl-activex-script\Quorvel ATM"


def wine(*args, **kwargs):
    return control_registry.wine(WINE_RUN, *args, **kwargs)


def unix_path(windows_path):
    return wine("winepath", "-u", windows_path).stdout.strip()


def classes_roots():
    return control_registry.classes_roots(WINE_RUN)


def interface_members():
    """The interface's members from its description, in slot order: kind
    (method, get, put), name, number of text parameters, result type."""
    members = []
    pattern = re.compile(r"\[(propget, |propput, )?id\(0x[0-9A-F]+\)\] HRESULT (\w+)\((.*)\);")
    with open(IDL, encoding="utf-8") as file:
        for line in file:
            found = pattern.search(line)
            if not found:
                continue
            attribute, name, params = found.groups()
            kind = {"propget, ": "get", "propput, ": "put"}.get(attribute, "method")
            inputs = [p for p in params.split(", ") if p.startswith("[in]")]
            result = re.search(r"\[out, retval\] (\w+)\*", params)
            value_type = result.group(1) if result else inputs[0].split()[1]
            members.append([kind, name, len(inputs), value_type])
    return members


def vbscript_literal(value):
    if isinstance(value, str):
        return '"' + value.replace('"', '""') + '"'
    return str(value)


def script_data(language):
    """The tables both languages' suites run from, written in the language:
    the interface's members and the calls of a page with no address, each
    with its result and the ErrorInfo after it. Wine's VBScript has no Eval
    or Execute, so for it the tables become the calls themselves."""
    with open(os.path.join(HERE, "no_site_calls.json"), encoding="utf-8") as file:
        calls = json.load(file)
    members = interface_members()
    missing = {m[1] for m in members if m[0] == "method"} - {c["call"] for c in calls}
    if missing:
        raise AssertionError("methods no_site_calls.json does not call: %s" % sorted(missing))
    if language == "js":
        rows = [[c["call"], c["args"], c["result"], c["error_info"]] for c in calls]
        return "var MEMBERS = %s;\nvar NO_SITE_CALLS = %s;\n" % (json.dumps(members),
                                                                  json.dumps(rows))
    lines = ["Sub NoSiteCalls()"]
    for c in calls:
        what = vbscript_literal("%s(%s)" % (c["call"], ", ".join(c["args"])))
        args = ", ".join(vbscript_literal(a) for a in c["args"])
        lines.append("  CheckEqual %s, Ctl.%s(%s), %s" % (what, c["call"], args,
                                                         vbscript_literal(c["result"])))
        lines.append("  CheckEqual %s & \", then ErrorInfo\", Ctl.ErrorInfo, %s" % (
            what, vbscript_literal(c["error_info"])))
    lines += ["End Sub", "", "Sub EveryPropertyByName()"]
    for kind, name, _, value_type in members:
        number = value_type == "LONG"
        if kind == "get":
            lines.append('  CheckEqual "%s reads as a %s", Kind(Ctl.%s), "%s"' % (
                name, "number" if number else "text", name, "number" if number else "text"))
        elif kind == "put":
            lines.append("  Ctl.%s = %s" % (name, "1" if number else '"1"'))
    lines.append("End Sub")
    return "\n".join(lines) + "\n"


class ControlUnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # One Wine server for the whole test, started without our pipes (a
        # server a captured call started would hold its output open).
        cls.anchor = subprocess.Popen([WINE_RUN, "cmd.exe"], stdin=subprocess.PIPE,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # With the bank domain set, a refused ConnectCard is the missing
        # page's doing.
        deploy_settings(WINE_RUN, SETTINGS)
        folder = unix_path(INSTALL_DIR)
        os.makedirs(folder, exist_ok=True)
        shutil.copy(MODULE, os.path.join(folder, "npQVLATM.dll"))
        shutil.copy(WINSCARD, os.path.join(folder, "winscard.dll"))
        cls.module = INSTALL_DIR + "\\npQVLATM.dll"

    @classmethod
    def tearDownClass(cls):
        wine("regsvr32", "/s", "/u", cls.module)
        shutil.rmtree(unix_path(INSTALL_DIR.rsplit("\\", 1)[0]), ignore_errors=True)
        cls.anchor.stdin.close()
        cls.anchor.wait(timeout=30)

    def regsvr32(self, *options, unelevated=False):
        program = ["regsvr32", "/s", *options, self.module]
        if unelevated:
            program = [RUN_UNELEVATED, r"C:\windows\system32\regsvr32.exe", *program[1:]]
        done = wine(*program)
        self.assertEqual(done.returncode, 0, "regsvr32 %s: %s" % (options, done.stderr))

    def check_registration(self, root, unelevated):
        """Registration writes the control's keys under root and nothing
        else; registering again changes nothing; unregistration leaves every
        classes root as it was before."""
        before = classes_roots()
        self.regsvr32(unelevated=unelevated)
        registered = classes_roots()
        added = added_keys(before, registered)
        expected = expected_registration(root, self.module, INSTALL_DIR)
        self.maxDiff = None
        self.assertEqual(sorted(added), sorted(expected))
        for key, values in expected.items():
            self.assertEqual(added[key], values, key)
        changed = [key for key in before if registered.get(key) != before[key]]
        self.assertEqual(changed, [], "registration changed keys it does not own")

        self.regsvr32(unelevated=unelevated)
        self.assertEqual(classes_roots(), registered)

        self.regsvr32("/u", unelevated=unelevated)
        after = classes_roots()
        self.assertEqual(sorted(set(after) - set(before)), [], "keys outlived unregistration")
        self.assertEqual(sorted(set(before) - set(after)), [], "unregistration took other keys")
        self.assertEqual(after, before)
        # Unregistering what is not registered is no fault.
        self.regsvr32("/u", unelevated=unelevated)

    def test_regsvr32(self):
        """Elevated (as Wine runs programs): the machine's classes."""
        self.check_registration(MACHINE_CLASSES, unelevated=False)

    def test_regsvr32_per_user(self):
        """As a standard user: the user's own classes, the machine's
        untouched."""
        # A user's classes as every Windows profile has them (a new Wine
        # prefix has none yet); they stay after unregistration.
        for key in ("CLSID", "TypeLib", "Interface"):
            self.assertEqual(wine("reg", "add", r"HKCU\Software\Classes" + "\\" + key,
                                  "/f").returncode, 0)
        self.check_registration(USER_CLASSES, unelevated=True)

    def run_suite(self, language, suite):
        """Runs the suite with its language's checks and tables, against the
        registered control; the script ends with the number of failures."""
        self.regsvr32()
        self.addCleanup(self.regsvr32, "/u")
        extension = {"js": ".js", "vbs": ".vbs"}[language]
        with open(os.path.join(HERE, "check" + extension), encoding="utf-8") as file:
            checks = file.read()
        with open(os.path.join(HERE, suite), encoding="utf-8") as file:
            body = file.read()
        with tempfile.TemporaryDirectory() as folder:
            script = os.path.join(folder, "suite" + extension)
            with open(script, "w", encoding="utf-8", newline="\r\n") as file:
                file.write(checks + "\n" + script_data(language) + "\n" + body)
            env = dict(os.environ)
            env["WINEDLLOVERRIDES"] = "winscard=n,b"
            env.pop("DISPLAY", None)  # nothing here may open a dialog
            done = wine("cscript", "//nologo", "Z:" + script, env=env)
        sys.stdout.write(done.stdout)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        # The summary line shows the script ran to its end.
        self.assertRegex(done.stdout, r"\n?\d+ checks, 0 failed\s*$")

    def test_jscript(self):
        self.run_suite("js", "control_suite.js")

    def test_vbscript(self):
        self.run_suite("vbs", "control_suite.vbs")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[7:], verbosity=2)
