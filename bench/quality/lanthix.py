"""Runs the Lanthix program on one benchmark graph and reads back what it
printed and wrote: the training curve from standard output and the
hidden-node beliefs from the results table (-scorefile)."""

import csv
import math
import os
import re
import shlex
import subprocess
import time

LABEL_NAMES = ("neg", "pos")
POSITIVE = "pos"

ITER_LINE = re.compile(r"^\[Iter\s+(\d+)\] log-likelihood : (\S+)")
RANK_LINE = re.compile(r"^AUPR AUROC\s+========\s+(\S+)\s+(\S+)")


def write_training_file(graph, path):
    """The graph as one sample: nodes in graph order, '+' known and '?'
    hidden (with the true label, which the program only uses to report),
    attributes whose value is 0 left out, edges without a type name."""
    with open(path, "w") as out:
        for i in range(graph.n):
            mark = "+" if graph.known[i] else "?"
            tokens = [mark + LABEL_NAMES[graph.labels[i]]]
            for name, value in zip(graph.feature_names, graph.features[i]):
                if value != 0.0:
                    tokens.append("%s:%.6g" % (name, value))
            out.write(" ".join(tokens) + "\n")
        for i, j in graph.edges:
            out.write("#edge %d %d\n" % (i, j))


def to_float(text):
    try:
        return float(text)
    except ValueError:
        return math.nan


def parse_curve(stdout):
    """Per progress line: the iteration, its objective and the mean over
    samples of the ranking lines printed since the previous progress line
    (one sample here, so that sample's hidden-node AUPR and AUROC)."""
    curve = []
    ranks = []
    for line in stdout.splitlines():
        m = RANK_LINE.match(line)
        if m:
            ranks.append((to_float(m.group(1)), to_float(m.group(2))))
            continue
        m = ITER_LINE.match(line)
        if m:
            aupr = sum(r[0] for r in ranks) / len(ranks) if ranks else math.nan
            auroc = sum(r[1] for r in ranks) / len(ranks) if ranks else math.nan
            curve.append((int(m.group(1)), to_float(m.group(2)), aupr, auroc))
            ranks = []
    return curve


def read_scores(path, n):
    """The positive label's belief of every node of sample 0, by node
    position, from the results table."""
    scores = [math.nan] * n
    with open(path, newline="") as f:
        rows = csv.DictReader(f, delimiter="\t", quoting=csv.QUOTE_NONE)
        if POSITIVE not in (rows.fieldnames or []):
            raise RuntimeError("%s has no column '%s'" % (path, POSITIVE))
        for row in rows:
            if row["sample"] == "0":
                scores[int(row["node"])] = float(row[POSITIVE])
    return scores


def check_dictionary(workdir):
    """The ranking lines count label id 1 as positive: make sure it is 'pos'."""
    with open(os.path.join(workdir, "dict.txt")) as f:
        ids = dict(line.split() for line in f if line.strip())
    if ids.get(POSITIVE) != "1":
        raise RuntimeError("dict.txt gives '%s' the id %s, not 1" % (POSITIVE, ids.get(POSITIVE)))


class Run:
    """The outcome of one program run: scores (None when it failed), the
    curve, seconds, and a short reason when it failed."""

    def __init__(self, scores=None, curve=(), seconds=math.nan, error=None):
        self.scores = scores
        self.curve = list(curve)
        self.seconds = seconds
        self.error = error


def run(program, options, train_path, workdir, n, timeout):
    """Runs `program -est` in workdir (where it writes dict.txt and
    probability_lp.txt); a non-zero exit, a timeout or a missing or unreadable
    results table make the run a failure."""
    os.makedirs(workdir, exist_ok=True)
    score_path = os.path.join(workdir, "scores.tsv")
    argv = [program, "-est", "-trainfile", train_path, "-scorefile", score_path] + list(options)
    start = time.monotonic()
    try:
        done = subprocess.run(argv, cwd=workdir, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return Run(seconds=time.monotonic() - start, error="timeout after %g s" % timeout)
    seconds = time.monotonic() - start
    with open(os.path.join(workdir, "stdout.txt"), "w") as f:
        f.write(done.stdout)
    with open(os.path.join(workdir, "stderr.txt"), "w") as f:
        f.write(done.stderr)
    curve = parse_curve(done.stdout)
    if done.returncode != 0:
        last = done.stderr.strip().splitlines()[-1:] or ["no message"]
        return Run(curve=curve, seconds=seconds,
                   error="exit %d: %s" % (done.returncode, last[0][:120]))
    try:
        check_dictionary(workdir)
        return Run(read_scores(score_path, n), curve, seconds)
    except (OSError, RuntimeError, ValueError, KeyError) as e:
        return Run(curve=curve, seconds=seconds, error=str(e))


def describe(options):
    return " ".join(shlex.quote(o) for o in options) if options else "(no options)"
