"""The arguments of fit and predict as the extension takes them: one graph or
a list of graphs, their arrays in fixed dtypes (converted only where they are
not already), and the names of labels, edge types and columns as tables with
a code per entry."""

import numpy as np

try:
    import scipy.sparse as _sparse
except ImportError:  # sparse input then cannot occur
    _sparse = None

from lanthix import _core


def _issparse(x):
    return _sparse is not None and _sparse.issparse(x)


def _two_dimensional(x):
    if _issparse(x):
        return True
    try:
        return np.ndim(x) == 2
    except ValueError:  # rows of different lengths
        return False


def _many(X):
    """Whether X is a list of graphs: a list or tuple of 2-D arrays, sparse
    matrices or lists of rows (any other list is one graph's rows)."""
    if not isinstance(X, (list, tuple)) or len(X) == 0:
        return False
    return all(_two_dimensional(x) for x in X)


def _per_graph(value, count, argument):
    """value as a list of count entries, one per graph (None for each when None)."""
    if value is None:
        return [None] * count
    if not isinstance(value, (list, tuple)) or len(value) != count:
        raise ValueError("%s: expected a list of %d entries, one per graph of X" % (argument, count))
    return list(value)


class _Where:
    """Names an argument of graph g in messages: "y[2]" in a list, "y" alone."""

    def __init__(self, many, graph):
        self.many, self.graph = many, graph

    def __call__(self, argument):
        return "%s[%d]" % (argument, self.graph) if self.many else argument


def _attributes(x, where):
    """(rows, columns, dense, indptr, indices, data) of one graph's X."""
    if _issparse(x):
        csr = x.tocsr()
        data = np.asarray(csr.data)
        if data.dtype.kind not in "biuf":
            raise TypeError("%s: expected numbers, got dtype %s" % (where("X"), data.dtype))
        wide = csr.indptr.dtype != np.int32 or csr.indices.dtype != np.int32
        index = np.int64 if wide else np.int32
        return (csr.shape[0], csr.shape[1], None, np.ascontiguousarray(csr.indptr, dtype=index),
                np.ascontiguousarray(csr.indices, dtype=index), np.ascontiguousarray(data, dtype=np.float64))
    dense = np.asarray(x)
    if dense.ndim != 2:
        raise ValueError("%s: expected a 2-D array (nodes x attributes), got %d dimensions"
                         % (where("X"), dense.ndim))
    if dense.dtype.kind not in "biuf":
        try:
            dense = dense.astype(np.float64)
        except (TypeError, ValueError):
            raise TypeError("%s: expected numbers, got dtype %s" % (where("X"), dense.dtype)) from None
    return (dense.shape[0], dense.shape[1], np.ascontiguousarray(dense, dtype=np.float64), None, None, None)


def _integers(value, columns, argument, where, what):
    """value as an int64 array of shape (k, columns); what names a row."""
    array = np.asarray(value if value is not None else np.zeros((0, columns), dtype=np.int64))
    if array.size == 0:
        array = array.reshape(0, columns)
    if array.dtype.kind not in "iu":
        raise TypeError("%s: expected integers (%s), got dtype %s" % (where(argument), what, array.dtype))
    if array.ndim != 2 or array.shape[1] != columns:
        raise ValueError("%s: expected an array of shape (k, %d), one %s a row, got shape %s"
                         % (where(argument), columns, what, array.shape))
    if array.dtype == np.uint64 and array.size and array.max() > np.iinfo(np.int64).max:
        row = int(np.argmax(array.max(axis=1) > np.iinfo(np.int64).max))
        raise ValueError("%s[%d]: a node position beyond 64 bits" % (where(argument), row))
    return np.ascontiguousarray(array, dtype=np.int64)


def _edges(edges, rows, where):
    """An (m, 2) int64 array of node positions, in the order edges are added."""
    if _issparse(edges):
        if edges.shape != (rows, rows):
            raise ValueError("%s: an adjacency matrix of %d nodes must be %d x %d, not %d x %d"
                             % ((where("edges"), rows, rows, rows) + tuple(edges.shape)))
        # The upper triangle, diagonal included, row by row, columns in
        # order; a stored zero is no edge, and the lower triangle is ignored.
        adjacency = _sparse.csr_matrix(edges, copy=True)
        adjacency.sum_duplicates()
        adjacency.eliminate_zeros()
        starts = np.repeat(np.arange(rows, dtype=np.int64), np.diff(adjacency.indptr))
        ends = adjacency.indices.astype(np.int64)
        upper = ends >= starts
        return np.ascontiguousarray(np.column_stack([starts[upper], ends[upper]]))
    return _integers(edges, 2, "edges", where, "an edge's two node positions")


def _triangles(triangles, where):
    """A (t, 4) int64 array: three node positions and the kind (0 when not given)."""
    if triangles is None:
        return np.zeros((0, 4), dtype=np.int64)
    array = np.asarray(triangles)
    columns = array.shape[1] if array.ndim == 2 and array.shape[1] in (3, 4) else 4
    array = _integers(array, columns, "triangles", where, "three node positions and an optional kind")
    if columns == 3:
        array = np.column_stack([array, np.zeros(len(array), dtype=np.int64)])
    return np.ascontiguousarray(array)


class Names:
    """Names given by str() of values, each a code in a table; the first value
    seen of each name is kept, so that a name can be turned back into it."""

    def __init__(self):
        self.names, self.values, self.code = [], [], {}

    def codes(self, arrays, argument, where, hidden_allowed):
        """The int32 codes of each of arrays (1-D array-likes of values, one
        per graph; where(g) names graph g in messages): -1 where hidden (None
        or the number -1) when hidden_allowed, else only where None. The
        graphs' values are coded together, as one array."""
        if not arrays:
            return []
        arrays = [values if isinstance(values, np.ndarray) else np.asarray(values) for values in arrays]
        for g, array in enumerate(arrays):
            if array.ndim != 1:
                raise ValueError("%s: expected a 1-D array, got %d dimensions" % (where(g)(argument), array.ndim))
        # One dtype for all, or values as they are (a str() of an int stays
        # that of an int beside floats).
        same = all(array.dtype == arrays[0].dtype for array in arrays)
        flat = np.concatenate(arrays if same else [array.astype(object) for array in arrays])
        starts = np.cumsum([0] + [len(array) for array in arrays])
        kind = flat.dtype.kind
        if kind in "iub":
            hidden = flat == -1 if hidden_allowed and kind == "i" else np.zeros(len(flat), bool)
        elif kind == "f":
            self._refuse_nan(np.isnan(flat), starts, argument, where)
            hidden = flat == -1 if hidden_allowed else np.zeros(len(flat), bool)
        elif kind in "US":
            hidden = np.zeros(len(flat), bool)
        else:
            flat = flat.astype(object)
            # Elementwise: True == -1 is false, a NaN differs from itself.
            hidden = np.asarray(flat == None, dtype=bool)  # noqa: E711
            if hidden_allowed:
                hidden |= np.asarray(flat == -1, dtype=bool)
            self._refuse_nan(np.asarray(flat != flat, dtype=bool), starts, argument, where)
        codes = np.full(len(flat), -1, dtype=np.int32)
        told = ~hidden
        if told.any():
            values = flat[told]
            # Objects are coded by their names, which sort faster than they
            # do; values that share a name must then be equal.
            text = values.astype(str) if kind == "O" else values
            distinct, first, inverse = np.unique(text, return_index=True, return_inverse=True)
            representatives = values[first]
            if kind == "O":
                differs = np.asarray(values != representatives[inverse], dtype=bool)
                if differs.any():
                    k = int(np.argmax(differs))
                    shown = where(0) if len(arrays) == 1 else (lambda name: name)
                    raise ValueError("%s: the values %r and %r are both named %r" % (
                        shown(argument), representatives[inverse[k]], values[k], str(values[k])))
            table = [self._code(value, argument) for value in representatives]
            codes[told] = np.array(table, dtype=np.int32)[inverse]
        return [codes[starts[g]:starts[g + 1]] for g in range(len(arrays))]

    @staticmethod
    def _refuse_nan(nan, starts, argument, where):
        if nan.any():
            k = int(np.argmax(nan))
            g = int(np.searchsorted(starts, k, side="right")) - 1
            raise ValueError("%s[%d]: NaN is no label; -1 or None marks a hidden node"
                             % (where(g)(argument), k - starts[g]))

    def _code(self, value, argument):
        name = str(value)
        code = self.code.get(name)
        if code is None:
            code = self.code[name] = len(self.names)
            self.names.append(name)
            self.values.append(value)
        elif self.values[code] != value:  # from another graph
            raise ValueError("%s: the values %r and %r are both named %r" % (argument, self.values[code], value,
                                                                             name))
        return code


def column_names(feature_names, widest):
    """The names of the columns: feature_names, or "0", "1", ..."""
    if feature_names is None:
        return [str(j) for j in range(widest)]
    names = list(feature_names)
    for j, name in enumerate(names):
        if not isinstance(name, str):
            raise TypeError("feature_names[%d]: expected a str, got %s" % (j, type(name).__name__))
    if len(set(names)) != len(names):
        repeated = next(name for name in names if names.count(name) > 1)
        raise ValueError("feature_names: %r names two columns" % repeated)
    if len(names) < widest:
        raise ValueError("feature_names: %d names for X's %d columns" % (len(names), widest))
    return names


def build(X, edges, y, edge_types=None, triangles=None, hidden_truth=None, feature_names=None, model=None):
    """The graphs of the arguments as an extension Graphs (training graphs
    without model, graphs to predict with it), whether they were a list, and
    the label Names."""
    if isinstance(X, (list, tuple)) and len(X) == 0:
        raise ValueError("X: no graph")
    many = _many(X)
    count = len(X) if many else 1
    per = lambda value, argument: _per_graph(value, count, argument) if many else [value]
    xs, edge_list, y_list = (list(X) if many else [X]), per(edges, "edges"), per(y, "y")
    type_list, triangle_list, truth_list = per(edge_types, "edge_types"), per(triangles, "triangles"), \
        per(hidden_truth, "hidden_truth")
    where = lambda g: _Where(many, g)
    parts = []
    for g in range(count):
        rows, columns, dense, indptr, indices, data = _attributes(xs[g], where(g))
        if y_list[g] is None:
            if model is None:
                raise ValueError("%s: training needs labels" % where(g)("y"))
            y_list[g] = np.full(rows, -1, dtype=np.int64)
        parts.append([rows, dense, indptr, indices, data, columns, _edges(edge_list[g], rows, where(g)),
                      _triangles(triangle_list[g], where(g))])
    labels, types = Names(), Names()
    codes = labels.codes(y_list, "y", where, True)
    truths = [None] * count
    told = [g for g in range(count) if truth_list[g] is not None]
    for g, coded in zip(told, labels.codes([truth_list[g] for g in told], "hidden_truth",
                                           lambda k: where(told[k]), True)):
        truths[g] = coded
    typed = [g for g in range(count) if type_list[g] is not None]
    type_codes = [None] * count
    for g, coded in zip(typed, types.codes([type_list[g] for g in typed], "edge_types", lambda k: where(typed[k]),
                                           False)):
        type_codes[g] = coded
    graphs = []
    for g, (rows, dense, indptr, indices, data, columns, pairs, kinds) in enumerate(parts):
        _check_lengths(g, rows, codes[g], truths[g], pairs, type_codes[g], labels, where(g))
        graphs.append((codes[g], truths[g], dense, indptr, indices, data, columns, pairs, type_codes[g], kinds))
    names = column_names(feature_names, max(part[5] for part in parts))
    built = _core.Graphs(names, labels.names, types.names, many, model)
    for graph in graphs:
        built.add(*graph)
    built.finish()
    return built, many, labels


def _check_lengths(g, rows, codes, truths, pairs, type_codes, labels, where):
    if len(codes) != rows:
        raise ValueError("%s: %d labels for the %d rows of X" % (where("y"), len(codes), rows))
    if truths is not None:
        if len(truths) != rows:
            raise ValueError("%s: %d entries for the %d rows of X" % (where("hidden_truth"), len(truths), rows))
        clash = (codes >= 0) & (truths >= 0) & (truths != codes)
        if clash.any():
            i = int(np.argmax(clash))
            raise ValueError("%s[%d]: node %d is known as %r, its truth cannot be %r"
                             % (where("hidden_truth"), i, i, labels.names[codes[i]], labels.names[truths[i]]))
    if type_codes is not None and len(type_codes) != len(pairs):
        raise ValueError("%s: %d types for %d edges" % (where("edge_types"), len(type_codes), len(pairs)))
