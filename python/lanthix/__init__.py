"""Lanthix: a conditional random field over graphs, for semi-supervised node
classification, trained and used in memory, in scikit-learn's conventions.

    model = lanthix.GraphCRF(preset="accurate", n_threads=4)
    model.fit(X, edges, y)          # y: a label per node, -1 or None where hidden
    P = model.predict_proba()       # (nodes, classes) for the training graph
    model.save("m.lxm")             # the model file of lanthix -est -modelfile

A graph is X, a (nodes, attributes) array or scipy.sparse matrix whose zero
entries are absent attributes, and edges, an (m, 2) array of node positions
or a scipy.sparse adjacency matrix; a list of each gives several graphs. The
graph is the one a training file written from the arrays gives: column j is
the attribute named feature_names[j] (str(j) by default), a label value v is
the label named str(v), and edges come in the order of the array.
"""

import numbers
import os
import warnings

import numpy as np

from lanthix import _core, _graphs

__all__ = ["GraphCRF"]


def _option_text(value):
    """An option's value as the command line would give it."""
    if isinstance(value, numbers.Integral) and not isinstance(value, bool):
        return str(int(value))
    if isinstance(value, numbers.Real) and not isinstance(value, bool):
        return repr(float(value))  # round-trips exactly
    return str(value)


def _integer_text(name):
    """Whether name is the str() of an integer."""
    try:
        return str(int(name)) == name
    except ValueError:
        return False


def _classes(names, values=None):
    """The label values of names (in the model's label order): the values
    given to fit, or after load the names, as integers where every name is
    the text of one."""
    if values is not None:
        return np.array([values[name] for name in names])
    if all(_integer_text(name) for name in names):
        return np.array([int(name) for name in names])
    return np.array(names, dtype=object)


class GraphCRF:
    """A conditional random field over graphs.

    preset, n_threads and the options are those of ``lanthix -est``: each
    keyword is an option's name without its dash, underscores dropped
    (``n_threads`` is -nthreads, ``l2_node`` -l2node, ``lbfgs_memory``
    -lbfgsmemory), its value read as the command line reads it: niter=300,
    nbpiter=100, method="adam", l2=0.1, l2_edge="off",
    edge_prior="homophily:1", score="marginal", cv=3, seed=1, positive=1,
    ... The preset comes first, then n_threads and the options in their
    order, so the options override the preset. A bad value raises ValueError
    naming the keyword; a keyword that is no option raises TypeError.
    verbose: 1 prints the progress lines (and the cross-validation table).
    """

    def __init__(self, preset="default", n_threads=1, verbose=0, **options):
        self.preset = preset
        self.n_threads = n_threads
        self.verbose = verbose
        self.options = dict(options)
        self._settings()  # refuses a bad option at once

    def _settings(self):
        pairs = [("preset", self.preset), ("n_threads", self.n_threads)] + list(self.options.items())
        return _core.options([(key, _option_text(value)) for key, value in pairs if value is not None])

    def get_params(self, deep=True):
        return dict(preset=self.preset, n_threads=self.n_threads, verbose=self.verbose, **self.options)

    def set_params(self, **params):
        for key in ("preset", "n_threads", "verbose"):
            if key in params:
                setattr(self, key, params.pop(key))
        self.options.update(params)
        self._settings()
        return self

    def __repr__(self):
        params = ", ".join("%s=%r" % item for item in self.get_params().items())
        return "GraphCRF(%s)" % params

    def fit(self, X, edges, y, edge_types=None, triangles=None, hidden_truth=None, feature_names=None):
        """Trains on one graph, or on a list of graphs.

        y: a label per node, -1 or None for a hidden node. hidden_truth: the
        true labels of hidden nodes where known (-1 or None elsewhere), for
        history_'s areas only (as "?NAME" lines of a training file); a hidden
        node without one is taken as of label classes_[0]. edge_types: a
        value per edge (None: untyped). triangles: (t, 3) node positions, or
        (t, 4) with the kind (0, 1 or 2). feature_names: the names of X's
        columns. An adjacency matrix gives its entries (i, j) with i <= j,
        row by row; its lower triangle is ignored.
        """
        settings = self._settings()
        graphs, self._many, labels = _graphs.build(X, edges, y, edge_types, triangles, hidden_truth, feature_names)
        self._model, told = _core.Model.fit(settings, graphs, self.verbose > 0)
        for line in told.splitlines():
            warnings.warn(line, stacklevel=2)
        self.feature_names_ = None if feature_names is None else list(feature_names)
        self.classes_ = _classes(self._model.labels, dict(zip(labels.names, labels.values)))
        self._fitted()
        return self

    def _fitted(self):
        self.history_ = []
        for record in self._model.history:
            if record["hidden"] == 0:
                record["auroc"] = record["aupr"] = None
            self.history_.append(record)
        end = self._model.end
        self.n_iter_ = end["iteration"]
        self.stop_reason_ = end["reason"]

    def _check_fitted(self):
        if getattr(self, "_model", None) is None:
            raise ValueError("this GraphCRF is not fitted yet: call fit() or GraphCRF.load() first")

    def predict_proba(self, X=None, edges=None, y=None, edge_types=None, triangles=None, feature_names=None):
        """The beliefs of every node, (nodes, classes) in the order of
        classes_: without arguments those of the training graphs (known
        nodes as the clamped decoding gives them), else of the graph given,
        whose known labels y (-1 or None: hidden; None: every node hidden)
        are clamped, as lanthix -pred decodes them. A list of graphs gives a
        list of arrays."""
        self._check_fitted()
        if X is None:
            if any(v is not None for v in (edges, y, edge_types, triangles, feature_names)):
                raise ValueError("X: give the graph's X with its edges, or nothing for the training graphs")
            beliefs, _ = self._model.predict_training(self._threads())
            return self._split(beliefs, self._model.training_node_counts, self._many)
        beliefs, _, counts, many = self._predict(X, edges, y, edge_types, triangles, feature_names)
        return self._split(beliefs, counts, many)

    def predict(self, X=None, edges=None, y=None, edge_types=None, triangles=None, feature_names=None):
        """The predicted label of every node (a known node keeps its own), as
        predict_proba takes its arguments."""
        self._check_fitted()
        if X is None:
            if any(v is not None for v in (edges, y, edge_types, triangles, feature_names)):
                raise ValueError("X: give the graph's X with its edges, or nothing for the training graphs")
            _, labels = self._model.predict_training(self._threads())
            return self._split(self.classes_[labels], self._model.training_node_counts, self._many)
        _, labels, counts, many = self._predict(X, edges, y, edge_types, triangles, feature_names)
        return self._split(self.classes_[labels], counts, many)

    def _threads(self):
        return self._settings().nthreads

    def _predict(self, X, edges, y, edge_types, triangles, feature_names):
        if feature_names is None:
            feature_names = getattr(self, "feature_names_", None)
        if feature_names is None:
            named = [name for name in self._model.attributes if not _integer_text(name)]
            if named:
                raise ValueError("feature_names: the model's attributes have names (%r, ...); give feature_names "
                                 "naming the columns of X" % named[0])
        graphs, many, _ = _graphs.build(X, edges, y, edge_types, triangles, None, feature_names, self._model)
        attributes, attribute_names, dropped, type_names = graphs.unseen
        if attributes or dropped:
            warnings.warn("left out what the model does not know: %d attribute entries (%d names), %d edges "
                          "(%d type names)" % (attributes, attribute_names, dropped, type_names), stacklevel=3)
        beliefs, labels = self._model.predict(graphs, self._threads())
        return beliefs, labels, graphs.node_counts, many

    @staticmethod
    def _split(array, counts, many):
        if not many:
            return array
        return np.split(array, np.cumsum(counts)[:-1])

    def save(self, path):
        """Writes the model file, the one lanthix -est -modelfile writes
        (lanthix -pred reads it); OSError naming the file on failure."""
        self._check_fitted()
        self._model.save(os.fspath(path))

    @classmethod
    def load(cls, path, **params):
        """A model read from a model file (of save() or lanthix -est
        -modelfile); params as for GraphCRF(). OSError when the file cannot
        be read, ValueError naming file and line when it is no model file.
        Its classes are the label names, as integers where every name is the
        text of one."""
        model = cls(**params)
        model._model = _core.Model.load(os.fspath(path))
        model._many = False
        model.classes_ = _classes(model._model.labels)
        model.feature_names_ = None
        model._fitted()
        return model
