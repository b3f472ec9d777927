#!/usr/bin/python3
"""What a measuring station pays: the whole program, run as a user runs it.

Generated settings files of 1,000, 10,000 and 30,000 items (every fifth a
board item over four simulated boards on 127.0.0.1 .. 127.0.0.4, port 10001,
each board its own simulator process; the others 式 items; one bound sheet
object per item; refresh 0.1 s) are run with

    vantor --headless FILE --cycles N      and      vantor --headless FILE --cycles 0

interleaved, several times each. Printed per file (medians):
  - CPU per measurement: the program's user + system time from the kernel
    (wait4 of the child) of the N-cycle run minus that of the 0-cycle run of
    the same file, divided by the N + 1 measurements of the run (its first
    measurement at the start and N due ones);
  - load: wall and CPU time of the 0-cycle run (start, load the file, end);
  - board requests per measurement, from the simulators' own counters;
  - the wall time per measurement (at refresh 0.1 s a quick cycle waits for
    its tick, so this is at least 100 ms).
Then the ratios 10k/1k and 30k/10k of the CPU per measurement, and a run
with the fourth board silent (it takes the connection and never answers):
the wall time per measurement against the same run with four live boards.

Run by hand from the source folder after a build (not by ctest):
    bench/scripts/whole_program.py [--build build] [--runs 5] [--cycles 20]
        [--sizes 1000,10000,30000] [--silent-size 10000] [--silent-cycles 3]
The program runs pinned to CPU 1, the simulators to CPU 0 (taskset); the
load average is printed, as the machine may be shared.
"""
import argparse
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

BOARDS = 4
BOARD_PORT = 10001  # the port of every board, as the program uses it


def parse():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default="build")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--cycles", type=int, default=20)
    p.add_argument("--sizes", default="1000,10000,30000")
    p.add_argument("--silent-size", type=int, default=10000, help="0 skips the silent-board run")
    p.add_argument("--silent-cycles", type=int, default=3)
    return p.parse_args()


class Board:
    """One simulator process; counts the requests it has received."""

    def __init__(self, sim, host, silent=False):
        args = ["taskset", "-c", "0", sim, "--listen", f"{host}:{BOARD_PORT}"]
        if silent:
            args.append("--no-answer")
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self._line(10)
        if not line.startswith("listening on"):
            self.proc.kill()
            err = self.proc.communicate(timeout=5)[1]
            sys.exit(f"board simulator on {host}:{BOARD_PORT} did not start: {line.strip()} {err.strip()}")

    def _line(self, timeout):
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        return self.proc.stdout.readline() if ready else ""

    def requests(self):
        self.proc.send_signal(signal.SIGUSR1)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            line = self._line(deadline - time.monotonic())
            if line.startswith("requests "):
                return int(line.split()[1])
        sys.exit("board simulator did not say its request count")

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.communicate(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.communicate()


def run_program(exe, folder, path, cycles):
    """(CPU seconds, wall seconds) of one headless run."""
    t0 = time.monotonic()
    proc = subprocess.Popen(["taskset", "-c", "1", exe, "--headless", path, "--cycles", str(cycles)], cwd=folder,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - t0
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if proc.returncode != 0:
        sys.exit(f"{path} --cycles {cycles}: exit {proc.returncode}: {err.strip()}")
    return usage.ru_utime + usage.ru_stime, wall


def measure(exe, folder, path, boards, runs, cycles):
    cpu0, wall0, cpu, wall, req = [], [], [], [], []
    for _ in range(runs):
        c, w = run_program(exe, folder, path, 0)
        cpu0.append(c)
        wall0.append(w)
        before = sum(b.requests() for b in boards)
        c, w = run_program(exe, folder, path, cycles)
        after = sum(b.requests() for b in boards)
        cpu.append(c)
        wall.append(w)
        req.append(after - before)
    m = cycles + 1  # the run's first measurement and N due ones
    med = statistics.median
    return {
        "cpu": (med(cpu) - med(cpu0)) / m * 1000,
        "wall": (med(wall) - med(wall0)) / m * 1000,
        "load_wall": med(wall0) * 1000,
        "load_cpu": med(cpu0) * 1000,
        "requests": med(req) / m,
    }


def main():
    a = parse()
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    bin_dir = os.path.join(root, a.build, "bin")
    exe, sim, writer = (os.path.join(bin_dir, n) for n in ("vantor", "vantor-boardsim", "plant_writer"))
    for f in (exe, sim, writer):
        if not os.access(f, os.X_OK):
            sys.exit(f"missing {f}: build vantor, vantor-boardsim and plant_writer first")
    sizes = [int(s) for s in a.sizes.split(",")]
    work = tempfile.mkdtemp(prefix="vantor-whole-")
    try:
        # A program folder of its own: no settings file, event log or data log of the build tree.
        shutil.copy(exe, os.path.join(work, "vantor"))
        exe = os.path.join(work, "vantor")
        files = {}
        for n in sorted(set(sizes + ([a.silent_size] if a.silent_size else []))):
            files[n] = os.path.join(work, f"plant{n}.pnm")
            subprocess.run([writer, str(n), files[n], "0.1"], check=True, timeout=600)

        print(f"load average before: {os.getloadavg()}")
        print(f"{a.runs} runs of --cycles {a.cycles} and --cycles 0 per file, interleaved; medians")
        boards = [Board(sim, f"127.0.0.{i + 1}") for i in range(BOARDS)]
        results = {}
        try:
            print(f"{'items':>7} {'CPU/meas. ms':>13} {'wall/meas. ms':>14} {'requests/meas.':>15}"
                  f" {'load wall ms':>13} {'load CPU ms':>12}")
            for n in sizes:
                r = measure(exe, work, files[n], boards, a.runs, a.cycles)
                results[n] = r
                print(f"{n:>7} {r['cpu']:>13.2f} {r['wall']:>14.1f} {r['requests']:>15.2f}"
                      f" {r['load_wall']:>13.1f} {r['load_cpu']:>12.1f}", flush=True)
            for small, large in zip(sizes, sizes[1:]):
                if results[small]["cpu"] > 0:
                    print(f"CPU per measurement {large} / {small}: {results[large]['cpu'] / results[small]['cpu']:.2f}")
            if a.silent_size:
                n = a.silent_size
                live = results.get(n) or measure(exe, work, files[n], boards, 1, a.silent_cycles)
                boards[-1].stop()
                boards[-1] = Board(sim, f"127.0.0.{BOARDS}", silent=True)
                r = measure(exe, work, files[n], boards, 1, a.silent_cycles)
                print(f"fourth board silent, {n} items, --cycles {a.silent_cycles}: {r['wall']:.0f} ms per measurement"
                      f" (four live boards: {live['wall']:.0f} ms; read time-out 1000 ms)")
        finally:
            for b in boards:
                b.stop()
        print(f"load average after: {os.getloadavg()}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
