#!/usr/bin/env python3
"""Quality benchmark: Lanthix against graph and feature baselines on public
and made-up graphs with most labels hidden.

    /usr/bin/python3 bench/quality/quality.py [--program build/lanthix]
        [--config NAME=OPTIONS]... [--no-defaults] [--datasets A,B] [--seeds K]
        [--out DIR] [--jobs J] [--keep]

Builds the graphs (datasets.py), writes each as a training file, runs the
program once per configuration and seed in a directory of its own under a
fresh temporary directory, fits the baselines (baselines.py), and prints one
table: per data set and method the AUROC and AUPR of the positive class over
the hidden nodes (mean and standard deviation over the seeds) and the seconds
a run took, then one line per data set with each configuration's AUROC and
the best baseline's. The tables and a TSV of every run go to the output
directory, with curves.png (the training curves of the first seed). See README.md beside this file.
"""

import argparse
import os
import shlex
import shutil
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

MODULES = ("numpy", "scipy", "sklearn", "networkx", "matplotlib")


def require_modules():
    missing = []
    for name in MODULES:
        try:
            __import__(name)
        except ImportError:
            missing.append(name)
    if missing:
        sys.exit("quality.py: missing Python modules: %s (this interpreter: %s). Install Debian's "
                 "python3-sklearn, python3-scipy, python3-networkx and python3-matplotlib and run with "
                 "/usr/bin/python3." % (", ".join(missing), sys.executable))


require_modules()
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import numpy as np  # noqa: E402
from sklearn.metrics import average_precision_score, roc_auc_score  # noqa: E402

import baselines  # noqa: E402
import curves  # noqa: E402
import datasets  # noqa: E402
import lanthix  # noqa: E402
import report  # noqa: E402

DEFAULT_CONFIGS = [
    ("default", []),
    ("lbfgs", ["-method", "lbfgs"]),
    ("nbp100", ["-nbpiter", "100"]),
]
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def parse_config(text):
    name, sep, options = text.partition("=")
    if not sep or not name or any(c.isspace() for c in name):
        raise argparse.ArgumentTypeError("expected NAME=OPTIONS, got %r" % text)
    return name, shlex.split(options)


def parse_args(argv):
    p = argparse.ArgumentParser(description="Lanthix quality benchmark")
    p.add_argument("--program", default=os.path.join(REPO, "build", "lanthix"),
                   help="the built program (default: build/lanthix of this tree)")
    p.add_argument("--config", type=parse_config, action="append", default=[],
                   metavar="NAME=OPTIONS",
                   help="a configuration: a name and the program's extra options (repeatable; "
                        "a default of the same name is replaced)")
    p.add_argument("--no-defaults", action="store_true",
                   help="run only the --config configurations, not default, lbfgs, nbp100")
    p.add_argument("--datasets", help="comma-separated names (default: all)")
    p.add_argument("--digits", default="3,5,8,9",
                   help="digits, each one against the rest (default 3,5,8,9)")
    p.add_argument("--seeds", type=int, default=5, help="label splits per data set (default 5)")
    p.add_argument("--hidden", type=float, default=0.9, help="hidden fraction (default 0.9)")
    p.add_argument("--small-hidden", type=float, default=0.85,
                   help="hidden fraction of the graphs under 300 nodes: wine, iris, karate, "
                        "davis-women (default 0.85)")
    p.add_argument("--knn", type=int, default=10, help="neighbours of the kNN graphs (default 10)")
    p.add_argument("--out", default="quality-out", help="output directory (default quality-out)")
    p.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1),
                   help="program runs at a time (default min(8, cores))")
    p.add_argument("--timeout", type=float, default=600.0, help="seconds per program run")
    p.add_argument("--keep", action="store_true", help="keep the temporary run directories")
    args = p.parse_args(argv)
    if args.seeds < 1 or args.jobs < 1:
        p.error("--seeds and --jobs must be at least 1")
    return args


def configurations(args):
    configs = [] if args.no_defaults else list(DEFAULT_CONFIGS)
    for name, options in args.config:
        configs = [c for c in configs if c[0] != name] + [(name, options)]
    if not configs:
        sys.exit("quality.py: no configuration to run")
    return configs


def build_cases(args):
    """(seed, graph) pairs, data sets in table order, seeds 1..K."""
    digits = tuple(int(d) for d in args.digits.split(",") if d.strip())
    wanted = set(args.datasets.split(",")) if args.datasets else None
    cases = []
    for seed in range(1, args.seeds + 1):
        for graph in datasets.build(seed, args.knn, args.hidden, args.small_hidden, digits):
            if wanted is None or graph.name in wanted:
                cases.append((seed, graph))
    if wanted is not None:
        unknown = wanted - {g.name for _, g in cases}
        if unknown:
            sys.exit("quality.py: unknown data sets: %s" % ", ".join(sorted(unknown)))
    return cases


def metrics(graph, scores):
    hidden = ~graph.known
    y = graph.labels[hidden]
    s = np.asarray(scores, dtype=float)[hidden]
    if np.isnan(s).any():
        return None, None, "a hidden node without a score"
    if len(set(y)) < 2:
        return None, None, "the hidden nodes are of one class"
    return roc_auc_score(y, s), average_precision_score(y, s), None


def run_program(args, configs, cases, tmp):
    """Every (seed, graph, configuration) run, several at a time."""
    jobs = []
    for seed, graph in cases:
        train = os.path.join(tmp, "%s-s%d.txt" % (graph.name, seed))
        lanthix.write_training_file(graph, train)
        for name, options in configs:
            workdir = os.path.join(tmp, "%s-s%d-%s" % (graph.name, seed, name))
            jobs.append((seed, graph, name, options, train, workdir))

    def one(job):
        seed, graph, name, options, train, workdir = job
        return job, lanthix.run(args.program, options, train, workdir, graph.n, args.timeout)

    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        return list(pool.map(one, jobs))


def main(argv):
    args = parse_args(argv)
    args.program = os.path.abspath(args.program)
    if not os.access(args.program, os.X_OK):
        sys.exit("quality.py: %s is not an executable program; build it first (see README.md) "
                 "or give --program" % args.program)
    configs = configurations(args)
    cases = build_cases(args)
    os.makedirs(args.out, exist_ok=True)
    tmp = tempfile.mkdtemp(prefix="lanthix-quality-")
    results = report.Results([c[0] for c in configs] + [b[0] for b in baselines.METHODS])
    try:
        for seed, graph in cases:
            for name, _ in baselines.METHODS:
                scores, seconds, error = baselines.run(name, graph)
                auroc, aupr, error = metrics(graph, scores) if error is None else (None, None, error)
                results.add(graph.name, name, seed, auroc, aupr, seconds, error, None)
        curve_of = {}
        for (seed, graph, name, _, _, _), r in run_program(args, configs, cases, tmp):
            auroc, aupr, error = metrics(graph, r.scores) if r.error is None else (None, None, r.error)
            results.add(graph.name, name, seed, auroc, aupr, r.seconds, error, r.scores)
            if seed == 1:
                curve_of[(graph.name, name)] = r.curve
        table = report.table(results, configs) + "\n\n" + report.overview(results, configs)
        print(table)
        with open(os.path.join(args.out, "table.txt"), "w", encoding="utf-8") as f:
            f.write(table + "\n")
        report.write_runs(os.path.join(args.out, "runs.tsv"), results)
        curves.draw(os.path.join(args.out, "curves.png"), results.datasets,
                    [c[0] for c in configs], curve_of)
        print("\nwritten: %s, %s, %s" % tuple(os.path.join(args.out, f)
                                             for f in ("table.txt", "runs.tsv", "curves.png")))
    finally:
        if args.keep:
            print("runs kept in %s" % tmp)
        else:
            shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
