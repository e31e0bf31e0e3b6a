#!/usr/bin/python3
"""Runs a host program (npapi-host, activex-container) on the module and
holds what it prints to an expected transcript, so that the Linux build and
the Windows build under Wine are held to one text.

  host_transcript.py [--wine WINE_RUN] --settings INI --expected FILE
                     [--card CONTROL_PORT] [--user USER_EXE --title TITLE]
                     [--register MODULE] -- COMMAND...

Linux: the module reads INI through QVLATM_SETTINGS. --wine: COMMAND runs
under Wine, and INI's values are first deployed to the prefix's registry as
a bank's installer writes them. --card: the virtual card is reloaded fresh
through the emulator's control relay on CONTROL_PORT before and after the
run. --user: the scripted user program runs beside COMMAND (under Wine) and
must end content, having seen a dialog titled TITLE. --register (with
--wine): the COM module is registered with regsvr32 for the run and
unregistered after it.

The line that names the module's path ("module PATH") differs by platform
and is left out of the comparison; line ends are compared as "\\n".
"""
import argparse
import difflib
import os
import socket
import subprocess
import sys

from wine_support import deploy_settings

def reload_card(port):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as control:
        control.sendall(b"reload\n")
        reply = b""
        while not reply.endswith(b"\n.\n"):
            chunk = control.recv(4096)
            if not chunk:
                break
            reply += chunk
    if not reply.startswith(b"ok\n"):
        sys.exit("host_transcript: the card was not reloaded: %r" % reply)


def register(wine_run, module):
    """Registers the module, yields, unregisters it."""
    quiet = {"stdout": subprocess.DEVNULL, "check": True}
    subprocess.run([wine_run, "regsvr32", "/s", module], **quiet)
    yield
    subprocess.run([wine_run, "regsvr32", "/u", "/s", module], **quiet)


def transcript(output):
    lines = output.decode("utf-8", "replace").replace("\r\n", "\n").splitlines()
    return [line for line in lines if not line.startswith("module ")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine")
    parser.add_argument("--settings", required=True)
    parser.add_argument("--expected", required=True)
    parser.add_argument("--card", type=int)
    parser.add_argument("--user")
    parser.add_argument("--title")
    parser.add_argument("--register")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    if args.register and not args.wine:
        parser.error("--register needs --wine")

    environment = dict(os.environ)
    command = args.command
    if args.wine:
        deploy_settings(args.wine, args.settings)
        command = [args.wine, *command]
        # A program that crashes ends at once rather than waiting in the
        # debugger.
        overrides = [environment.get("WINEDLLOVERRIDES"), "winedbg.exe=d"]
        environment["WINEDLLOVERRIDES"] = ";".join(o for o in overrides if o)
    else:
        environment["QVLATM_SETTINGS"] = args.settings
    if args.register:
        registration = register(args.wine, args.register)
        next(registration)
    if args.card:
        reload_card(args.card)
    user = None
    if args.user:
        user = subprocess.Popen([args.wine, args.user] if args.wine else [args.user],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                env=environment)
    try:
        try:
            run = subprocess.run(command, stdout=subprocess.PIPE, env=environment, timeout=180,
                                 check=False)
        except subprocess.TimeoutExpired as expired:
            run = subprocess.CompletedProcess(command, "timed out", expired.stdout or b"")
        user_output, user_status = "", 0
        if user:
            # The dialog is gone with the host: a user still waiting saw none.
            try:
                user_output = user.communicate(timeout=20)[0]
            except subprocess.TimeoutExpired:
                user.kill()
                user_output = user.communicate()[0] + b"(still waiting: stopped)\n"
            user_output = user_output.decode("utf-8", "replace")
            user_status = user.returncode
    finally:
        if user and user.poll() is None:
            user.kill()
            user.wait()
        if args.card:
            reload_card(args.card)
        if args.register:
            next(registration, None)

    got = transcript(run.stdout)
    with open(args.expected, encoding="utf-8") as expected_file:
        expected = expected_file.read().splitlines()
    sys.stdout.write("\n".join(got) + "\n")
    failed = []
    if got != expected:
        failed.append("the transcript differs from %s:\n%s" % (args.expected, "\n".join(
            difflib.unified_diff(expected, got, "expected", "printed", lineterm=""))))
    if run.returncode != 0:
        failed.append("%s exited %s" % (args.command[0], run.returncode))
    if user:
        sys.stdout.write(user_output)
        if user_status != 0:
            failed.append("the user program exited %d" % user_status)
        elif args.title and "the dialog %s shows" % args.title not in user_output:
            failed.append("the user saw no dialog titled %s" % args.title)
    for failure in failed:
        print("host_transcript: " + failure)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
