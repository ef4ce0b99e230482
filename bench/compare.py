#!/usr/bin/env python3
"""Compares training speed and memory of the current tree with a git revision.

    compare.py REV [--workload NAME[:SIZE][:maxdeg=D]]... [--niter K] [--runs R]
               [--threads N,N...] [--data-dir DIR] [--timeout SEC] [--jobs J] [--keep]

Builds the working tree as it is (uncommitted changes included) and REV (in a
temporary git worktree), both Release, into separate build directories under
a fresh directory in /tmp; generates the workloads with generate.py; runs
both programs on each workload R times, alternating which goes first; prints
a table per workload. Runs happen inside that directory, so dict.txt and
probability_lp.txt stay out of the tree.

Timings come from the moments the program's output lines arrive (standard
output is made line-buffered with stdbuf): reading ends at "num_sample = ",
each "[Iter   k] log-likelihood" line ends an iteration. The first iteration
also holds the model set-up, so it is left out whenever a run shows more than
one. Peak memory is the maximum resident set size from /usr/bin/time -v.

With --threads the current tree runs once per listed count with -nthreads N
(the base runs without it: older revisions do not know the option), and the
table has a row per program with a speed-up column, the peak memory per edge
factor and the program's own report of propagation runs that used every pass.
"""

import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_WORKLOADS = ["social:10000", "social:100000", "batch:20000", "sixlabels:20000"]
DEFAULT_SIZES = {"social": 100000, "batch": 20000, "sixlabels": 20000}
SIZE_OPTION = {"social": "--nodes", "batch": "--samples", "sixlabels": "--nodes"}
ITER_LINE = re.compile(rb"^\[Iter +\d+\] log-likelihood")
RSS_LINE = re.compile(r"Maximum resident set size \(kbytes\): (\d+)")
PASS_LINE = re.compile(rb"^propagation: (\d+) of (\d+) runs used all (\d+) passes", re.M)
FACTOR_TOKENS = (b"#edge", b"#triangle")


def log(message):
    print(message, file=sys.stderr, flush=True)


def git(repo, *args):
    return subprocess.run(["git", "-C", repo, *args], check=True, capture_output=True,
                          text=True).stdout.strip()


def build(source, build_dir, log_path, jobs):
    """Release build of the program alone; returns its path, or None."""
    steps = [
        ["cmake", "-S", source, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release", "-DLANTHIX_TESTS=OFF"],
        ["cmake", "--build", build_dir, "--target", "lanthix", "-j", str(jobs)],
    ]
    with open(log_path, "w") as out:
        for step in steps:
            if subprocess.run(step, stdout=out, stderr=subprocess.STDOUT).returncode != 0:
                log("build failed, see " + log_path)
                return None
    binary = os.path.join(build_dir, "lanthix")
    return binary if os.access(binary, os.X_OK) else None


class Workload:
    """A generated training file: its kind, size and, for social, a degree cap."""

    def __init__(self, name, size, max_degree=None):
        self.name = name
        self.size = size
        self.max_degree = max_degree

    def label(self):
        text = "%s:%d" % (self.name, self.size)
        return text if self.max_degree is None else text + ":maxdeg=%d" % self.max_degree

    def file_name(self):
        text = "%s-%d" % (self.name, self.size)
        return (text if self.max_degree is None else text + "-maxdeg%d" % self.max_degree) + ".txt"

    def generator_args(self):
        args = [self.name, SIZE_OPTION[self.name], str(self.size)]
        return args if self.max_degree is None else args + ["--max-degree", str(self.max_degree)]


def parse_workload(text):
    name, _, rest = text.partition(":")
    size, _, extra = rest.partition(":")
    if name not in DEFAULT_SIZES:
        raise argparse.ArgumentTypeError("unknown workload %r (social, batch, sixlabels)" % name)
    try:
        size = int(size) if size else DEFAULT_SIZES[name]
    except ValueError:
        raise argparse.ArgumentTypeError("bad size in %r" % text)
    if size < 0:
        raise argparse.ArgumentTypeError("bad size in %r" % text)
    max_degree = None
    if extra:
        key, _, value = extra.partition("=")
        if key != "maxdeg" or name != "social":
            raise argparse.ArgumentTypeError("unknown setting %r in %r (social takes maxdeg=D)" % (extra, text))
        try:
            max_degree = int(value)
        except ValueError:
            raise argparse.ArgumentTypeError("bad maxdeg in %r" % text)
        if max_degree < 0:
            raise argparse.ArgumentTypeError("bad maxdeg in %r" % text)
    return Workload(name, size, max_degree)


def parse_threads(text):
    try:
        counts = [int(piece) for piece in text.split(",")]
    except ValueError:
        raise argparse.ArgumentTypeError("bad thread counts %r (e.g. 1,8)" % text)
    if not counts or any(n < 0 for n in counts) or len(set(counts)) != len(counts):
        raise argparse.ArgumentTypeError("bad thread counts %r (e.g. 1,8)" % text)
    return counts


def generate(workload, data_dir):
    path = os.path.join(data_dir, workload.file_name())
    if os.path.exists(path):
        return path
    log("generating %s" % path)
    partial = path + ".partial"
    subprocess.run([sys.executable, os.path.join(HERE, "generate.py"), *workload.generator_args(),
                    "-o", partial], check=True)
    os.replace(partial, path)
    return path


def count_factors(path):
    """Edge and triangle lines of a training file: those whose first token is
    #edge or #triangle (a token such as #edges is a node line's)."""
    count = 0
    with open(path, "rb") as f:
        for line in f:
            if line.lstrip().startswith(b"#"):
                tokens = line.split(None, 1)
                if tokens and tokens[0] in FACTOR_TOKENS:
                    count += 1
    return count


class Run:
    def __init__(self):
        self.read = None        # seconds to the num_sample line
        self.iterations = []    # seconds per iteration
        self.iter_lines = 0
        self.rss_kb = None
        self.status = "ok"
        self.passes = None      # the propagation line's figures, if printed


def measure(binary, data, niter, run_dir, timeout, stdbuf, extra=()):
    os.makedirs(run_dir, exist_ok=True)
    time_file = os.path.join(run_dir, "time.txt")
    command = ["/usr/bin/time", "-v", "-o", time_file]
    if stdbuf:
        command += [stdbuf, "-oL"]
    command += [binary, "-est", "-trainfile", data, "-niter", str(niter), *extra]
    result = Run()
    stamps = []
    err_path = os.path.join(run_dir, "stderr.txt")
    with open(err_path, "wb") as err:
        start = time.monotonic()
        proc = subprocess.Popen(command, cwd=run_dir, stdout=subprocess.PIPE, stderr=err,
                                start_new_session=True)
        expired = threading.Event()

        def kill():
            expired.set()
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

        timer = threading.Timer(timeout, kill) if timeout else None
        if timer:
            timer.start()
        try:
            for line in proc.stdout:
                now = time.monotonic()
                if line.startswith(b"num_sample = ") and result.read is None:
                    result.read = now - start
                    stamps = [now]
                elif ITER_LINE.match(line) and stamps:
                    stamps.append(now)
            code = proc.wait()
        except BaseException:
            # The run has its own session, so an interrupt would not reach it.
            kill()
            proc.wait()
            raise
        finally:
            if timer:
                timer.cancel()
    result.iter_lines = max(len(stamps) - 1, 0)
    durations = [b - a for a, b in zip(stamps, stamps[1:])]
    result.iterations = durations[1:] if len(durations) > 1 else durations
    try:
        with open(time_file) as f:
            match = RSS_LINE.search(f.read())
        result.rss_kb = int(match.group(1)) if match else None
    except OSError:
        pass
    result.passes = read_pass_line(err_path)
    if expired.is_set():
        result.status = "timeout"
    elif code != 0:
        result.status = "exit %d" % code
    elif result.read is None:
        result.status = "no num_sample line"
    elif not result.iterations:
        result.status = "no iteration lines"
    return result


def read_pass_line(err_path):
    """"N of M used all P" from the last propagation line on standard error."""
    try:
        with open(err_path, "rb") as f:
            found = PASS_LINE.findall(f.read())
    except OSError:
        return None
    if not found:
        return None
    unconverged, runs, passes = (int(x) for x in found[-1])
    return "%d of %d used all %d" % (unconverged, runs, passes)


def summarise(runs):
    """Medians over the runs (iterations pooled), or None where nothing was seen."""
    if not runs:
        return {"s/iter": None, "read s": None, "peak MiB": None, "iter lines": None, "status": "not built",
                "propagation": None}
    pooled = [d for r in runs for d in r.iterations]
    reads = [r.read for r in runs if r.read is not None]
    rss = [r.rss_kb / 1024.0 for r in runs if r.rss_kb is not None]
    statuses = sorted(set(r.status for r in runs))
    passes = sorted(set(r.passes for r in runs if r.passes is not None))
    return {
        "s/iter": statistics.median(pooled) if pooled else None,
        "read s": statistics.median(reads) if reads else None,
        "peak MiB": statistics.median(rss) if rss else None,
        "iter lines": min(r.iter_lines for r in runs),
        "status": ", ".join(statuses),
        "propagation": "; ".join(passes) if passes else None,
    }


def cell(value):
    if value is None:
        return "n/a"
    if isinstance(value, str):
        return value
    if isinstance(value, int):
        return str(value)
    return "%.4g" % value


def print_table(rows, base_name, current_name):
    headers = ["workload", "measure", base_name, current_name, "base/current"]
    lines = [headers]
    for workload, base, current in rows:
        for key in ("s/iter", "read s", "peak MiB", "iter lines", "status"):
            b, c = base[key], current[key]
            ratio = None
            if key in ("s/iter", "read s", "peak MiB") and b is not None and c:
                ratio = b / c
            lines.append([workload, key, cell(b), cell(c), cell(ratio) if key not in ("iter lines", "status") else ""])
            workload = ""
    widths = [max(len(line[i]) for line in lines) for i in range(len(headers))]
    for line in lines:
        print("  ".join(text.ljust(width) for text, width in zip(line, widths)).rstrip())


def print_thread_table(rows):
    """One row per program and workload. speed-up is the s/iter of the first
    thread count over the row's; peak B/edge is the peak resident set over
    the workload's edge and triangle lines."""
    headers = ["workload", "program", "s/iter", "speed-up", "read s", "peak MiB", "peak B/edge",
               "iter lines", "status", "propagation"]
    lines = [headers]
    for workload, factors, programs in rows:
        first = programs[1][1]["s/iter"] if len(programs) > 1 else None
        for name, summary in programs:
            speed = summary["s/iter"]
            rss = summary["peak MiB"]
            lines.append([
                workload, name, cell(speed),
                cell(first / speed if first is not None and speed else None),
                cell(summary["read s"]), cell(rss),
                cell(rss * 1048576.0 / factors if rss is not None and factors else None),
                cell(summary["iter lines"]), summary["status"], summary["propagation"] or "",
            ])
            workload = ""
    widths = [max(len(line[i]) for line in lines) for i in range(len(headers))]
    for line in lines:
        print("  ".join(text.ljust(width) for text, width in zip(line, widths)).rstrip())


def resolve_revision(repo, rev):
    """A git revision, or a name kept in bench/NAME.rev: tags do not travel
    with every clone, so the revisions we measure against are also recorded
    as files."""
    candidates = [rev]
    kept = os.path.join(HERE, os.path.basename(rev) + ".rev")
    if os.path.isfile(kept):
        with open(kept) as f:
            candidates.append(f.read().strip())
    for candidate in candidates:
        try:
            return git(repo, "rev-parse", "--verify", candidate + "^{commit}")
        except subprocess.CalledProcessError:
            pass
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("rev", help="git revision to compare against (the base)")
    parser.add_argument("--workload", action="append", type=parse_workload,
                        help="NAME[:SIZE][:maxdeg=D], repeatable (default: %s); maxdeg caps the degree "
                             "of social" % " ".join(DEFAULT_WORKLOADS))
    parser.add_argument("--niter", type=int, default=3, help="training iterations per run (default 3)")
    parser.add_argument("--runs", type=int, default=3, help="runs per workload and revision (default 3)")
    parser.add_argument("--data-dir", help="where workloads are generated or reused (default: the temporary directory)")
    parser.add_argument("--timeout", type=float, default=3600, help="seconds before a run is killed (0: never)")
    parser.add_argument("--threads", type=parse_threads,
                        help="run the current tree once per count with -nthreads N, e.g. 1,8")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2,
                        help="parallel build jobs (default: every core)")
    parser.add_argument("--keep", action="store_true", help="keep the temporary directory")
    args = parser.parse_args()
    workloads = args.workload or [parse_workload(w) for w in DEFAULT_WORKLOADS]
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    if args.jobs < 1:
        parser.error("--jobs must be at least 1")
    if not os.access("/usr/bin/time", os.X_OK):
        parser.error("/usr/bin/time is needed for the peak memory")
    stdbuf = shutil.which("stdbuf")
    if not stdbuf:
        log("stdbuf not found: output lines may arrive late and timings be off")

    repo = git(HERE, "rev-parse", "--show-toplevel")
    sha = resolve_revision(repo, args.rev)
    if sha is None:
        parser.error("unknown revision %r" % args.rev)
    work = tempfile.mkdtemp(prefix="lanthix-bench-", dir="/tmp")
    log("working in " + work)
    base_src = os.path.join(work, "src-base")
    data_dir = os.path.abspath(args.data_dir) if args.data_dir else os.path.join(work, "data")
    os.makedirs(data_dir, exist_ok=True)
    base_name = "%s (%s)" % (args.rev, sha[:10])
    current_name = "current (%s)" % git(repo, "describe", "--always", "--dirty")
    try:
        git(repo, "worktree", "add", "--detach", base_src, sha)
        log("building %s" % base_name)
        base_bin = build(base_src, os.path.join(work, "build-base"), os.path.join(work, "build-base.log"),
                         args.jobs)
        log("building %s" % current_name)
        current_bin = build(repo, os.path.join(work, "build-current"), os.path.join(work, "build-current.log"),
                            args.jobs)
        # (key, binary, extra arguments): the base, then the current tree once
        # per thread count, or once as it is.
        programs = [("base", base_bin, [])]
        if args.threads:
            programs += [("current-t%d" % n, current_bin, ["-nthreads", str(n)]) for n in args.threads]
        else:
            programs.append(("current", current_bin, []))
        rows = []
        for workload in workloads:
            label = workload.label()
            data = generate(workload, data_dir)
            results = {key: [] for key, _, _ in programs}
            for i in range(args.runs):
                order = list(programs)
                if i % 2:
                    order.reverse()
                for key, binary, extra in order:
                    if not binary:
                        continue
                    log("%s run %d/%d: %s" % (label, i + 1, args.runs, key))
                    run_dir = os.path.join(work, "run-" + key)
                    results[key].append(measure(binary, data, args.niter, run_dir, args.timeout, stdbuf, extra))
            if args.threads:
                named = [(base_name, summarise(results["base"]))]
                named += [("current -nthreads %d" % n, summarise(results["current-t%d" % n])) for n in args.threads]
                rows.append((label, count_factors(data), named))
            else:
                rows.append((label, summarise(results["base"]), summarise(results["current"])))
        print("niter %d, %d runs each, median seconds per iteration (iterations pooled over runs)"
              % (args.niter, args.runs))
        if args.threads:
            print("current tree: %s" % current_name)
            print_thread_table(rows)
        else:
            print_table(rows, base_name, current_name)
    finally:
        subprocess.run(["git", "-C", repo, "worktree", "remove", "--force", base_src],
                       capture_output=True)
        subprocess.run(["git", "-C", repo, "worktree", "prune"], capture_output=True)
        if args.keep:
            log("kept " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
