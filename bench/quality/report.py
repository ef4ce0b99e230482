"""Collects the benchmark's figures and formats them: one table of data set
by method (means over the seeds), notes on failed runs, and a TSV with one
line per run."""

import math


class Results:
    def __init__(self, methods):
        self.methods = list(methods)
        self.datasets = []
        self.rows = []  # (dataset, method, seed, auroc, aupr, seconds, error)
        self.scores = {}  # (dataset, method, seed) -> program scores

    def add(self, dataset, method, seed, auroc, aupr, seconds, error, scores):
        if dataset not in self.datasets:
            self.datasets.append(dataset)
        self.rows.append((dataset, method, seed, auroc, aupr, seconds, error))
        if scores is not None:
            self.scores[(dataset, method, seed)] = list(scores)

    def of(self, dataset, method):
        return [r for r in self.rows if r[0] == dataset and r[1] == method]


def mean(values):
    return sum(values) / len(values) if values else math.nan


def sd(values):
    if len(values) < 2:
        return math.nan
    m = mean(values)
    return math.sqrt(sum((v - m) ** 2 for v in values) / (len(values) - 1))


def summary(results, dataset, method):
    """Mean AUROC, its standard deviation over seeds, mean AUPR, mean
    seconds, and the errors of failed runs."""
    rows = results.of(dataset, method)
    ok = [r for r in rows if r[6] is None]
    errors = ["seed %d: %s" % (r[2], r[6]) for r in rows if r[6] is not None]
    return (mean([r[3] for r in ok]), sd([r[3] for r in ok]), mean([r[4] for r in ok]),
            mean([r[5] for r in rows]), errors)


def fmt(value, digits=4):
    return "n/a" if value is None or math.isnan(value) else "%.*f" % (digits, value)


def unchanged_configs(results, configs):
    """Configurations with options whose every run scored exactly as the default's
    run on the same split: the program may have skipped the options (it
    passes over arguments it does not know)."""
    if "default" not in [c[0] for c in configs]:
        return []
    names = []
    for name, options in configs:
        if name == "default" or not options:
            continue
        keys = [k for k in results.scores if k[1] == name]
        if keys and all(results.scores.get((k[0], "default", k[2])) == results.scores[k] for k in keys):
            names.append(name)
    return names


def table(results, configs):
    program = [c[0] for c in configs]
    head = "%-16s %-14s %7s %7s %7s %8s %9s" % ("data set", "method", "AUROC", "sd", "AUPR",
                                                 "seconds", "vs best")
    lines = [head, "-" * len(head)]
    failures = []
    for dataset in results.datasets:
        best = max((summary(results, dataset, m)[0] for m in results.methods
                    if m not in program), key=lambda v: -1.0 if math.isnan(v) else v, default=math.nan)
        for method in results.methods:
            auroc, spread, aupr, seconds, errors = summary(results, dataset, method)
            versus = "%+9.4f" % (auroc - best) if method in program and not math.isnan(auroc) else ""
            mark = "failed" if errors else ""
            lines.append(("%-16s %-14s %7s %7s %7s %8s %9s %s" % (
                dataset, method, fmt(auroc), fmt(spread), fmt(aupr), fmt(seconds, 2), versus,
                mark)).rstrip())
            failures += [(method, "%s %s" % (dataset, e)) for e in errors]
        lines.append("")
    lines.append("AUROC, AUPR: positive class over the hidden nodes, mean over the seeds; sd: of the "
                 "AUROC; seconds: mean wall time of a run; vs best: AUROC minus the best baseline's.")
    for name, options in configs:
        lines.append("  %-14s %s" % (name, " ".join(options) if options else "(no options)"))
    for name in unchanged_configs(results, configs):
        lines.append("note: %s scored exactly as the default on every run: were its options taken?" % name)
    for method in results.methods:
        failed = [text for m, text in failures if m == method]
        if failed:
            runs = len([r for r in results.rows if r[1] == method])
            lines.append("failed: %s, %d of %d runs; first: %s" % (method, len(failed), runs, failed[0]))
    return "\n".join(lines)


def write_runs(path, results):
    with open(path, "w") as f:
        f.write("dataset\tmethod\tseed\tauroc\taupr\tseconds\terror\n")
        for dataset, method, seed, auroc, aupr, seconds, error in results.rows:
            f.write("%s\t%s\t%d\t%s\t%s\t%.3f\t%s\n" % (
                dataset, method, seed, fmt(auroc, 6), fmt(aupr, 6), seconds, error or ""))
