"""The benchmark's graphs: k-nearest-neighbour graphs over sklearn's bundled
data sets (one class against the rest), networkx's bundled social graphs, and
two graphs made up here with a fixed seed: a heterophilous one and one whose
edges are independent of the labels.

Every graph is one Lanthix sample. Labels are 0/1 with 1 the positive class;
the training file names them "neg" and "pos", so that the positive class gets
label id 1 (ids follow the sorted label names of the first sample).
"""

import numpy as np
import networkx as nx
from sklearn import datasets as skdata
from sklearn.model_selection import train_test_split
from sklearn.neighbors import NearestNeighbors
from sklearn.preprocessing import StandardScaler


class Graph:
    """One benchmark case: n nodes, undirected edges (i < j), node attributes
    (a dense matrix, one named column each), 0/1 labels and a known mask."""

    def __init__(self, name, edges, features, feature_names, labels, known):
        self.name = name
        self.edges = edges
        self.features = features
        self.feature_names = feature_names
        self.labels = labels
        self.known = known

    @property
    def n(self):
        return len(self.labels)

    def adjacency(self):
        a = np.zeros((self.n, self.n))
        for i, j in self.edges:
            a[i, j] = a[j, i] = 1.0
        return a


def hide_labels(labels, hidden, seed, min_known=2):
    """A known mask with the given fraction hidden, stratified by class, at
    least min_known known nodes per class (small graphs would otherwise draw
    a known set of one class only)."""
    n = len(labels)
    n_known = max(int(round(n * (1.0 - hidden))), 2 * min_known)
    index = np.arange(n)
    known_index, _ = train_test_split(index, train_size=n_known, stratify=labels, random_state=seed)
    known = np.zeros(n, dtype=bool)
    known[known_index] = True
    for c in (0, 1):
        missing = min_known - int(np.sum(known & (labels == c)))
        if missing > 0:
            rng = np.random.RandomState(seed)
            pool = np.flatnonzero(~known & (labels == c))
            known[rng.choice(pool, size=missing, replace=False)] = True
    return known


def knn_edges(x, k):
    """Symmetrised k-nearest-neighbour edges: i-j when either is among the
    other's k nearest (Euclidean), each pair once."""
    nn = NearestNeighbors(n_neighbors=k + 1).fit(x)
    _, neighbours = nn.kneighbors(x)
    edges = set()
    for i, row in enumerate(neighbours):
        for j in row:
            if j != i:
                edges.add((min(i, int(j)), max(i, int(j))))
    return sorted(edges)


def standardised(x):
    """Constant columns dropped, the rest scaled to mean 0 and variance 1."""
    return StandardScaler().fit_transform(x[:, np.std(x, axis=0) > 0])


def attributed_graph(name, x, edges, labels, hidden, seed):
    """A graph whose nodes carry the columns of x (standardised) and a bias."""
    names = ["f%d" % c for c in range(x.shape[1])]
    bias = np.ones((x.shape[0], 1))
    features = np.hstack([bias, x])
    return Graph(name, edges, features, ["bias"] + names, labels,
                 hide_labels(labels, hidden, seed))


def knn_graph(name, x, labels, k, hidden, seed):
    x = standardised(x)
    return attributed_graph(name, x, knn_edges(x, k), labels, hidden, seed)


def degree_bins(graph_nx, nodes):
    """A constant bias and one-hot bins of log2 of the degree: 1, 2, 3-4,
    5-8, 9-16, 17 and more."""
    bounds = [1, 2, 4, 8, 16]
    features = np.zeros((len(nodes), 2 + len(bounds)))
    features[:, 0] = 1.0
    for r, v in enumerate(nodes):
        d = graph_nx.degree(v)
        features[r, 1 + sum(d > b for b in bounds)] = 1.0
    names = ["bias", "deg1", "deg2", "deg3-4", "deg5-8", "deg9-16", "deg17+"]
    return features, names


def social_graph(name, graph_nx, positive, hidden, seed):
    nodes = list(graph_nx.nodes())
    position = {v: r for r, v in enumerate(nodes)}
    edges = sorted({(min(position[a], position[b]), max(position[a], position[b]))
                    for a, b in graph_nx.edges() if a != b})
    labels = np.array([1 if positive(graph_nx, v) else 0 for v in nodes])
    features, names = degree_bins(graph_nx, nodes)
    return Graph(name, edges, features, names, labels, hide_labels(labels, hidden, seed))


# The made-up graphs are drawn once from this seed, the same for every split.
SYNTHETIC_SEED = 20


def opposites_graph(hidden, seed, n=600, cross=0.8, draws=3):
    """Heterophilous: two classes of n/2 nodes; each node draws `draws`
    partners, from the other class with probability `cross` and from its own
    otherwise, so about 80% of the edges join different labels. Eight
    Gaussian attributes, two of them shifted by 0.5 for the positives: weakly
    informative on their own. The classes are of one size, so a node's
    degree says nothing of its label."""
    rng = np.random.RandomState(SYNTHETIC_SEED)
    labels = rng.permutation(np.repeat([0, 1], [n - n // 2, n // 2]))
    x = rng.normal(size=(n, 8))
    x[labels == 1, :2] += 0.5
    members = [np.flatnonzero(labels == c) for c in (0, 1)]
    edges = set()
    for i in range(n):
        for _ in range(draws):
            own = labels[i] if rng.random_sample() >= cross else 1 - labels[i]
            j = i
            while j == i:
                j = int(rng.choice(members[own]))
            edges.add((min(i, j), max(i, j)))
    return attributed_graph("opposites", standardised(x), sorted(edges), labels, hidden, seed)


def misleading_graph(hidden, seed, k=10, n=600, positives=180):
    """A graph that looks like the others and tells nothing: the k-NN graph
    of random points in the unit square, drawn apart from the labels, over
    nodes whose ten Gaussian attributes are informative (the positives' first
    four shifted by 0.8). Methods that trust the graph mix each node with
    neighbours of either class, 70% of them negative."""
    rng = np.random.RandomState(SYNTHETIC_SEED + 1)
    labels = rng.permutation(np.repeat([0, 1], [n - positives, positives]))
    x = rng.normal(size=(n, 10))
    x[labels == 1, :4] += 0.8
    place = rng.uniform(size=(n, 2))
    return attributed_graph("misleading-knn", standardised(x), knn_edges(place, k), labels,
                            hidden, seed)


def build(seed, k=10, hidden=0.9, small_hidden=0.85, digits=(3, 5, 8, 9)):
    """The default cases, in table order."""
    cases = []
    d = skdata.load_digits()
    for digit in digits:
        y = (d.target == digit).astype(int)
        cases.append(knn_graph("digits-%d" % digit, d.data, y, k, hidden, seed))
    bc = skdata.load_breast_cancer()
    # target 0 is malignant: the positive class
    cases.append(knn_graph("breast-cancer", bc.data, (bc.target == 0).astype(int), k, hidden, seed))
    wine = skdata.load_wine()
    cases.append(knn_graph("wine-1", wine.data, (wine.target == 1).astype(int), k, small_hidden, seed))
    iris = skdata.load_iris()
    # versicolor against the rest: the class no single linear cut separates
    cases.append(knn_graph("iris-versicolor", iris.data, (iris.target == 1).astype(int), k,
                           small_hidden, seed))
    karate = nx.karate_club_graph()
    cases.append(social_graph("karate", karate, lambda g, v: g.nodes[v]["club"] == "Officer",
                              small_hidden, seed))
    davis = nx.davis_southern_women_graph()
    # women against events: every edge joins the two classes
    cases.append(social_graph("davis-women", davis, lambda g, v: g.nodes[v]["bipartite"] == 0,
                              small_hidden, seed))
    cases.append(opposites_graph(hidden, seed))
    cases.append(misleading_graph(hidden, seed, k))
    return cases
