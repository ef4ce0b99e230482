#!/usr/bin/python3
"""Times the Python module's fit() against lanthix -est on the same graphs
and options, runs alternating, and checks that both write the same model
file.

    /usr/bin/python3 bench/module_timing.py --build build-rel --samples 20000 --runs 3 [--set n_threads=4 ...]

The workload is generate.py's batch (see README.md). It is read into arrays
once, and the training file both sides use is the one written from those
arrays (each node's attributes in column order), so that both train the
same graph. -est runs as a whole process, reading its file included; fit()
in a fresh interpreter, from the arrays in memory (one CSR matrix per graph)
to the trained model, their conversion included. Needs numpy and scipy.
"""

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# Run by /usr/bin/python3 -c: PACKAGE ARRAYS MODEL [KEYWORD=VALUE ...];
# prints the seconds fit() took, on the clock and of processor time.
FIT = r"""
import sys, time
import numpy as np, scipy.sparse as sp
sys.path.insert(0, sys.argv[1])
import lanthix
# Each array read once: an npz file reads an array afresh at each access.
d = dict(np.load(sys.argv[2], allow_pickle=True))
nodes, edges, tris, p = d["node_start"], d["edge_start"], d["tri_start"], d["indptr"]
shape = lambda a, b: (b - a, int(d["columns"]))
X = [sp.csr_matrix((d["values"][p[a]:p[b]], d["cols"][p[a]:p[b]], p[a:b + 1] - p[a]), shape=shape(a, b))
     for a, b in zip(nodes[:-1], nodes[1:])]
cut = lambda array, at: [array[a:b] for a, b in zip(at[:-1], at[1:])]
keywords = dict(a.split("=", 1) for a in sys.argv[4:])
start, cpu = time.monotonic(), time.process_time()
model = lanthix.GraphCRF(**keywords).fit(X, cut(d["pairs"], edges), cut(d["y"], nodes),
                                         edge_types=cut(d["types"], edges), triangles=cut(d["triangles"], tris),
                                         hidden_truth=cut(d["truth"], nodes), feature_names=list(d["names"]))
took, cpu = time.monotonic() - start, time.process_time() - cpu
model.save(sys.argv[3])
print(took, cpu)
"""


def parse(path):
    """The data file as flat arrays, graphs cut by offsets; attributes in column order."""
    import numpy as np

    names = {}
    node_start, edge_start, tri_start = [0], [0], [0]
    indptr, values, cols, y, truth, pairs, types, triangles = [0], [], [], [], [], [], [], []

    def close():
        if len(y) > node_start[-1]:
            node_start.append(len(y))
            edge_start.append(len(types))
            tri_start.append(len(triangles))

    with open(path) as f:
        for line in f:
            t = line.split()
            if not t:
                close()
            elif t[0] == "#edge":
                pairs.append((int(t[1]), int(t[2])))
                types.append(t[3] if len(t) > 3 else None)
            elif t[0] == "#triangle":
                triangles.append((int(t[1]), int(t[2]), int(t[3]), int(t[4]) if len(t) > 4 else 0))
            else:
                y.append(t[0][1:] if t[0][0] == "+" else -1)
                truth.append(t[0][1:] if t[0][0] == "?" and len(t[0]) > 1 else -1)
                cells = sorted((names.setdefault(n, len(names)), float(v)) for n, v in (c.split(":") for c in t[1:]))
                cols.extend(j for j, _ in cells)
                values.extend(v for _, v in cells)
                indptr.append(len(values))
    close()
    return dict(node_start=np.array(node_start), edge_start=np.array(edge_start), tri_start=np.array(tri_start),
                indptr=np.array(indptr), values=np.array(values), cols=np.array(cols, dtype=np.int32),
                y=np.array(y, dtype=object), truth=np.array(truth, dtype=object),
                pairs=np.array(pairs, dtype=np.int64).reshape(-1, 2), types=np.array(types, dtype=object),
                triangles=np.array(triangles, dtype=np.int64).reshape(-1, 4),
                names=np.array(sorted(names, key=names.get)), columns=len(names))


def write_canonical(d, path):
    """The training file of the arrays."""
    with open(path, "w") as f:
        for g in range(len(d["node_start"]) - 1):
            if g:
                f.write("\n")
            for i in range(d["node_start"][g], d["node_start"][g + 1]):
                label, truth = d["y"][i], d["truth"][i]
                head = "+%s" % label if label != -1 else "?%s" % ("" if truth == -1 else truth)
                cells = ["%s:%r" % (d["names"][d["cols"][k]], float(d["values"][k]))
                         for k in range(d["indptr"][i], d["indptr"][i + 1])]
                f.write(" ".join([head] + cells) + "\n")
            for e in range(d["edge_start"][g], d["edge_start"][g + 1]):
                kind = "" if d["types"][e] is None else " " + d["types"][e]
                f.write("#edge %d %d%s\n" % (d["pairs"][e][0], d["pairs"][e][1], kind))
            for k in range(d["tri_start"][g], d["tri_start"][g + 1]):
                f.write("#triangle %d %d %d %d\n" % tuple(d["triangles"][k]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build-rel", help="a Release build with the module (default build-rel)")
    parser.add_argument("--samples", type=int, default=20000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--set", action="append", default=[], metavar="KEYWORD=VALUE",
                        help="an option for both, by the module's keyword (n_threads=4 is -nthreads 4)")
    parser.add_argument("--data-dir", help="keep the workload and its arrays here between runs")
    args = parser.parse_args()
    binary = os.path.abspath(os.path.join(args.build, "lanthix"))
    package = os.path.abspath(os.path.join(args.build, "python"))
    work = tempfile.mkdtemp(prefix="lanthix-module-timing-")
    data_dir = os.path.abspath(args.data_dir or work)
    os.makedirs(data_dir, exist_ok=True)
    batch = os.path.join(data_dir, "batch-%d.txt" % args.samples)
    arrays = os.path.join(data_dir, "batch-%d.npz" % args.samples)
    canonical = os.path.join(data_dir, "batch-%d-columns.txt" % args.samples)
    if not os.path.exists(batch):
        subprocess.run([sys.executable, os.path.join(HERE, "generate.py"), "batch", "--samples", str(args.samples),
                        "-o", batch], check=True)
    if not os.path.exists(arrays) or not os.path.exists(canonical):
        import numpy as np

        data = parse(batch)
        write_canonical(data, canonical)
        np.savez(arrays, **data)
    cli = [a for k, v in (s.split("=", 1) for s in args.set) for a in ("-" + k.replace("_", ""), v)]
    times = {"lanthix -est": [], "fit()": []}
    cpu = {"lanthix -est": [], "fit()": []}
    same = []
    for run in range(args.runs):
        sides = ["lanthix -est", "fit()"] if run % 2 == 0 else ["fit()", "lanthix -est"]
        for side in sides:
            cwd = os.path.join(work, "run-%d-%s" % (run, "est" if side == "lanthix -est" else "fit"))
            os.makedirs(cwd)
            if side == "lanthix -est":
                start, used = time.monotonic(), resource.getrusage(resource.RUSAGE_CHILDREN)
                subprocess.run([binary, "-est", "-trainfile", canonical, "-modelfile", "m.lxm"] + cli, cwd=cwd,
                               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                times[side].append(time.monotonic() - start)
                now = resource.getrusage(resource.RUSAGE_CHILDREN)
                cpu[side].append(now.ru_utime + now.ru_stime - used.ru_utime - used.ru_stime)
            else:
                done = subprocess.run(["/usr/bin/python3", "-c", FIT, package, arrays, "m.lxm"] + args.set, cwd=cwd,
                                      check=True, capture_output=True, text=True)
                took, used = done.stdout.split()[-2:]
                times[side].append(float(took))
                cpu[side].append(float(used))
        with open(os.path.join(work, "run-%d-est" % run, "m.lxm"), "rb") as a, \
                open(os.path.join(work, "run-%d-fit" % run, "m.lxm"), "rb") as b:
            same.append(a.read() == b.read())
    print("workload batch:%d, options: %s" % (args.samples, " ".join(cli) or "(the defaults)"))
    for name, figures in (("seconds", times), ("processor seconds", cpu)):
        print(" %s:" % name)
        for side, values in figures.items():
            print("  %-13s %s   median %.2f" % (side, "  ".join("%.2f" % v for v in values), statistics.median(values)))
        ratio = statistics.median(figures["fit()"]) / statistics.median(figures["lanthix -est"])
        print("  fit() / -est  %.3f" % ratio)
    print(" the same model file: %s" % ("yes" if all(same) else "NO"))
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
