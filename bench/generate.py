#!/usr/bin/env python3
"""Writes the benchmark workloads as training files, deterministically.

    generate.py social    [--nodes N]   [--max-degree D] [--seed S] [-o FILE]
    generate.py batch     [--samples S] [--seed S] [-o FILE]
    generate.py sixlabels [--nodes N] [--triangles T] [--seed S] [-o FILE]

The same arguments give the same bytes on every machine: only
random.Random.random() is drawn from (its stream is fixed across Python
versions) and every choice is made from it by truncation.

Labels are named 0, 1, ... and the first sample holds every label, so label
name k gets id k. Labels follow the neighbours (new nodes copy a neighbour's
label part of the time) and the attributes (each label owns a block of the
vocabulary and draws from it more often, with higher values), so training has
something to learn. 30% of the nodes are known (+), the rest hidden (?);
hidden nodes carry their true label.
"""

import argparse
import array
import sys
from random import Random

KNOWN_SHARE = 0.3
# Attribute values in (0, 1], three decimals; never 0.
VALUES = ["%.3f" % ((i + 1) / 1000) for i in range(1000)]


class Writer:
    """Buffers lines and writes them in large pieces."""

    def __init__(self, out):
        self.out = out
        self.lines = []

    def add(self, line):
        self.lines.append(line)
        if len(self.lines) >= 20000:
            self.flush()

    def flush(self):
        if self.lines:
            self.out.write("\n".join(self.lines))
            self.out.write("\n")
            self.lines = []


def node_line(draw, label, num_labels, names, per_node):
    """One node line. Half of the attributes come from the label's block of
    the vocabulary, with values in the upper half; the rest are uniform."""
    vocab = len(names)
    block = vocab // num_labels
    base = label * block
    kind = "+" if draw() < KNOWN_SHARE else "?"
    tokens = [kind + str(label)]
    for _ in range(per_node):
        if draw() < 0.5:
            name = names[base + int(draw() * block)]
            value = VALUES[500 + int(draw() * 500)]
        else:
            name = names[int(draw() * vocab)]
            value = VALUES[int(draw() * 1000)]
        tokens.append(name + ":" + value)
    return " ".join(tokens)


def draw_label(draw, weights):
    x = draw() * sum(weights)
    for label, weight in enumerate(weights):
        x -= weight
        if x < 0:
            return label
    return len(weights) - 1


def social(out, nodes, seed, max_degree=None):
    """One sample grown by preferential attachment, 5 edges per new node.

    A target is drawn with probability proportional to 2 x in-degree + 5
    (the endpoint pool holds each target twice and each new node once), which
    makes the tail heavier than the classic model's: degree exponent about
    2.5, a few hubs with tens of thousands of neighbours at 1M nodes.

    With max_degree, no node gets more neighbours than that: a drawn target
    already at the cap is drawn again, and a new node takes fewer edges when
    fewer open targets exist."""
    rng = Random(seed)
    draw = rng.random
    m = 5
    names = ["a%d" % i for i in range(500)]
    prior = [0.7, 0.3]
    pool = array.array("i")
    edges = array.array("i")
    labels = array.array("b", bytes(nodes))
    cap = DegreeCap(max_degree, nodes) if max_degree is not None else None
    for v in range(nodes):
        if v < len(prior):
            labels[v] = v
        chosen = []
        want = min(m, v) if cap is None else cap.wanted(m, v, pool)
        while len(chosen) < want:
            t = pool[int(draw() * len(pool))] if pool else 0
            if t not in chosen and (cap is None or cap.open(t)):
                chosen.append(t)
        if v >= len(prior):
            labels[v] = labels[chosen[0]] if chosen and draw() < 0.7 else draw_label(draw, prior)
        for t in chosen:
            edges.append(v)
            edges.append(t)
            pool.append(t)
            pool.append(t)
            pool.append(v)
        if cap is not None:
            pool = cap.joined(v, chosen, pool)
    w = Writer(out)
    for v in range(nodes):
        w.add(node_line(draw, labels[v], 2, names, 8))
    for k in range(0, len(edges), 2):
        w.add("#edge %d %d" % (edges[k], edges[k + 1]))
    w.flush()


class DegreeCap:
    """Degree bookkeeping for a capped social graph. Nodes at the cap keep
    their entries in the endpoint pool (so the draws of open nodes stay in
    proportion); once those dead entries make up most of the pool, the pool
    is rebuilt without them so that redraws stay rare."""

    def __init__(self, limit, nodes):
        self.limit = limit
        self.degree = array.array("i", [0]) * nodes
        self.entries = array.array("i", [0]) * nodes  # pool entries per node
        self.open_count = 0  # nodes with an edge and room for more
        self.dead = 0        # pool entries of nodes at the cap

    def open(self, t):
        return self.degree[t] < self.limit

    def wanted(self, m, v, pool):
        """Edges node v can take: never more than the open targets, so the
        draw loop ends. With an empty pool the only target is node 0."""
        if pool:
            available = self.open_count
        else:
            available = 1 if v and self.open(0) else 0
        return min(m, v, self.limit, available)

    def joined(self, v, chosen, pool):
        """Counts v's edges to chosen; returns the pool, rebuilt when needed."""
        for t in chosen:
            self.entries[t] += 2
            self.entries[v] += 1
            self.grow(t)
            self.grow(v)
        if self.dead * 2 > len(pool):
            pool = array.array("i", (t for t in pool if self.open(t)))
            self.dead = 0
        return pool

    def grow(self, t):
        self.degree[t] += 1
        if self.degree[t] == 1:
            self.open_count += 1
        if self.degree[t] == self.limit:
            self.open_count -= 1
            self.dead += self.entries[t]


def homophilous_partner(draw, u, labels, by_label, same_share):
    """A node other than u, of u's label with probability same_share."""
    group = by_label[labels[u]]
    if draw() < same_share and len(group) > 1:
        return group[int(draw() * len(group))]
    return int(draw() * len(labels))


def batch_sample(draw, w, first, names):
    n = 10 + int(draw() * 31)
    labels = []
    parent = [0] * n
    for v in range(n):
        if first and v < 3:
            labels.append(v)
            continue
        parent[v] = int(draw() * v) if v else 0
        labels.append(labels[parent[v]] if v and draw() < 0.6 else int(draw() * 3))
    by_label = [[v for v in range(n) if labels[v] == y] for y in range(3)]
    # A random tree, then as many extra edges again: about two per node.
    pairs = [(parent[v], v) for v in range(1, n)]
    seen = set(pairs)
    target = 2 * n
    tries = 0
    while len(pairs) < target and tries < 20 * n:
        tries += 1
        u = int(draw() * n)
        v = homophilous_partner(draw, u, labels, by_label, 0.6)
        key = (min(u, v), max(u, v))
        if u != v and key not in seen:
            seen.add(key)
            pairs.append(key)
    neighbours = [[] for _ in range(n)]
    for u, v in pairs:
        neighbours[u].append(v)
        neighbours[v].append(u)
    for v in range(n):
        w.add(node_line(draw, labels[v], 3, names, 5))
    for u, v in pairs:
        # Edges inside a label are mostly of type e0, the others spread evenly.
        if labels[u] == labels[v] and draw() < 0.7:
            kind = 0
        else:
            kind = int(draw() * 3)
        w.add("#edge %d %d e%d" % (u, v, kind))
    for _ in range(2 + int(draw() * 5)):
        u, v = pairs[int(draw() * len(pairs))]
        third = [x for x in neighbours[u] if x != v]
        x = third[int(draw() * len(third))] if third else (v + 1 + int(draw() * (n - 2))) % n
        if x == u:
            x = (x + 1) % n
        w.add("#triangle %d %d %d %d" % (u, v, x, int(draw() * 3)))


def batch(out, samples, seed):
    """Many small loopy samples: 10 to 40 nodes, about two edges per node in
    three types, 2 to 6 triangles of kinds 0 to 2, 3 labels, 5 attributes."""
    rng = Random(seed)
    draw = rng.random
    names = ["a%d" % i for i in range(500)]
    w = Writer(out)
    for s in range(samples):
        if s:
            w.add("")
        batch_sample(draw, w, s == 0, names)
    w.flush()


def sixlabels(out, nodes, triangles, seed):
    """One sample, 6 labels, average degree 6, triangles of kind 1."""
    rng = Random(seed)
    draw = rng.random
    prior = [0.3, 0.2, 0.15, 0.15, 0.1, 0.1]
    names = ["a%d" % i for i in range(500)]
    labels = [v if v < 6 else draw_label(draw, prior) for v in range(nodes)]
    by_label = [[] for _ in range(6)]
    for v in range(nodes):
        by_label[labels[v]].append(v)
    pairs = []
    seen = set()
    neighbours = [[] for _ in range(nodes)]
    tries = 0
    while len(pairs) < 3 * nodes and tries < 30 * nodes and nodes > 1:
        tries += 1
        u = int(draw() * nodes)
        v = homophilous_partner(draw, u, labels, by_label, 0.7)
        key = (min(u, v), max(u, v))
        if u != v and key not in seen:
            seen.add(key)
            pairs.append(key)
            neighbours[u].append(v)
            neighbours[v].append(u)
    w = Writer(out)
    for v in range(nodes):
        w.add(node_line(draw, labels[v], 6, names, 5))
    for u, v in pairs:
        w.add("#edge %d %d" % (u, v))
    for _ in range(triangles if pairs and nodes > 2 else 0):
        u, v = pairs[int(draw() * len(pairs))]
        third = [x for x in neighbours[u] if x != v]
        x = third[int(draw() * len(third))] if third else (v + 1 + int(draw() * (nodes - 2))) % nodes
        if x == u:
            x = (x + 1) % nodes
        w.add("#triangle %d %d %d 1" % (u, v, x))
    w.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = parser.add_subparsers(dest="workload", required=True)
    p = sub.add_parser("social")
    p.add_argument("--nodes", type=int, default=100000)
    p.add_argument("--max-degree", type=int, default=None,
                   help="no node gets more neighbours than this (default: no cap)")
    p = sub.add_parser("batch")
    p.add_argument("--samples", type=int, default=20000)
    p = sub.add_parser("sixlabels")
    p.add_argument("--nodes", type=int, default=20000)
    p.add_argument("--triangles", type=int, default=10000)
    for p in sub.choices.values():
        p.add_argument("--seed", type=int, default=1)
        p.add_argument("-o", "--output", default="-", help="file to write (default: standard output)")
    args = parser.parse_args()
    for size in ("nodes", "samples", "triangles", "max_degree"):
        value = getattr(args, size, None)
        if value is not None and value < 0:
            parser.error("--%s must not be negative" % size.replace("_", "-"))

    out = sys.stdout if args.output == "-" else open(args.output, "w", buffering=1 << 20)
    try:
        if args.workload == "social":
            social(out, args.nodes, args.seed, args.max_degree)
        elif args.workload == "batch":
            batch(out, args.samples, args.seed)
        else:
            sixlabels(out, args.nodes, args.triangles, args.seed)
    finally:
        if out is not sys.stdout:
            out.close()


if __name__ == "__main__":
    main()
