"""The control's registration as the Windows tests see it under Wine: the
classes roots exported with reg, and the keys and values that registration
adds, whoever writes them (regsvr32 through the module, or the MSI from its
own Registry table)."""
import os
import re
import subprocess
import tempfile

CLSID = "{5E0C2B7A-9D41-4F63-8A27-C1B4D6E9F302}"
IID = "{2A9F4C16-83E5-4D7B-9C10-5B6E2F8A1D43}"
LIBID = "{7B3D9E51-2C86-4A0F-B5E2-6F1A8C4D0B97}"
CLASSES_ROOTS = (r"HKLM\Software\Classes", r"HKCU\Software\Classes")
MACHINE_CLASSES = r"hkey_local_machine\software\classes"
USER_CLASSES = r"hkey_current_user\software\classes"


def wine(wine_run, *args, timeout=120, **kwargs):
    """Runs a Wine program; its output is read from files, not pipes: the
    services a first COM call starts (rpcss, explorer) inherit the program's
    handles and would hold a pipe open long after the program ended."""
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        done = subprocess.run([wine_run, *args], stdout=out, stderr=err, text=True,
                              timeout=timeout, **kwargs)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(done.args, done.returncode, out.read(), err.read())


def read_reg_export(path):
    """A .reg file as {key: {value name: data text}}; "@" is the default
    value. Continued lines are joined; data stays as reg writes it."""
    with open(path, encoding="utf-16") as file:
        text = file.read().replace("\\\n  ", "")
    keys = {}
    current = None
    for line in text.splitlines():
        if line.startswith("[") and line.endswith("]"):
            current = keys.setdefault(line[1:-1].lower(), {})
        elif current is not None and "=" in line:
            name, data = re.match(r'^(@|"(?:[^"\\]|\\.)*")=(.*)$', line).groups()
            current[name] = data
    return keys


def classes_roots(wine_run):
    """Every key and value of the machine's and the user's classes."""
    dump = {}
    with tempfile.TemporaryDirectory() as folder:
        for root in CLASSES_ROOTS:
            exported = os.path.join(folder, "classes.reg")
            if wine(wine_run, "reg", "query", root).returncode != 0:
                continue  # a new prefix's user may have no classes of its own yet
            done = wine(wine_run, "reg", "export", root, "Z:" + exported, "/y")
            if done.returncode != 0:
                raise AssertionError("reg export %s failed: %s" % (root, done.stderr))
            dump.update(read_reg_export(exported))
    return dump


def reg_text(text):
    return '"%s"' % text.replace("\\", "\\\\")


def expected_registration(root, module_path, help_dir):
    """The keys registration adds under root, with their values as reg
    exports them."""
    clsid = root + "\\clsid\\" + CLSID.lower()
    library = root + "\\typelib\\" + LIBID.lower()
    interface = root + "\\interface\\" + IID.lower()
    prog_id = root + "\\quorvelatm.quorvelatm"
    expected = {
        prog_id + ".1": {"@": reg_text("QuorvelATM Class")},
        prog_id + ".1\\clsid": {"@": reg_text(CLSID)},
        prog_id: {"@": reg_text("QuorvelATM Class")},
        prog_id + "\\clsid": {"@": reg_text(CLSID)},
        prog_id + "\\curver": {"@": reg_text("QuorvelATM.QuorvelATM.1")},
        clsid: {"@": reg_text("QuorvelATM Class")},
        clsid + "\\progid": {"@": reg_text("QuorvelATM.QuorvelATM.1")},
        clsid + "\\versionindependentprogid": {"@": reg_text("QuorvelATM.QuorvelATM")},
        clsid + "\\programmable": {},
        clsid + "\\inprocserver32": {"@": reg_text(module_path),
                                     '"ThreadingModel"': reg_text("Apartment")},
        clsid + "\\control": {},
        clsid + "\\insertable": {},
        clsid + "\\toolboxbitmap32": {"@": reg_text(module_path + ", 101")},
        clsid + "\\miscstatus": {"@": reg_text("0")},
        clsid + "\\miscstatus\\1": {"@": reg_text("131473")},
        clsid + "\\typelib": {"@": reg_text(LIBID)},
        clsid + "\\version": {"@": reg_text("1.0")},
        library: {},
        library + "\\1.0": {"@": reg_text("quorvelATM 1.0 Type Library")},
        library + "\\1.0\\409": {},
        library + "\\1.0\\409\\win64": {"@": reg_text(module_path)},
        library + "\\1.0\\flags": {"@": reg_text("0")},
        library + "\\1.0\\helpdir": {"@": reg_text(help_dir)},
        interface: {"@": reg_text("IQuorvelATM")},
        interface + "\\typelib": {"@": reg_text(LIBID), '"Version"': reg_text("1.0")},
    }
    # The machine's 32-bit view shares the type library keys with the
    # 64-bit one (Wine links them), so an export lists them twice.
    if root == MACHINE_CLASSES:
        shared = root + "\\wow6432node\\typelib\\"
        for key, values in list(expected.items()):
            if key.startswith(library):
                expected[shared + key[len(root + "\\typelib\\"):]] = values
    return {key.lower(): values for key, values in expected.items()}


def added_keys(before, after):
    """The keys of after that before did not have, with their values."""
    return {key: values for key, values in after.items() if key not in before}


def control_keys(dump):
    """The keys of a classes dump that belong to the control: its ProgIDs,
    class, type library and interface."""
    own = (CLSID.lower(), LIBID.lower(), IID.lower(), "\\quorvelatm.quorvelatm")
    return sorted(key for key in dump if any(tag in key for tag in own))
