"""Helpers of the module's tests: graphs as arrays and as the program's text
files, both ways, and runs of the program. Only temp folders are written."""

import os
import subprocess

import numpy as np

TOP = os.environ.get("LANTHIX_SOURCE_DIR",
                     os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
BINARY = os.environ.get("LANTHIX_BINARY", os.path.join(TOP, "build", "lanthix"))
ACCOUNTS = os.path.join(TOP, "examples", "accounts")


def read_graphs(path):
    """The samples of a data file as arrays, one dict per sample: X (nodes x
    columns), edges, edge_types (None for an untyped edge), triangles, y (a
    known node's label name, None for a hidden one) and truth (a hidden
    node's name, None for a bare '?'); and the column names. The columns are
    the attributes in an order every node line keeps (the first seen first
    where lines leave it open), so that the arrays are the file's graph."""
    samples, block = [], []
    with open(path) as f:
        lines = [line.split() for line in f] + [[]]
    for tokens in lines:
        if tokens:
            block.append(tokens)
            continue
        if any(t[0][0] in "+?" for t in block):
            samples.append(_sample(block))
        block = []
    names = _column_order([row for s in samples for row in s["rows"]])
    column = {name: j for j, name in enumerate(names)}
    for sample in samples:
        X = np.zeros((len(sample["rows"]), len(names)))
        for i, row in enumerate(sample.pop("rows")):
            for name, value in row:
                X[i, column[name]] = value
        sample["X"] = X
    return samples, names


def _column_order(rows):
    """The attribute names in an order each row's names follow."""
    seen, after = {}, {}
    for row in rows:
        for k, (name, _) in enumerate(row):
            seen.setdefault(name, len(seen))
            after.setdefault(name, set())
            if k:
                after[row[k - 1][0]].add(name)
    before = {name: 0 for name in seen}
    for name in after:
        for later in after[name]:
            before[later] += 1
    order, ready = [], sorted((seen[n], n) for n in seen if before[n] == 0)
    while ready:
        _, name = ready.pop(0)
        order.append(name)
        for later in after[name]:
            before[later] -= 1
            if before[later] == 0:
                ready = sorted(ready + [(seen[later], later)])
    assert len(order) == len(seen), "the lines give their attributes in orders no column order keeps"
    return order


def _sample(block):
    rows, y, truth, edges, types, triangles = [], [], [], [], [], []
    for t in block:
        if t[0] == "#edge":
            edges.append((int(t[1]), int(t[2])))
            types.append(t[3] if len(t) > 3 else None)
        elif t[0] == "#triangle":
            triangles.append((int(t[1]), int(t[2]), int(t[3]), int(t[4]) if len(t) > 4 else 0))
        else:
            known = t[0][0] == "+"
            y.append(t[0][1:] if known else None)
            truth.append(None if known or t[0] == "?" else t[0][1:])
            rows.append([(name, float(value)) for name, value in (token.split(":") for token in t[1:])])
    return dict(rows=rows, y=np.array(y, dtype=object), truth=np.array(truth, dtype=object),
                edges=np.array(edges, dtype=np.int64).reshape(-1, 2), edge_types=np.array(types, dtype=object),
                triangles=np.array(triangles, dtype=np.int64).reshape(-1, 4))


def write_graphs(path, samples, names, untold=None):
    """A data file of samples (dicts as read_graphs gives, X dense): each
    nonzero entry an attribute in column order, its value in round-trip
    precision. A hidden node without truth is written "?UNTOLD" (a bare "?"
    when untold is None)."""
    with open(path, "w") as f:
        for k, s in enumerate(samples):
            if k:
                f.write("\n")
            for i in range(len(s["y"])):
                known = s["y"][i] is not None
                truth = s["truth"][i] if "truth" in s and s["truth"][i] is not None else untold
                head = "+%s" % s["y"][i] if known else "?%s" % ("" if truth is None else truth)
                cells = ["%s:%r" % (names[j], float(v)) for j, v in enumerate(s["X"][i]) if v != 0]
                f.write(" ".join([head] + cells) + "\n")
            types = s.get("edge_types")
            for e, (a, b) in enumerate(s["edges"]):
                typed = types is not None and types[e] is not None
                f.write("#edge %d %d%s\n" % (a, b, " %s" % types[e] if typed else ""))
            for a, b, c, kind in s.get("triangles", np.zeros((0, 4), dtype=np.int64)):
                f.write("#triangle %d %d %d %d\n" % (a, b, c, kind))


def fit_arguments(samples):
    """fit()'s arguments of samples: lists of X, edges, y (names, -1 for
    hidden), and the keywords edge_types, triangles, hidden_truth."""
    y = [np.array([-1 if v is None else v for v in s["y"]], dtype=object) for s in samples]
    return ([s["X"] for s in samples], [s["edges"] for s in samples], y,
            dict(edge_types=[s["edge_types"] for s in samples], triangles=[s["triangles"] for s in samples],
                 hidden_truth=[s["truth"] for s in samples]))


def run(args, cwd):
    """Runs the program in cwd; its standard output, or an assertion error
    with its standard error."""
    done = subprocess.run([BINARY] + args, cwd=cwd, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout


def read_table(path):
    """The label names and the belief columns of a results table, as floats
    read at full precision, node after node."""
    with open(path) as f:
        header = f.readline().rstrip("\n").split("\t")
        rows = [line.rstrip("\n").split("\t") for line in f]
    labels = header[5:]
    return labels, np.array([[float(x) for x in row[5:]] for row in rows]).reshape(-1, len(labels))


def random_graphs(seed, count=3, columns=6, labels=("a", "b", "c"), edge_names=("e0", "e1")):
    """count small random graphs: sparse attributes, some hidden nodes (of
    told truth or not), typed and untyped edges, triangles of every kind."""
    rng = np.random.default_rng(seed)
    samples = []
    for _ in range(count):
        n = int(rng.integers(6, 14))
        X = rng.random((n, columns)) * (rng.random((n, columns)) < 0.5)
        names = rng.choice(labels, n)
        hidden = rng.random(n) < 0.4
        hidden[0] = False
        y = np.array([None if h else v for h, v in zip(hidden, names)], dtype=object)
        truth = np.array([v if h and rng.random() < 0.7 else None for h, v in zip(hidden, names)], dtype=object)
        m = int(rng.integers(n, 2 * n))
        edges = rng.integers(0, n, (m, 2))
        types = np.array([None if rng.random() < 0.2 else str(rng.choice(edge_names)) for _ in range(m)],
                         dtype=object)
        triangles = np.column_stack([rng.integers(0, n, (3, 3)), rng.integers(0, 3, 3)])
        samples.append(dict(X=X, y=y, truth=truth, edges=edges, edge_types=types, triangles=triangles))
    return samples
