#!/usr/bin/python3
"""Runs one process of an MPI job and records what it cost.

    mpiexec -n P /usr/bin/python3 bench/rank_peak.py OUTDIR -- PROGRAM ARGS...

Each rank (from the launcher's environment; 0 without one) runs PROGRAM as
its child in the current directory and writes into OUTDIR, which must exist:

- rank-R.lines: every line of the child's standard output, each after the
  seconds since the child started and a tab;
- rank-R.err: the child's standard error;
- rank-R.json: the rank, the child's exit status (negative: the signal that
  ended it), its peak resident set in KiB (ru_maxrss from os.wait4, the
  child alone: this wrapper's own memory is not in it) and its wall seconds.

The exit status is the child's (128 + N for signal N), so that mpiexec ends
the job as it would for the program itself. Make the child's output
line-buffered (stdbuf -oL) for the times to mean anything.
"""

import json
import os
import subprocess
import sys
import time

RANK_VARIABLES = ("OMPI_COMM_WORLD_RANK", "PMIX_RANK", "PMI_RANK")


def rank():
    for name in RANK_VARIABLES:
        value = os.environ.get(name)
        if value is not None and value.isdigit():
            return int(value)
    return 0


def main():
    args = sys.argv[1:]
    if len(args) < 3 or args[1] != "--":
        print("usage: rank_peak.py OUTDIR -- PROGRAM ARGS...", file=sys.stderr)
        return 2
    out_dir, command = args[0], args[2:]
    if not os.path.isdir(out_dir):
        print("rank_peak.py: %s: no such directory" % out_dir, file=sys.stderr)
        return 2
    me = rank()
    stem = os.path.join(out_dir, "rank-%d" % me)
    with open(stem + ".lines", "w") as lines, open(stem + ".err", "wb") as err:
        start = time.monotonic()
        try:
            child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=err)
        except OSError as e:
            print("rank_peak.py: %s: %s" % (command[0], e.strerror), file=sys.stderr)
            return 127
        for raw in child.stdout:
            stamp = time.monotonic() - start
            lines.write("%.6f\t%s\n" % (stamp, raw.decode("utf-8", "replace").rstrip("\n")))
        # wait4 rather than Popen.wait: it is what gives the child's rusage.
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.monotonic() - start
        child.returncode = os.waitstatus_to_exitcode(status)
    code = child.returncode
    with open(stem + ".json", "w") as f:
        json.dump({"rank": me, "status": code, "maxrss_kib": usage.ru_maxrss, "wall_s": wall}, f)
        f.write("\n")
    return code if code >= 0 else 128 - code


if __name__ == "__main__":
    sys.exit(main())
