#!/usr/bin/env python3
"""Compares training speed and memory of the current tree with a git revision.

    compare.py REV [--workload NAME[:SIZE]]... [--niter K] [--runs R]
               [--data-dir DIR] [--timeout SEC] [--keep]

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


def log(message):
    print(message, file=sys.stderr, flush=True)


def git(repo, *args):
    return subprocess.run(["git", "-C", repo, *args], check=True, capture_output=True,
                          text=True).stdout.strip()


def build(source, build_dir, log_path):
    """Release build of the program alone; returns its path, or None."""
    steps = [
        ["cmake", "-S", source, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release", "-DLANTHIX_TESTS=OFF"],
        ["cmake", "--build", build_dir, "--target", "lanthix", "-j", str(os.cpu_count() or 2)],
    ]
    with open(log_path, "w") as out:
        for step in steps:
            if subprocess.run(step, stdout=out, stderr=subprocess.STDOUT).returncode != 0:
                log("build failed, see " + log_path)
                return None
    binary = os.path.join(build_dir, "lanthix")
    return binary if os.access(binary, os.X_OK) else None


def parse_workload(text):
    name, _, size = text.partition(":")
    if name not in DEFAULT_SIZES:
        raise argparse.ArgumentTypeError("unknown workload %r (social, batch, sixlabels)" % name)
    try:
        size = int(size) if size else DEFAULT_SIZES[name]
    except ValueError:
        raise argparse.ArgumentTypeError("bad size in %r" % text)
    if size < 0:
        raise argparse.ArgumentTypeError("bad size in %r" % text)
    return name, size


def generate(name, size, data_dir):
    path = os.path.join(data_dir, "%s-%d.txt" % (name, size))
    if os.path.exists(path):
        return path
    log("generating %s" % path)
    partial = path + ".partial"
    subprocess.run([sys.executable, os.path.join(HERE, "generate.py"), name, SIZE_OPTION[name],
                    str(size), "-o", partial], check=True)
    os.replace(partial, path)
    return path


class Run:
    def __init__(self):
        self.read = None        # seconds to the num_sample line
        self.iterations = []    # seconds per iteration
        self.iter_lines = 0
        self.rss_kb = None
        self.status = "ok"


def measure(binary, data, niter, run_dir, timeout, stdbuf):
    os.makedirs(run_dir, exist_ok=True)
    time_file = os.path.join(run_dir, "time.txt")
    command = ["/usr/bin/time", "-v", "-o", time_file]
    if stdbuf:
        command += [stdbuf, "-oL"]
    command += [binary, "-est", "-trainfile", data, "-niter", str(niter)]
    result = Run()
    stamps = []
    with open(os.path.join(run_dir, "stderr.txt"), "wb") as err:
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
    if expired.is_set():
        result.status = "timeout"
    elif code != 0:
        result.status = "exit %d" % code
    elif result.read is None:
        result.status = "no num_sample line"
    elif not result.iterations:
        result.status = "no iteration lines"
    return result


def summarise(runs):
    """Medians over the runs (iterations pooled), or None where nothing was seen."""
    if not runs:
        return {"s/iter": None, "read s": None, "peak MiB": None, "iter lines": None, "status": "not built"}
    pooled = [d for r in runs for d in r.iterations]
    reads = [r.read for r in runs if r.read is not None]
    rss = [r.rss_kb / 1024.0 for r in runs if r.rss_kb is not None]
    statuses = sorted(set(r.status for r in runs))
    return {
        "s/iter": statistics.median(pooled) if pooled else None,
        "read s": statistics.median(reads) if reads else None,
        "peak MiB": statistics.median(rss) if rss else None,
        "iter lines": min(r.iter_lines for r in runs),
        "status": ", ".join(statuses),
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
                        help="NAME[:SIZE], repeatable (default: %s)" % " ".join(DEFAULT_WORKLOADS))
    parser.add_argument("--niter", type=int, default=3, help="training iterations per run (default 3)")
    parser.add_argument("--runs", type=int, default=3, help="runs per workload and revision (default 3)")
    parser.add_argument("--data-dir", help="where workloads are generated or reused (default: the temporary directory)")
    parser.add_argument("--timeout", type=float, default=3600, help="seconds before a run is killed (0: never)")
    parser.add_argument("--keep", action="store_true", help="keep the temporary directory")
    args = parser.parse_args()
    workloads = args.workload or [parse_workload(w) for w in DEFAULT_WORKLOADS]
    if args.runs < 1:
        parser.error("--runs must be at least 1")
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
        base_bin = build(base_src, os.path.join(work, "build-base"), os.path.join(work, "build-base.log"))
        log("building %s" % current_name)
        current_bin = build(repo, os.path.join(work, "build-current"), os.path.join(work, "build-current.log"))
        rows = []
        for name, size in workloads:
            label = "%s:%d" % (name, size)
            data = generate(name, size, data_dir)
            results = {"base": [], "current": []}
            for i in range(args.runs):
                order = [("base", base_bin), ("current", current_bin)]
                if i % 2:
                    order.reverse()
                for which, binary in order:
                    if not binary:
                        continue
                    log("%s run %d/%d: %s" % (label, i + 1, args.runs, which))
                    run_dir = os.path.join(work, "run-" + which)
                    results[which].append(measure(binary, data, args.niter, run_dir, args.timeout, stdbuf))
            rows.append((label, summarise(results["base"]), summarise(results["current"])))
        print("niter %d, %d runs each, median seconds per iteration (iterations pooled over runs)"
              % (args.niter, args.runs))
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
