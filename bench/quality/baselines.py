"""The baselines, fitted on the known nodes and scored on every node.

Each is a function of (x, a, known, y): the node attributes Lanthix sees (a
dense matrix), the graph's adjacency (a sparse symmetric 0/1 matrix), the
known mask, and the 0/1 labels with every hidden node's set to -1 (run()
masks them, so no baseline can read a hidden label). Each returns the
positive class's score of every node; only the hidden nodes' are measured.

Hyperparameters are fixed, the same for every data set, and never chosen on
hidden labels; README.md lists them.
"""

import time
import warnings

import numpy as np
import scipy.sparse as sp
from sklearn.exceptions import ConvergenceWarning
from sklearn.linear_model import LogisticRegression
from sklearn.neural_network import MLPClassifier
from sklearn.semi_supervised import LabelSpreading

CLASSES = 2


# The propagation operators. A node without edges has a zero row: it keeps
# whatever the methods give it besides propagation.

def row_normalised(a):
    """D^-1 A: a step to the mean of a node's neighbours."""
    degree = np.asarray(a.sum(axis=1)).ravel()
    inverse = np.divide(1.0, degree, out=np.zeros_like(degree), where=degree > 0)
    return sp.diags(inverse) @ a


def symmetric_normalised(a):
    """D^-1/2 A D^-1/2, the operator of label spreading."""
    degree = np.asarray(a.sum(axis=1)).ravel()
    root = np.divide(1.0, np.sqrt(degree), out=np.zeros_like(degree), where=degree > 0)
    d = sp.diags(root)
    return d @ a @ d


def with_self_loops(a):
    return symmetric_normalised(a + sp.identity(a.shape[0], format="csr"))


def one_hot(y, known):
    """n x 2 rows: a known node's label as an indicator, zeros elsewhere."""
    f = np.zeros((len(y), CLASSES))
    f[known, y[known]] = 1.0
    return f


def logistic_probabilities(x, known, y):
    """n x 2: P(neg), P(pos) of a logistic regression (C = 1) fitted on the
    known nodes."""
    model = LogisticRegression(C=1.0, max_iter=5000)
    model.fit(x[known], y[known])
    return model.predict_proba(x)[:, np.argsort(model.classes_)]


# The methods.

def spreading_scores(model, points, known, y):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ConvergenceWarning)
        model.fit(points, y)
    return model.label_distributions_[:, list(model.classes_).index(1)]


def ls_graph(x, a, known, y):
    """scikit-learn's label spreading (alpha 0.2) with the graph as its
    kernel."""
    dense = a.toarray()
    # A callable kernel receives the "features", here node positions, and
    # returns the affinity between them: the graph's adjacency.
    nodes = np.arange(len(y), dtype=float).reshape(-1, 1)

    def kernel(p, q):
        return dense[np.ix_(p[:, 0].astype(int), q[:, 0].astype(int))]

    model = LabelSpreading(kernel=kernel, alpha=0.2, max_iter=1000, tol=1e-6)
    return spreading_scores(model, nodes, known, y)


def ls_features(x, a, known, y):
    """Label spreading over an RBF kernel of the attributes, no graph."""
    # gamma 1 / (features x variance), as sklearn's "scale" choice for SVMs
    gamma = 1.0 / (x.shape[1] * max(x.var(), 1e-12))
    model = LabelSpreading(kernel="rbf", gamma=gamma, alpha=0.2, max_iter=1000, tol=1e-6)
    return spreading_scores(model, x, known, y)


def logistic(x, a, known, y):
    """Logistic regression (C = 1) on the attributes, no graph."""
    return logistic_probabilities(x, known, y)[:, 1]


def label_propagation(x, a, known, y, steps=1000, tol=1e-6):
    """Label propagation with hard clamping: every hidden node takes the mean
    of its neighbours' label distributions, the known nodes are reset to
    their labels after each step, until no value moves by tol. Hidden nodes
    start at the known nodes' class frequencies, which is also what a
    component without a known node keeps."""
    p = row_normalised(a)
    clamp = one_hot(y, known)
    start = clamp.copy()
    start[~known] = clamp[known].mean(axis=0)
    isolated = np.asarray(a.sum(axis=1)).ravel() == 0
    f = start
    for _ in range(steps):
        step = p @ f
        step[isolated] = start[isolated]
        step[known] = clamp[known]
        done = np.abs(step - f).max() < tol
        f = step
        if done:
            break
    return f[:, 1]


def sgc(x, a, known, y, hops=2):
    """Simplified graph convolution: the attributes propagated hops times by
    the self-looped symmetric operator, then a logistic regression (C = 1)
    on the known nodes."""
    s = with_self_loops(a)
    h = x
    for _ in range(hops):
        h = s @ h
    return logistic_probabilities(np.asarray(h), known, y)[:, 1]


def mlp_logits(x, known, y):
    """The log-odds of the positive class of a one-hidden-layer perceptron
    (64 ReLU units, L2 5e-3, L-BFGS) fitted on the known nodes, computed
    from its weights: the probabilities of a perceptron that fits its few
    training nodes exactly round to 0 and 1."""
    model = MLPClassifier(hidden_layer_sizes=(64,), activation="relu", solver="lbfgs",
                          alpha=5e-3, max_iter=2000, random_state=0)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ConvergenceWarning)
        model.fit(x[known], y[known])
    h = x
    for w, b in zip(model.coefs_[:-1], model.intercepts_[:-1]):
        h = np.maximum(h @ w + b, 0.0)
    # one logistic output unit, the log-odds of classes_[1]
    logit = (h @ model.coefs_[-1] + model.intercepts_[-1]).ravel()
    return logit if model.classes_[1] == 1 else -logit


def appnp(x, a, known, y, teleport=0.1, steps=10):
    """Predict, then propagate: the perceptron's log-odds spread by
    personalised PageRank (teleport 0.1, 10 steps of the self-looped
    symmetric operator), each step returning to the node's own prediction."""
    s = with_self_loops(a)
    own = mlp_logits(x, known, y)
    z = own
    for _ in range(steps):
        z = (1.0 - teleport) * (s @ z) + teleport * own
    return 1.0 / (1.0 + np.exp(-z))


def correct_and_smooth(x, a, known, y, steps=50, scale=1.0, smoothing=0.8):
    """Correct and smooth over a logistic regression. Correct: the known
    nodes' residuals (label minus predicted distribution), held fixed, are
    diffused to the hidden nodes by 50 steps of the mean over neighbours and
    added at scale 1. Smooth: the corrected predictions, with the known
    nodes set to their true labels, are label-spread (alpha 0.8, 50 steps of
    the symmetric operator) back towards themselves."""
    base = logistic_probabilities(x, known, y)
    truth = one_hot(y, known)
    residual = np.zeros_like(base)
    residual[known] = truth[known] - base[known]
    p = row_normalised(a)
    error = residual
    for _ in range(steps):
        error = p @ error
        error[known] = residual[known]
    anchor = base + scale * error
    anchor[known] = truth[known]
    s = symmetric_normalised(a)
    g = anchor
    for _ in range(steps):
        g = (1.0 - smoothing) * anchor + smoothing * (s @ g)
    # the two columns went through the same linear smoothing: their
    # difference ranks, mapped back onto [0, 1] where it lies in [-1, 1]
    return (1.0 + g[:, 1] - g[:, 0]) / 2.0


METHODS = [
    ("ls-graph", ls_graph),
    ("ls-features", ls_features),
    ("logreg", logistic),
    ("lprop", label_propagation),
    ("sgc", sgc),
    ("appnp", appnp),
    ("c&s", correct_and_smooth),
]


def adjacency(graph):
    """The graph's sparse symmetric 0/1 adjacency."""
    if not graph.edges:
        return sp.csr_matrix((graph.n, graph.n))
    i, j = np.array(graph.edges).T
    a = sp.coo_matrix((np.ones(len(i)), (i, j)), shape=(graph.n, graph.n))
    return ((a + a.T) > 0).astype(float).tocsr()


def run(name, graph):
    """Scores of every node and seconds, or an error text."""
    method = dict(METHODS)[name]
    y = np.where(graph.known, graph.labels, -1)
    start = time.monotonic()
    try:
        scores = np.asarray(method(graph.features, adjacency(graph), graph.known.copy(), y),
                            dtype=float)
    except (ValueError, ArithmeticError) as e:
        return None, time.monotonic() - start, str(e)[:120]
    return scores, time.monotonic() - start, None
