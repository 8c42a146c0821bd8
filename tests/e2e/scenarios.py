#!/usr/bin/env python3
"""Runs the end-to-end scenarios of tests/e2e/scenarios.json against one
program, in a tmux pane of 80 x 25:

    scenarios.py --platform linux   PROGRAM           [--only NAME ...]
    scenarios.py --platform windows PROGRAM.exe       [--only NAME ...]

linux runs the program itself; windows runs the .exe under wine (using
$WINEPREFIX when set, else a prefix of its own for the duration) and holds a
table open with tests/e2e-win/share_holder.cpp, built with mingw-w64, where
linux takes an flock. Everything else - tables, keys, expected rows, standard
error, exit code, bytes on disk - is the same list for both.

Prints one line per scenario and a closing count; exit code 0 when every
scenario passed. Under wine a failed scenario is tried once more, to tell a
slow start of wine from a fault; both attempts are reported.
"""
import argparse
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
import dbf_tables  # noqa: E402

ROWS, COLUMNS = 25, 80


class Failed(Exception):
    pass


class Platform:
    """How a program is started and how a table is held by another process."""

    name = "linux"
    first_wait = 10      # seconds until the first thing a run shows
    attempts = 1

    def __init__(self, program, work):
        self.program = program
        self.work = work

    def command(self):
        return [self.program]

    def environment(self):
        return {}

    def hold(self, path, ready, release):
        # flock, as the program takes it; held until RELEASE appears.
        code = ("import fcntl, os, sys, time\n"
                "f = open(sys.argv[1], 'r+b')\n"
                "fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
                "open(sys.argv[2], 'w').close()\n"
                "end = time.time() + 300\n"
                "while not os.path.exists(sys.argv[3]) and time.time() < end:\n"
                "    time.sleep(0.05)\n")
        return subprocess.Popen([sys.executable, "-c", code, path, ready, release])

    def close(self):
        pass


class Wine(Platform):
    name = "windows"
    first_wait = 120
    attempts = 2

    def __init__(self, program, work):
        super().__init__(program, work)
        self.env = {"WINEDEBUG": "-all", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
                    "WINEDLLOVERRIDES": os.environ.get("WINEDLLOVERRIDES", "mscoree,mshtml=")}
        self.own_prefix = None
        if not os.environ.get("WINEPREFIX"):
            self.own_prefix = tempfile.mkdtemp(prefix="koviltra-wine.")
            self.env["WINEPREFIX"] = os.path.join(self.own_prefix, "prefix")
            os.environ.update(self.env)
            subprocess.run(["wineboot", "-i"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=300, check=True)
        os.environ.update(self.env)
        cxx = shutil.which("x86_64-w64-mingw32-g++-posix") or shutil.which("x86_64-w64-mingw32-g++")
        if not cxx:
            raise SystemExit("no mingw-w64 compiler for the share holder")
        self.holder = os.path.join(work, "share_holder.exe")
        subprocess.run([cxx, "-std=c++20", "-O1", "-static", "-o", self.holder,
                        os.path.join(SOURCE, "tests", "e2e-win", "share_holder.cpp")], check=True)

    def command(self):
        return ["wine", self.program]

    def environment(self):
        return self.env

    def hold(self, path, ready, release):
        directory = os.path.dirname(path)
        log = open(os.path.join(directory, "holder.log"), "wb")
        return subprocess.Popen(["wine", self.holder, os.path.basename(path), os.path.basename(ready),
                                 os.path.basename(release), "300"],
                                cwd=directory, stdin=subprocess.DEVNULL, stdout=log, stderr=log)

    def close(self):
        if self.own_prefix:
            subprocess.run(["wineserver", "-k"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            shutil.rmtree(self.own_prefix, ignore_errors=True)


class Pane:
    """One run in a tmux server of its own (reusing a socket right after its
    server was killed races with that server's exit)."""

    count = 0

    def __init__(self, work):
        Pane.count += 1
        self.socket = "koviltra-scenarios-%d-%d" % (os.getpid(), Pane.count)
        self.conf = os.path.join(work, "tmux.conf")
        if not os.path.exists(self.conf):
            with open(self.conf, "w") as f:
                f.write("set -g status off\nset -g history-limit 0\n")

    def tmux(self, *args, capture=True):
        result = subprocess.run(["tmux", "-L", self.socket, "-u", "-f", self.conf] + list(args),
                                stdout=subprocess.PIPE if capture else subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        return result.stdout.decode("utf-8", "replace") if capture else result.returncode

    def start(self, script):
        if self.tmux("new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS), "-s", "run",
                     "sh " + shlex.quote(script), capture=False) != 0:
            raise Failed("tmux did not start")

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "run:")

    def row(self, n):
        lines = self.screen().split("\n")
        return lines[n] if n < len(lines) else ""

    def flag(self, name):
        return self.tmux("display", "-p", "-t", "run:", "#{%s}" % name).strip()

    def keys(self, keys):
        self.tmux("send-keys", "-t", "run:", *keys, capture=False)

    def colour_at(self, row, column):
        """Foreground and background SGR numbers of a cell, e.g. "37 40"."""
        fg, bg = "39", "49"
        text = self.tmux("capture-pane", "-p", "-e", "-t", "run:")
        for r, line in enumerate(text.split("\n")):
            c = 0
            for piece in re.split(r"(\x1b\[[0-9;]*m)", line):
                if piece.startswith("\x1b["):
                    for p in (piece[2:-1].split(";") if piece[2:-1] else ["0"]):
                        n = int(p or 0)
                        if n == 0:
                            fg, bg = "39", "49"
                        elif 30 <= n <= 37 or 90 <= n <= 97 or n == 39:
                            fg = str(n)
                        elif 40 <= n <= 47 or 100 <= n <= 107 or n == 49:
                            bg = str(n)
                    continue
                for _ in piece:
                    if r == row and c == column:
                        return "%s %s" % (fg, bg)
                    c += 1
        return "none"

    def kill(self):
        self.tmux("kill-server", capture=False)


def wait(seconds, condition):
    end = time.time() + seconds
    while True:
        if condition():
            return True
        if time.time() >= end:
            return False
        time.sleep(0.1)


def table_bytes(layouts, wanted):
    layout = layouts[wanted["table"]]
    fields = [tuple(f) for f in layout["fields"]]
    records = [list(r) for r in layout["records"]]
    names = [f[0] for f in fields]
    for name, value in wanted.get("set", {}).items():
        records[0][names.index(name)] = value
    return dbf_tables.table_bytes(fields, records)


class Scenario:
    def __init__(self, data, case, platform, work):
        self.data = data
        self.case = case
        self.platform = platform
        self.dir = tempfile.mkdtemp(prefix=case["name"] + ".", dir=work)
        self.pane = None
        self.holder = None
        self.waited_once = False

    def path(self, name):
        return os.path.join(self.dir, name)

    def run(self):
        try:
            self.prepare()
            self.start()
            for step in self.case["steps"]:
                self.step(step)
            self.finish()
        finally:
            self.release()
            if self.pane:
                self.pane.kill()

    def prepare(self):
        self.before = {}
        for name, wanted in self.case.get("files", {}).items():
            data = table_bytes(self.data["tables"], wanted)
            with open(self.path(name), "wb") as f:
                f.write(data)
            self.before[name] = data
        held = self.case.get("held")
        if held:
            ready, release = self.path("held"), self.path("release")
            self.holder = self.platform.hold(self.path(held), ready, release)
            if not wait(90, lambda: os.path.exists(ready)):
                raise Failed("the other process did not take %s" % held)

    def release(self):
        if self.holder:
            open(self.path("release"), "w").close()
            try:
                rc = self.holder.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.holder.kill()
                rc = "none"
            self.holder = None
            if rc != 0:
                raise Failed("the process holding the table ended with %s" % rc)

    def start(self):
        redirect = ""
        if self.case.get("stderr_to", "file") == "file":
            redirect += " 2>stderr.bin"
        if self.case.get("stdout_to") == "file":
            redirect += " >stdout.bin"
        command = " ".join(shlex.quote(a) for a in self.platform.command() + self.case.get("args", []))
        env = " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in self.platform.environment().items())
        script = self.path("run.sh")
        with open(script, "w") as f:
            f.write("cd %s\n" % shlex.quote(self.dir))
            f.write("stty -g > modes.before\n")
            f.write("%s%s %s%s\n" % ("env " if env else "", env, command, redirect))
            f.write("echo $? > rc.tmp\nstty -g > modes.after\nmv rc.tmp rc\nexec sleep 3600\n")
        self.pane = Pane(os.path.dirname(self.dir))
        self.pane.start(script)

    def wait_limit(self):
        if self.waited_once:
            return 20
        self.waited_once = True
        return self.platform.first_wait

    def step(self, step):
        if "do" in step:
            for inner in self.data["steps"][step["do"]]:
                self.step(inner)
        elif "wait_row" in step:
            row, text = step["wait_row"]
            if not wait(self.wait_limit(), lambda: self.pane.row(row) == text):
                raise Failed("row %d never read %r; screen:\n%s" % (row, text, self.pane.screen()))
        elif "wait_text" in step:
            text = step["wait_text"]
            if not wait(self.wait_limit(), lambda: text in self.pane.screen()):
                raise Failed("%r never appeared; screen:\n%s" % (text, self.pane.screen()))
        elif "keys" in step:
            self.pane.keys(step["keys"])
        elif "expect_rows" in step:
            self.expect_rows(step["expect_rows"])
        elif "expect_at" in step:
            for row, column, text in step["expect_at"]:
                got = self.pane.row(row)[column:column + len(text)]
                if got != text:
                    raise Failed("row %d column %d is %r, expected %r" % (row, column, got, text))
        elif "expect_colours" in step:
            for row, column, colour in step["expect_colours"]:
                if isinstance(colour, dict):
                    colour = colour[self.platform.name]
                got = self.pane.colour_at(row, column)
                if got != colour:
                    raise Failed("colour at row %d column %d is %s, expected %s" % (row, column, got, colour))
        elif "expect_absent" in step:
            self.expect_absent(step["expect_absent"])
        else:
            raise SystemExit("unknown step %r" % step)

    def expect_rows(self, rows):
        lines = self.pane.screen().split("\n")
        for row, text in rows.items():
            got = lines[int(row)] if int(row) < len(lines) else ""
            if got != text:
                raise Failed("row %s is %r, expected %r" % (row, got, text))

    def expect_absent(self, texts):
        screen = self.pane.screen()
        for text in texts:
            if text in screen:
                raise Failed("%r is on the screen:\n%s" % (text, screen))

    def finish(self):
        if not wait(self.wait_limit() if not self.case["steps"] else 60,
                    lambda: os.path.exists(self.path("rc"))):
            raise Failed("the program did not end; screen:\n%s" % self.pane.screen())
        with open(self.path("rc")) as f:
            rc = f.read().strip()
        if rc != str(self.case["exit"]):
            raise Failed("exit code %s, expected %s" % (rc, self.case["exit"]))
        if "stderr" in self.case:
            with open(self.path("stderr.bin"), "rb") as f:
                got = f.read()
            want = self.case["stderr"].encode("latin-1")
            if got != want:
                raise Failed("standard error is %r, expected %r" % (got, want))
        self.check_stdout()
        self.expect_rows(self.case.get("rows", {}))
        self.expect_absent(self.case.get("absent", []))
        self.check_modes()
        self.check_files()

    def check_stdout(self):
        if self.case.get("stdout_to") != "file":
            return
        with open(self.path("stdout.bin"), "rb") as f:
            text = f.read().decode("latin-1")
        lines = text.replace("\r\n", "\n").split("\n")
        for wanted in self.case.get("stdout_lines", []):
            if wanted not in lines:
                raise Failed("standard output has no line %r: %r" % (wanted, text))
        pattern = self.case.get("stdout_pattern")
        if pattern and not re.fullmatch(pattern, text):
            raise Failed("standard output %r does not match %r" % (text, pattern))

    def check_modes(self):
        """The terminal's modes after the run are those found before it: line
        discipline (stty), mouse reporting off, cursor visible, main screen."""
        with open(self.path("modes.before")) as f:
            before = f.read()
        with open(self.path("modes.after")) as f:
            after = f.read()
        if before != after:
            raise Failed("terminal modes differ after the run: %s / %s" % (before.strip(), after.strip()))
        for flag in ("mouse_standard_flag", "mouse_button_flag", "mouse_sgr_flag",
                     "mouse_any_flag", "alternate_on"):
            if self.pane.flag(flag) != "0":
                raise Failed("%s is %s after the run" % (flag, self.pane.flag(flag)))
        if self.pane.flag("cursor_flag") != "1":
            raise Failed("the cursor is hidden after the run")

    def check_files(self):
        after = dict(self.case.get("after", {}))
        after.setdefault("pq_out.log", "absent")
        for name, expected in after.items():
            path = self.path(name)
            exists = os.path.exists(path)
            if expected == "absent":
                if exists:
                    raise Failed("%s exists after the run" % name)
                continue
            if not exists:
                raise Failed("%s is gone after the run" % name)
            with open(path, "rb") as f:
                got = f.read()
            want = self.before[name] if expected == "same" else table_bytes(self.data["tables"], expected)
            if got != want:
                at = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]),
                          min(len(got), len(want)))
                raise Failed("%s differs from what it must hold, first at byte %d (%d bytes, expected %d)"
                             % (name, at, len(got), len(want)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--platform", choices=("linux", "windows"), required=True)
    parser.add_argument("--only", action="append", help="run only this scenario (repeatable)")
    parser.add_argument("program")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    if not os.path.isfile(program):
        raise SystemExit("no program at %s" % program)
    if not shutil.which("tmux"):
        raise SystemExit("tmux is needed")
    with open(os.path.join(HERE, "scenarios.json"), encoding="utf-8") as f:
        data = json.load(f)
    scenarios = data["scenarios"]
    if args.only:
        unknown = set(args.only) - {s["name"] for s in scenarios}
        if unknown:
            raise SystemExit("no scenario %s" % ", ".join(sorted(unknown)))
        scenarios = [s for s in scenarios if s["name"] in args.only]

    work = tempfile.mkdtemp(prefix="koviltra-scenarios.")
    platform = None
    passed = failed = 0
    try:
        platform = (Wine if args.platform == "windows" else Platform)(program, work)
        for case in scenarios:
            first = None
            for attempt in range(platform.attempts):
                try:
                    Scenario(data, case, platform, work).run()
                except Failed as e:
                    if first is None:
                        first = str(e)
                    if attempt + 1 < platform.attempts:
                        print("retry %s: %s" % (case["name"], e), flush=True)
                        continue
                    print("FAIL %s: %s" % (case["name"], e), flush=True)
                    failed += 1
                else:
                    note = " (second attempt; first attempt: %s)" % first if first else ""
                    print("PASS %s%s" % (case["name"], note), flush=True)
                    passed += 1
                break
    finally:
        if platform:
            platform.close()
        shutil.rmtree(work, ignore_errors=True)
    print("scenarios (%s): %d passed, %d failed" % (args.platform, passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
