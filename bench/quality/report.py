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
    """Mean AUROC and its standard deviation over the seeds, the same of the
    AUPR, mean seconds, and the errors of failed runs."""
    rows = results.of(dataset, method)
    ok = [r for r in rows if r[6] is None]
    errors = ["seed %d: %s" % (r[2], r[6]) for r in rows if r[6] is not None]
    auroc = [r[3] for r in ok]
    aupr = [r[4] for r in ok]
    return (mean(auroc), sd(auroc), mean(aupr), sd(aupr), mean([r[5] for r in rows]), errors)


def best_baseline(results, dataset, program):
    """The baseline of the highest mean AUROC on the data set, and that mean
    (None and nan when every baseline failed)."""
    means = [(summary(results, dataset, m)[0], m) for m in results.methods if m not in program]
    means = [(v, m) for v, m in means if not math.isnan(v)]
    if not means:
        return None, math.nan
    value, method = max(means, key=lambda vm: vm[0])
    return method, value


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


def spread(value, deviation):
    """mean ± sd, the deviation left out where there is one seed."""
    if value is None or math.isnan(value):
        return "n/a"
    if math.isnan(deviation):
        return fmt(value)
    return "%s ± %s" % (fmt(value), fmt(deviation))


def table(results, configs):
    program = [c[0] for c in configs]
    head = "%-16s %-14s %-17s %-17s %8s %9s" % ("data set", "method", "AUROC", "AUPR",
                                                 "seconds", "vs best")
    lines = [head, "-" * len(head)]
    failures = []
    for dataset in results.datasets:
        best_method, best = best_baseline(results, dataset, program)
        for method in results.methods:
            auroc, auroc_sd, aupr, aupr_sd, seconds, errors = summary(results, dataset, method)
            if method in program:
                versus = "" if math.isnan(auroc) or math.isnan(best) else "%+9.4f" % (auroc - best)
            else:
                versus = "%9s" % "best" if method == best_method else ""
            mark = "failed" if errors else ""
            lines.append(("%-16s %-14s %-17s %-17s %8s %9s %s" % (
                dataset, method, spread(auroc, auroc_sd), spread(aupr, aupr_sd), fmt(seconds, 2),
                versus, mark)).rstrip())
            failures += [(method, "%s %s" % (dataset, e)) for e in errors]
        lines.append("")
    lines.append("AUROC, AUPR: positive class over the hidden nodes, mean ± standard deviation over "
                 "the seeds; seconds: mean wall time of a run; vs best: AUROC minus that of the "
                 "best baseline (the one of the highest mean AUROC, marked best).")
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


def overview(results, configs):
    """One line per data set: the AUROC of every configuration and of the
    best baseline, mean ± sd over the seeds."""
    program = [c[0] for c in configs]
    head = "%-16s" % "data set" + "".join(" %-17s" % name[:17] for name in program) + \
        " %-14s %-17s" % ("best baseline", "its AUROC")
    lines = [head.rstrip(), "-" * len(head.rstrip())]
    for dataset in results.datasets:
        cells = [spread(*summary(results, dataset, name)[:2]) for name in program]
        best_method, _ = best_baseline(results, dataset, program)
        best_cell = spread(*summary(results, dataset, best_method)[:2]) if best_method else "n/a"
        lines.append(("%-16s" % dataset + "".join(" %-17s" % c for c in cells) +
                      " %-14s %-17s" % (best_method or "n/a", best_cell)).rstrip())
    lines.append("AUROC over the hidden nodes, mean ± standard deviation over the seeds.")
    return "\n".join(lines)


def write_runs(path, results):
    with open(path, "w") as f:
        f.write("dataset\tmethod\tseed\tauroc\taupr\tseconds\terror\n")
        for dataset, method, seed, auroc, aupr, seconds, error in results.rows:
            f.write("%s\t%s\t%d\t%s\t%s\t%.3f\t%s\n" % (
                dataset, method, seed, fmt(auroc, 6), fmt(aupr, 6), seconds, error or ""))
