#!/usr/bin/python3
"""How training one graph scales over P processes with -partition.

    scale_partition.py [--workload NAME[:SIZE][:maxdeg=D]]... [--procs 1,2,4,8] [--niter K] [--nthreads T]
                       [--passes N] [--runs R] [--gbit G] [--program BIN] [--pass-bench BIN]
                       [--reference BIN] [--data-dir DIR] [--out DIR] [--min-free-gb M] [--dry-run]

For each workload and each P it runs

- the program: `lanthix -est -trainfile FILE -niter K -nthreads T` alone for
  P = 1, and with -partition under `mpiexec -n P` above, each rank wrapped
  by rank_peak.py, which records that rank's peak resident set (ru_maxrss
  of the real program, from os.wait4) and the times its output lines came;
- the pass bench (lanthix_scale_pass, built with -DLANTHIX_BENCH=ON) under
  the same launcher: the graph laid out and cut as the trainer does it, N
  passes timed alone, with the cut and the values traded per pass.

and prints a markdown table per workload with the targets beside the
figures: peak per process <= 1.3 x (one-process peak) / P + 100 MB; time per
pass <= 1.5 x (one-process pass) / P where the cut is at most 30%, and
elsewhere the bound of the exchange: every value traded in a pass (both
directions of every cut factor's messages) x 8 bytes over a link of G
Gbit/s (default 10), that is 1.5 x max(one-process pass / P, bound).
With --reference a second program runs the same training runs, the two
alternating which goes first in each round. Everything is written under
--out (default a fresh /tmp/lanthix-scale-* directory), which is kept.
"""

import argparse
import json
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import compare  # noqa: E402  (workload names and their generation)

ITER_LINE = re.compile(r"^\[Iter +\d+\] log-likelihood")
MB_IN_MIB = 1e6 / 1048576.0
# What the free-memory check before a run leaves free beyond the estimate
# of its ranks, for the system and the other jobs on the machine.
MEMORY_MARGIN_GB = 2.0


def log(message):
    print(message, file=sys.stderr, flush=True)


def parse_procs(text):
    try:
        counts = [int(piece) for piece in text.split(",")]
    except ValueError:
        raise argparse.ArgumentTypeError("bad process counts %r (e.g. 1,2,4)" % text)
    if not counts or any(n < 1 for n in counts) or len(set(counts)) != len(counts):
        raise argparse.ArgumentTypeError("bad process counts %r (e.g. 1,2,4)" % text)
    return sorted(counts)


def available_gb():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) / 1048576.0
    return 0.0


class Launch:
    """How P processes are started: alone for one, under mpiexec above."""

    def __init__(self, mpiexec, wrapper):
        self.mpiexec = mpiexec
        self.wrapper = wrapper

    def command(self, procs, out_dir, program):
        wrapped = ["/usr/bin/python3", self.wrapper, out_dir, "--", *program]
        if procs == 1:
            return wrapped
        return [self.mpiexec, "--oversubscribe", "--bind-to", "none", "-n", str(procs), *wrapped]


def environment():
    env = dict(os.environ)
    # The launcher refuses root without these; the bench runs wherever the
    # tests run.
    env["OMPI_ALLOW_RUN_AS_ROOT"] = "1"
    env["OMPI_ALLOW_RUN_AS_ROOT_CONFIRM"] = "1"
    return env


def run(command, cwd, timeout, dry_run):
    log("$ (cd %s && %s)" % (cwd, " ".join(shlex.quote(c) for c in command)))
    if dry_run:
        return "dry run", 0.0
    start = time.monotonic()
    with open(os.path.join(cwd, "launcher.txt"), "wb") as out:
        try:
            code = subprocess.run(command, cwd=cwd, stdout=out, stderr=subprocess.STDOUT, env=environment(),
                                  timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            code = "timeout"
    return code, time.monotonic() - start


def read_ranks(out_dir, procs):
    """Per rank: its record from rank_peak.py (None where it wrote none)."""
    ranks = []
    for r in range(procs):
        try:
            with open(os.path.join(out_dir, "rank-%d.json" % r)) as f:
                ranks.append(json.load(f))
        except (OSError, ValueError):
            ranks.append(None)
    return ranks


def read_times(out_dir):
    """Rank 0's read seconds (to the num_sample line), its first iteration
    (which holds the model set-up and, with -partition, the cut) and the
    later ones."""
    stamps = []
    read = None
    try:
        with open(os.path.join(out_dir, "rank-0.lines")) as f:
            for line in f:
                seconds, _, text = line.rstrip("\n").partition("\t")
                if text.startswith("num_sample = ") and read is None:
                    read = float(seconds)
                    stamps = [read]
                elif ITER_LINE.match(text) and stamps:
                    stamps.append(float(seconds))
    except OSError:
        pass
    durations = [b - a for a, b in zip(stamps, stamps[1:])]
    return read, (durations[0] if durations else None), durations[1:]


class TrainRun:
    def __init__(self, out_dir, procs, code):
        ranks = read_ranks(out_dir, procs)
        self.peaks = [r["maxrss_kib"] / 1024.0 if r else None for r in ranks]
        self.read, self.first_iter, self.later_iters = read_times(out_dir)
        bad = [r for r in ranks if r is None or r["status"] != 0]
        if code in ("timeout", "dry run"):
            self.status = code
        elif code != 0 or bad:
            self.status = "exit %s" % code
        elif self.read is None or self.first_iter is None:
            self.status = "no iteration lines"
        else:
            self.status = "ok"


PEAK_STEPS = ("read_peak_mib", "graph_peak_mib", "cut_peak_mib", "part_peak_mib", "max_peak_mib")
PASS_FIELDS = re.compile(r"(\w+)=([-\d.eE+]+)")


class PassRun:
    def __init__(self, out_dir, code):
        self.fields = {}
        try:
            with open(os.path.join(out_dir, "rank-0.lines")) as f:
                for line in f:
                    text = line.rstrip("\n").partition("\t")[2]
                    if text.startswith("parts="):
                        self.fields = {k: float(v) for k, v in PASS_FIELDS.findall(text)}
        except OSError:
            pass
        if code in ("timeout", "dry run"):
            self.status = code
        else:
            self.status = "ok" if code == 0 and self.fields else "exit %s" % code


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def cell(value, digits=3):
    if value is None:
        return "n/a"
    if isinstance(value, str):
        return value
    return "%.*f" % (digits, value)


def yes_no(figure, target):
    if figure is None or target is None:
        return ""
    return "yes" if figure <= target else "no"


class Bench:
    def __init__(self, args):
        self.args = args
        self.launch = Launch(args.mpiexec, os.path.join(HERE, "rank_peak.py"))
        self.programs = [("current", args.program)]
        if args.reference:
            self.programs.append(("reference", args.reference))

    def train_command(self, binary, data, procs):
        command = ["stdbuf", "-oL", binary, "-est", "-trainfile", data, "-niter", str(self.args.niter),
                   "-nthreads", str(self.args.nthreads)]
        return command + (["-partition"] if procs > 1 else [])

    def run_dir(self, *names):
        path = os.path.join(self.args.out, *names)
        os.makedirs(path, exist_ok=True)
        return path

    def measure_train(self, name, binary, workload, data, procs, round_index):
        out_dir = self.run_dir(workload.label().replace(":", "-"), "%s-P%d-run%d" % (name, procs, round_index))
        command = self.launch.command(procs, out_dir, self.train_command(binary, data, procs))
        code, _ = run(command, out_dir, self.args.timeout, self.args.dry_run)
        return TrainRun(out_dir, procs, code)

    def measure_pass(self, workload, data, procs, round_index):
        out_dir = self.run_dir(workload.label().replace(":", "-"), "pass-P%d-run%d" % (procs, round_index))
        program = [self.args.pass_bench, data, "--passes", str(self.args.passes)]
        code, _ = run(self.launch.command(procs, out_dir, program), out_dir, self.args.timeout, self.args.dry_run)
        return PassRun(out_dir, code)

    def memory_allows(self, procs, largest_rank_mib):
        """Whether procs processes as large as the ranks of the last count
        run (rank 0, the largest other) fit in what the machine has free,
        with a margin; the estimate in GB."""
        if largest_rank_mib is None:
            return True, None
        first, other = largest_rank_mib
        # After one process alone, every rank is taken as large as it.
        needed = (first + (procs - 1) * (other or first)) / 1024.0
        return needed + MEMORY_MARGIN_GB <= max(available_gb(), 0.0) or self.args.dry_run, needed

    def workload(self, workload):
        data = compare.generate(workload, self.args.data_dir) if not self.args.dry_run else os.path.join(
            self.args.data_dir, workload.file_name())
        trains = {(name, p): [] for name, _ in self.programs for p in self.args.procs}
        passes = {p: [] for p in self.args.procs}
        skipped = {}
        largest_rank = None
        for procs in self.args.procs:
            fits, needed = self.memory_allows(procs, largest_rank)
            if not fits or (self.args.min_free_gb and procs > 1 and available_gb() < self.args.min_free_gb and
                            not self.args.dry_run):
                skipped[procs] = "skipped: about %.1f GB for %d ranks, %.1f GB available" % (
                    needed or 0.0, procs, available_gb())
                log("P=%d %s" % (procs, skipped[procs]))
                continue
            for r in range(self.args.runs):
                order = self.programs if r % 2 == 0 else list(reversed(self.programs))
                for name, binary in order:
                    trains[(name, procs)].append(self.measure_train(name, binary, workload, data, procs, r))
                passes[procs].append(self.measure_pass(workload, data, procs, r))
            # -partition holds every sample on every process, so the next
            # count's ranks are taken as large as this one's: rank 0 (which
            # also trains) and P - 1 of the largest other.
            runs = [t for t in trains[("current", procs)] if t.peaks and None not in t.peaks]
            if runs:
                largest_rank = (max(t.peaks[0] for t in runs), max(max(t.peaks[1:], default=0.0) for t in runs))
        return self.table(workload, trains, passes, skipped)

    def table(self, workload, trains, passes, skipped):
        args = self.args
        link_bytes_per_s = args.gbit * 1e9 / 8.0
        # Each program's peak target is from its own run alone; the passes
        # are the pass bench's, of this tree.
        alone = {name: self.summary(trains.get((name, 1), []), passes.get(1, [])) if 1 in args.procs else None
                 for name, _ in self.programs}
        headers = ["P", "program", "peak MiB per rank", "max peak MiB", "peak target MiB", "peak ok",
                   "s per pass", "pass target s", "pass ok", "bandwidth bound s/pass", "cut", "levels",
                   "s per iter (wall)", "first iter s", "read s", "status"]
        lines = ["### %s: -niter %d -nthreads %d, %d timed passes, %d run(s), link %g Gbit/s" %
                 (workload.label(), args.niter, args.nthreads, args.passes, args.runs, args.gbit), "",
                 "| " + " | ".join(headers) + " |", "|" + "---|" * len(headers)]
        for procs in args.procs:
            if procs in skipped:
                lines.append("| " + " | ".join([str(procs), "", skipped[procs]] + [""] * (len(headers) - 3)) + " |")
                continue
            for name, _ in self.programs:
                s = self.summary(trains[(name, procs)], passes[procs])
                peak_target = pass_target = bound = None
                if s["traded"] is not None:
                    bound = s["traded"] * 8.0 / link_bytes_per_s
                mine, one = alone[name], alone["current"]
                if mine is not None and mine["max peak"] is not None:
                    peak_target = 1.3 * mine["max peak"] / procs + 100.0 * MB_IN_MIB
                if one is not None and one["pass"] is not None and s["cut"] is not None:
                    share = one["pass"] / procs
                    pass_target = 1.5 * (share if s["cut"] <= 0.30 or bound is None else max(share, bound))
                first_row = name == "current"
                lines.append("| " + " | ".join([
                    str(procs), name,
                    " / ".join(cell(x, 0) for x in s["peaks"]), cell(s["max peak"], 0), cell(peak_target, 0),
                    yes_no(s["max peak"], peak_target),
                    cell(s["pass"], 4) if first_row else "", cell(pass_target, 4) if first_row else "",
                    yes_no(s["pass"], pass_target) if first_row else "",
                    cell(bound, 4) if first_row else "", cell(s["cut"], 3) if first_row else "",
                    cell(s["levels"], 0) if first_row and procs > 1 else "",
                    cell(s["iter"], 2), cell(s["first iter"], 2), cell(s["read"], 2), s["status"],
                ]) + " |")
        return "\n".join(lines + [""] + self.peak_steps(passes, skipped))

    def peak_steps(self, passes, skipped):
        """Where a process's peak comes from: the pass bench's peak after
        each step, the largest over its ranks (medians over the runs)."""
        headers = ["P", "read", "graph built", "variables cut", "part built", "end", "seconds to cut"]
        lines = ["Pass bench, peak MiB of its largest rank after each step:", "",
                 "| " + " | ".join(headers) + " |", "|" + "---|" * len(headers)]
        for procs in self.args.procs:
            if procs in skipped:
                continue
            runs = [p for p in passes[procs] if p.status == "ok"]
            cells = [cell(median([p.fields.get(key) for p in runs]), 0) for key in PEAK_STEPS]
            cells.append(cell(median([p.fields.get("partition_s") for p in runs]), 1))
            if procs == 1:
                cells[2] = cells[5] = ""  # one process cuts nothing
            lines.append("| " + " | ".join([str(procs)] + cells) + " |")
        return lines

    @staticmethod
    def summary(train_runs, pass_runs):
        """Medians over the runs; peaks per rank, then their largest."""
        width = max((len(t.peaks) for t in train_runs), default=0)
        peaks = [median([t.peaks[r] for t in train_runs if r < len(t.peaks)]) for r in range(width)]
        ok_passes = [p for p in pass_runs if p.status == "ok"]
        statuses = sorted(set([t.status for t in train_runs] + ["pass bench " + p.status for p in pass_runs
                                                                 if p.status != "ok"]))
        return {
            "peaks": peaks,
            "max peak": median([max(t.peaks) if t.peaks and None not in t.peaks else None for t in train_runs]),
            "iter": median([median(t.later_iters) for t in train_runs]),
            "first iter": median([t.first_iter for t in train_runs]),
            "read": median([t.read for t in train_runs]),
            "pass": median([p.fields.get("pass_s") for p in ok_passes]),
            "cut": median([p.fields.get("cut") for p in ok_passes]),
            "traded": median([p.fields.get("traded_values") for p in ok_passes]),
            "levels": median([p.fields.get("levels") for p in ok_passes]),
            "status": ", ".join(statuses) if statuses else "n/a",
        }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--workload", action="append", type=compare.parse_workload,
                        help="NAME[:SIZE][:maxdeg=D] as in compare.py (default social:100000; repeatable)")
    parser.add_argument("--procs", type=parse_procs, default=[1, 2, 4, 8], help="process counts (default 1,2,4,8)")
    parser.add_argument("--niter", type=int, default=2, help="training iterations per run (default 2)")
    parser.add_argument("--nthreads", type=int, default=1, help="-nthreads of every run (default 1)")
    parser.add_argument("--passes", type=int, default=10, help="passes the pass bench times (default 10)")
    parser.add_argument("--runs", type=int, default=1, help="rounds of every run (default 1)")
    parser.add_argument("--gbit", type=float, default=10.0, help="link bandwidth in Gbit/s (default 10)")
    parser.add_argument("--program", default=os.path.join(HERE, os.pardir, "build-bench", "lanthix"),
                        help="the program (default build-bench/lanthix of this tree)")
    parser.add_argument("--pass-bench", help="lanthix_scale_pass (default: beside --program)")
    parser.add_argument("--reference", help="a second program run alongside (e.g. a build of another revision)")
    parser.add_argument("--mpiexec", default=shutil.which("mpiexec") or "mpiexec")
    parser.add_argument("--data-dir", help="where workloads are generated or reused (default: under --out)")
    parser.add_argument("--out", help="the bench's own folder for every run's files (default: a new "
                                      "/tmp/lanthix-scale-* directory)")
    parser.add_argument("--min-free-gb", type=float, default=0.0,
                        help="skip runs above one process when less memory than this is free")
    parser.add_argument("--timeout", type=float, default=3600.0, help="seconds per run (default 3600)")
    parser.add_argument("--dry-run", action="store_true", help="print the commands, run nothing")
    args = parser.parse_args()
    args.workload = args.workload or [compare.parse_workload("social:100000")]
    args.program = os.path.abspath(args.program)
    args.pass_bench = os.path.abspath(args.pass_bench or os.path.join(os.path.dirname(args.program),
                                                                     "lanthix_scale_pass"))
    if args.reference:
        args.reference = os.path.abspath(args.reference)
    if args.niter < 1 or args.passes < 1 or args.runs < 1 or args.nthreads < 0 or args.gbit <= 0:
        parser.error("--niter, --passes, --runs and --gbit must be positive, --nthreads not negative")
    for binary in [args.program, args.pass_bench] + ([args.reference] if args.reference else []):
        if not os.access(binary, os.X_OK) and not args.dry_run:
            parser.error("%s is not an executable; build it with cmake -S . -B build-bench "
                         "-DCMAKE_BUILD_TYPE=Release -DLANTHIX_BENCH=ON -DLANTHIX_TESTS=OFF && cmake --build "
                         "build-bench --target lanthix lanthix_scale_pass" % binary)
    args.out = os.path.abspath(args.out) if args.out else tempfile.mkdtemp(prefix="lanthix-scale-")
    os.makedirs(args.out, exist_ok=True)
    args.data_dir = os.path.abspath(args.data_dir) if args.data_dir else os.path.join(args.out, "data")
    os.makedirs(args.data_dir, exist_ok=True)
    log("runs under %s" % args.out)
    tables = [Bench(args).workload(w) for w in args.workload]
    print("\n\n".join(tables))


if __name__ == "__main__":
    main()
