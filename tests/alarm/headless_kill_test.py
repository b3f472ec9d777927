#!/usr/bin/python3
"""SIGKILLs vantor --headless at random moments while its alarms raise and
return at every measurement, and restarts it each time. After every kill
the journal passes PRAGMA integrity_check, and every transition that the
run wrote to the event log is in the journal: the run's event-log lines are
its journal rows from the first on, in order (the journal is committed
before the event log is written).
    headless_kill_test.py VANTOR [KILLS [SEED]]"""
import datetime
import os
import random
import re
import sqlite3
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_folder import ProgramFolder  # noqa: E402
from mailpeers import check, failures, report  # noqa: E402

# x counts up at every script pass, so every value of y is new within a run;
# y changes sign at every measurement (two passes each) and z is its
# opposite. Each of the
# conditions below raises or returns at every measurement, all of a
# measurement's transitions in one transaction: with this many event-log
# lines a measurement, a kill often lands between the journal's commit and
# the last of them.
CONDITIONS = 50
SETTINGS = [
    "[共通設定]", "リフレッシュタイム=0.1", "イベントログの保存=1", "",
    "[メール配信条件]",
    *(line for i in range(1, CONDITIONS + 1)
      for line in (f"交互高{i},交互値,0,以上,交互高", f"交互低{i},交互値,0,以下,交互低",
                   f"反転高{i},反転値,0,以上,反転高")),
    "",
    "[計測項目]", "項目数=3",
    "1=1\tカウンタ\t式\tX\t\tX + 1\t",
    "2=2\t交互値\t式\tY\t\t((X Mod 4) - 1) * (1 + X / 1000000)\t",
    "3=3\t反転値\t式\tZ\t\t-Y\t",
    "",
]

LINE = re.compile(r"(\d{4}/\d{2}/\d{2} \d{1,2}:\d{2}:\d{2}) .*?:警報(発生|復帰|確認|解除)\((.*)\)")
STAMP = "%Y/%m/%d %H:%M:%S"


def logged_transitions(data):
    """(time, kind, text in brackets) of every whole transition line."""
    out = []
    for raw in data.split(b"\r\n")[:-1]:
        m = LINE.fullmatch(raw.decode("cp932"))
        if m:
            out.append((datetime.datetime.strptime(m.group(1), STAMP), m.group(2), m.group(3)))
    return out


def expected_kinds(row):
    """The event-log kinds that may stand for a journal row."""
    to_state, user, comment = row[7:]
    if user or comment:
        return {"確認"}
    return {"発生"} if to_state.startswith("発生") else {"復帰", "解除"}


def row_text(row, kind):
    _, _, _, condition, item, value, from_state, to_state, user, comment = row
    text = f"{condition},{item},{value},{from_state}→{to_state}"
    return text + f",{user},{comment}" if kind == "確認" else text


def compare(run, logged, rows):
    """A problem with the run's lines against its rows, or None."""
    if len(logged) > len(rows):
        return f"run {run}: {len(logged)} transitions in the event log, {len(rows)} in the journal"
    for i, ((when, kind, text), row) in enumerate(zip(logged, rows)):
        # The line's time comes later from a clock of whole seconds that may
        # trail the journal's by a few milliseconds.
        stored = datetime.datetime.strptime(row[2][:19], STAMP)
        lag = (when - stored).total_seconds()
        if kind not in expected_kinds(row) or text != row_text(row, kind) or not -1 <= lag <= 60:
            return f"run {run}, transition {i}: logged {when} 警報{kind}({text}), journal {row}"
    return None


class Program(ProgramFolder):
    """A program folder holding vantor: its event log and journal land there."""

    def __init__(self, vantor):
        super().__init__(vantor, "vantor-kill-")
        self.pnm = os.path.join(self.dir, "kill.pnm")
        with open(self.pnm, "wb") as f:
            f.write("".join(line + "\r\n" for line in SETTINGS).encode("cp932"))
        self.log = os.path.join(self.dir, "Vantor.log")
        self.db = os.path.join(self.dir, "Vantor.alarms.db")
        self.err = os.path.join(self.dir, "stderr.txt")

    def log_size(self):
        return os.path.getsize(self.log) if os.path.exists(self.log) else 0

    def log_from(self, offset):
        if not os.path.exists(self.log):
            return b""
        with open(self.log, "rb") as f:
            f.seek(offset)
            return f.read()

    def journal(self, after_id):
        """integrity_check's answer and the rows after after_id."""
        if not os.path.exists(self.db):
            return "ok", []
        con = sqlite3.connect(self.db, timeout=10)
        try:
            integrity = "\n".join(r[0] for r in con.execute("PRAGMA integrity_check"))
            try:
                rows = con.execute(
                    "SELECT id, time_ms, time, condition, item, value, from_state, to_state, user, comment "
                    "FROM alarm_journal WHERE id > ? ORDER BY id", (after_id,)).fetchall()
            except sqlite3.OperationalError:
                rows = []  # killed before the table was made
        finally:
            con.close()
        return integrity, rows

    def run_until_killed(self, seconds):
        """True when the program was still running at the kill."""
        env = dict(os.environ, HOME=self.home)
        env.pop("LD_LIBRARY_PATH", None)
        with open(self.err, "wb") as err:
            p = subprocess.Popen([self.exe, "--headless", self.pnm], cwd=self.dir, env=env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
            time.sleep(seconds)
            running = p.poll() is None
            p.kill()
            p.wait(timeout=60)
        return running


def main():
    vantor = sys.argv[1]
    kills = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else random.SystemRandom().randrange(1 << 32)
    rng = random.Random(seed)
    program = Program(vantor)
    last_id = 0
    kinds = {}
    bad_runs = []
    started = time.monotonic()
    for run in range(kills):
        offset = program.log_size()
        if not program.run_until_killed(rng.uniform(0.2, 1.0)):
            with open(program.err, "rb") as f:
                check(f"run {run} ended before the kill", f.read().decode(errors="replace"), "")
            break
        integrity, rows = program.journal(last_id)
        check(f"integrity_check after kill {run}", integrity, "ok")
        logged = logged_transitions(program.log_from(offset))
        problem = compare(run, logged, rows)
        if problem:
            bad_runs.append(problem)
        for _, kind, _ in logged:
            kinds[kind] = kinds.get(kind, 0) + 1
        if rows:
            last_id = rows[-1][0]
    print(f"{kills} kills in {time.monotonic() - started:.0f} s (seed {seed}); "
          f"logged transitions {kinds}; journal rows {last_id}")
    check(f"runs whose logged transitions are not all in the journal ({len(bad_runs)} of {kills}, seed {seed})",
          bad_runs[:5], [])
    check("alarms raised and returned", kinds.get("発生", 0) > 0 and kinds.get("復帰", 0) > 0, True)
    if not failures:
        program.remove()
    else:
        print(f"left for a look: {program.dir}")
    return report("headless kill check passed")


if __name__ == "__main__":
    sys.exit(main())
