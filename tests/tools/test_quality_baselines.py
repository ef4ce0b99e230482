#!/usr/bin/env python3
"""Tests of the quality benchmark's baselines and made-up graphs
(bench/quality) on tiny graphs. They need numpy, scipy, scikit-learn and
networkx; without them the script exits 77, which CTest reports as skipped."""

import os
import sys
import unittest

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TOP, "bench", "quality"))

try:
    import numpy as np
    import baselines
    import datasets
    import report
except ImportError as e:
    print("skipped: %s (this interpreter: %s)" % (e, sys.executable))
    sys.exit(77)

GRAPH_METHODS = ("ls-graph", "lprop", "sgc", "appnp", "c&s")


def tiny_graph(edges, n, known, labels, features=None):
    """A benchmark graph; by default each node's attributes are a bias and
    an indicator of the node itself, which tell the classes nothing."""
    if features is None:
        features = np.hstack([np.ones((n, 1)), np.eye(n)])
    names = ["f%d" % c for c in range(features.shape[1])]
    mask = np.zeros(n, dtype=bool)
    mask[list(known)] = True
    return datasets.Graph("tiny", sorted(edges), features, names, np.array(labels), mask)


def two_cliques():
    """Nodes 0-5 (positive) and 6-11 (negative), each a clique, joined by the
    one edge 5-6; 0, 1, 10 and 11 are known."""
    edges = {(i, j) for block in (range(6), range(6, 12)) for i in block for j in block if i < j}
    edges.add((5, 6))
    return tiny_graph(edges, 12, (0, 1, 10, 11), [1] * 6 + [0] * 6)


class Propagation(unittest.TestCase):
    def test_label_propagation_is_the_harmonic_interpolation_of_a_path(self):
        # 0 - 1 - 2 - 3 - 4 with the ends known: the hidden nodes take the
        # mean of their neighbours, a straight line from 1 down to 0.
        g = tiny_graph({(0, 1), (1, 2), (2, 3), (3, 4)}, 5, (0, 4), [1, 1, 0, 0, 0])
        scores, _, error = baselines.run("lprop", g)
        self.assertIsNone(error)
        np.testing.assert_allclose(scores, [1.0, 0.75, 0.5, 0.25, 0.0], atol=1e-5)

    def test_graph_methods_rank_the_clique_of_the_known_positives_first(self):
        g = two_cliques()
        hidden = ~g.known
        for name in GRAPH_METHODS:
            with self.subTest(method=name):
                scores, _, error = baselines.run(name, g)
                self.assertIsNone(error)
                positive = scores[hidden & (g.labels == 1)]
                negative = scores[hidden & (g.labels == 0)]
                self.assertGreater(positive.min(), negative.max(), scores)

    def test_a_node_without_edges_keeps_the_known_class_frequencies(self):
        # Node 5 is alone; three of the four known nodes are positive.
        g = tiny_graph({(0, 1), (1, 2), (3, 4)}, 6, (0, 2, 3, 4), [1, 1, 1, 0, 1, 0])
        scores, _, _ = baselines.run("lprop", g)
        self.assertAlmostEqual(scores[5], 0.75)
        self.assertAlmostEqual(scores[1], 1.0)


class NoPeeking(unittest.TestCase):
    def test_no_baseline_reads_a_hidden_label(self):
        rng = np.random.RandomState(3)
        n = 40
        edges = {(min(i, j), max(i, j)) for i, j in rng.randint(0, n, size=(120, 2)) if i != j}
        labels = rng.randint(0, 2, size=n)
        known = [int(i) for i in np.flatnonzero(labels == 0)[:4]] + \
                [int(i) for i in np.flatnonzero(labels == 1)[:4]]
        features = np.hstack([np.ones((n, 1)), rng.normal(size=(n, 3))])
        g = tiny_graph(edges, n, known, labels, features)
        flipped = tiny_graph(edges, n, known, np.where(g.known, labels, 1 - labels), features)
        for name, _ in baselines.METHODS:
            with self.subTest(method=name):
                scores, _, error = baselines.run(name, g)
                self.assertIsNone(error)
                again, _, _ = baselines.run(name, flipped)
                np.testing.assert_array_equal(scores, again)


class MadeUpGraphs(unittest.TestCase):
    @staticmethod
    def cross_fraction(g):
        e = np.array(g.edges)
        return float(np.mean(g.labels[e[:, 0]] != g.labels[e[:, 1]]))

    def test_opposites_join_mostly_different_labels(self):
        g = datasets.opposites_graph(0.9, 1)
        self.assertGreater(self.cross_fraction(g), 0.75)
        self.assertEqual(int(g.labels.sum()), g.n // 2)

    def test_misleading_edges_are_as_mixed_as_chance(self):
        g = datasets.misleading_graph(0.9, 1)
        p = g.labels.mean()
        self.assertAlmostEqual(self.cross_fraction(g), 2 * p * (1 - p), delta=0.05)

    def test_only_the_known_mask_follows_the_split_seed(self):
        for build in (datasets.opposites_graph, datasets.misleading_graph):
            with self.subTest(graph=build.__name__):
                first, second = build(0.9, 1), build(0.9, 2)
                self.assertEqual(first.edges, second.edges)
                np.testing.assert_array_equal(first.features, second.features)
                np.testing.assert_array_equal(first.labels, second.labels)
                self.assertFalse(np.array_equal(first.known, second.known))
                np.testing.assert_array_equal(first.known, build(0.9, 1).known)


class Table(unittest.TestCase):
    def test_the_best_baseline_is_the_one_of_the_highest_mean(self):
        r = report.Results(["default", "a", "b"])
        # b's best seed is below a's, but its mean is higher; b's failed
        # seed counts in no mean.
        for seed, (program, a, b) in enumerate([(0.9, 0.95, 0.9), (0.7, 0.55, 0.85)], 1):
            r.add("d", "default", seed, program, program, 1.0, None, None)
            r.add("d", "a", seed, a, a, 0.0, None, None)
            r.add("d", "b", seed, b, b, 0.0, None, None)
        r.add("d", "b", 3, None, None, 0.0, "failed", None)
        configs = [("default", [])]
        self.assertEqual(report.best_baseline(r, "d", ["default"]), ("b", 0.875))
        rows = report.overview(r, configs).splitlines()
        self.assertEqual(rows[2].split(), ["d", "0.8000", "±", "0.1414", "b", "0.8750", "±",
                                           "0.0354"])
        self.assertIn("-0.0750", [line for line in report.table(r, configs).splitlines()
                                  if line.startswith("d ") and " default " in line][0])


if __name__ == "__main__":
    unittest.main()
