"""The scikit-learn baselines, fitted on the known nodes and scored on the
hidden ones: label spreading on the benchmark's own graph, label spreading
on the features (an RBF kernel), and logistic regression on the attributes
Lanthix sees."""

import time
import warnings

import numpy as np
from sklearn.exceptions import ConvergenceWarning
from sklearn.linear_model import LogisticRegression
from sklearn.semi_supervised import LabelSpreading


def spreading_scores(model, x, graph):
    y = np.where(graph.known, graph.labels, -1)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ConvergenceWarning)
        model.fit(x, y)
    distribution = model.label_distributions_
    column = list(model.classes_).index(1)
    return distribution[:, column]


def ls_graph(graph):
    # A callable kernel receives the "features", here node positions, and
    # returns the affinity between them: the graph's adjacency.
    a = graph.adjacency()
    nodes = np.arange(graph.n, dtype=float).reshape(-1, 1)

    def kernel(p, q):
        return a[np.ix_(p[:, 0].astype(int), q[:, 0].astype(int))]

    model = LabelSpreading(kernel=kernel, alpha=0.2, max_iter=1000, tol=1e-6)
    return spreading_scores(model, nodes, graph)


def ls_features(graph):
    x = graph.features
    # gamma 1 / (features x variance), as sklearn's "scale" choice for SVMs
    gamma = 1.0 / (x.shape[1] * max(x.var(), 1e-12))
    model = LabelSpreading(kernel="rbf", gamma=gamma, alpha=0.2, max_iter=1000, tol=1e-6)
    return spreading_scores(model, x, graph)


def logistic(graph):
    x = graph.features
    model = LogisticRegression(C=1.0, max_iter=5000)
    model.fit(x[graph.known], graph.labels[graph.known])
    return model.predict_proba(x)[:, list(model.classes_).index(1)]


METHODS = [
    ("ls-graph", ls_graph),
    ("ls-features", ls_features),
    ("logreg", logistic),
]


def run(name, graph):
    """Scores of every node and seconds, or an error text."""
    method = dict(METHODS)[name]
    start = time.monotonic()
    try:
        scores = method(graph)
    except (ValueError, ArithmeticError) as e:
        return None, time.monotonic() - start, str(e)[:120]
    return scores, time.monotonic() - start, None
