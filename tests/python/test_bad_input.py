"""Bad input raises ValueError or TypeError naming the argument and the
offending index, and leaves a fitted model as it was."""

import numpy as np
import pytest
import scipy.sparse as sp

import lanthix

X = np.array([[1.0, 0.0], [0.0, 1.0], [1.0, 1.0], [0.0, 0.5]])
EDGES = np.array([[0, 1], [1, 2], [2, 3]])
Y = np.array([0, 1, -1, -1])


def good(**changes):
    arguments = dict(X=X, edges=EDGES, y=Y)
    arguments.update(changes)
    return arguments


def nan_at(i, j):
    x = X.copy()
    x[i, j] = np.nan
    return x


FIT_CASES = [
    # (fit's arguments, exception, message)
    (good(edges=np.array([[0, 1], [1, 4]])), ValueError,
     r"^edges\[1\]: node position 4 is outside the graph, which has 4 nodes$"),
    (good(edges=np.array([[0, -1]])), ValueError, r"^edges\[0\]: node position -1 is outside"),
    (good(edges=np.array([[0, 1], [2, 2 ** 40]])), ValueError, r"^edges\[1\]: node position 1099511627776 is outside"),
    (good(edges=np.array([[0, 1.0]])), TypeError, r"^edges: expected integers"),
    (good(edges=np.array([0, 1, 2])), ValueError, r"^edges: expected an array of shape \(k, 2\)"),
    (good(edges=sp.csr_matrix((3, 3))), ValueError, r"^edges: an adjacency matrix of 4 nodes must be 4 x 4, not 3 x 3"),
    (good(triangles=[[0, 1, 7]]), ValueError, r"^triangles\[0\]: node position 7 is outside the graph"),
    (good(triangles=[[0, 1, 2, 3]]), ValueError, r"^triangles\[0\]: triangle kind 3 is not 0, 1 or 2$"),
    (good(X=nan_at(2, 1)), ValueError, r"^X\[2, 1\]: nan is not a finite number$"),
    (good(X=sp.csr_matrix(nan_at(3, 0))), ValueError, r"^X\[3, 0\]: nan is not a finite number$"),
    (good(X=np.array(["a"] * 8).reshape(4, 2)), TypeError, r"^X: expected numbers, got dtype <U1$"),
    (good(X=np.ones(4)), ValueError, r"^X: expected a 2-D array"),
    (good(X=np.ones((0, 2)), y=[]), ValueError, r"^X: a graph needs a node"),
    (good(y=[0, 1, -1]), ValueError, r"^y: 3 labels for the 4 rows of X$"),
    (good(y=[0.0, 1.0, np.nan, -1]), ValueError, r"^y\[2\]: NaN is no label"),
    (good(y=[-1, None, -1, -1]), ValueError, r"^y: every node is hidden"),
    (good(y=np.array([1, "1", -1, -1], dtype=object)), ValueError, r"^y: the values 1 and '1' are both named '1'"),
    (good(edge_types=["a", "b"]), ValueError, r"^edge_types: 2 types for 3 edges$"),
    (good(hidden_truth=[1, None, 0, 1]), ValueError, r"^hidden_truth\[0\]: node 0 is known as '0'"),
    (good(hidden_truth=[0, 1, 0]), ValueError, r"^hidden_truth: 3 entries for the 4 rows of X$"),
    (good(feature_names=["a", "a"]), ValueError, r"^feature_names: 'a' names two columns$"),
    (good(feature_names=["a"]), ValueError, r"^feature_names: 1 names for X's 2 columns$"),
    (good(feature_names=["a", 2]), TypeError, r"^feature_names\[1\]: expected a str"),
    # In a list of graphs the graph is named too.
    (dict(X=[X, X], edges=[EDGES, np.array([[3, 9]])], y=[Y, Y]), ValueError,
     r"^edges\[1\]\[0\]: node position 9 is outside the graph, which has 4 nodes$"),
    (dict(X=[X, nan_at(0, 0)], edges=[EDGES, EDGES], y=[Y, Y]), ValueError, r"^X\[1\]\[0, 0\]: nan is not"),
    (dict(X=[X, X], edges=[EDGES, EDGES], y=[Y, Y[:2]]), ValueError, r"^y\[1\]: 2 labels for the 4 rows of X$"),
    (dict(X=[X, X], edges=[EDGES], y=[Y, Y]), ValueError, r"^edges: expected a list of 2 entries, one per graph"),
]


@pytest.mark.parametrize("arguments,error,message", FIT_CASES, ids=[m for _, _, m in FIT_CASES])
def test_bad_training_input_names_argument_and_index(arguments, error, message):
    model = lanthix.GraphCRF(niter=2)
    with pytest.raises(error, match=message):
        model.fit(**arguments)
    assert not hasattr(model, "classes_")


@pytest.fixture(scope="module")
def fitted():
    return lanthix.GraphCRF(niter=3).fit(X, EDGES, Y, edge_types=["a", "b", "a"])


PREDICT_CASES = [
    (dict(X=X, edges=EDGES, y=[0, 7, -1, -1]), ValueError, r"^y\[1\]: label '7' is not one of the model's labels$"),
    (dict(X=X, edges=[[0, 5]]), ValueError, r"^edges\[0\]: node position 5 is outside the graph, which has 4 nodes"),
    (dict(X=nan_at(1, 1), edges=EDGES), ValueError, r"^X\[1, 1\]: nan is not a finite number$"),
    (dict(X=X, edges=EDGES, y=[0, 1]), ValueError, r"^y: 2 labels for the 4 rows of X$"),
    (dict(edges=EDGES), ValueError, r"^X: give the graph's X with its edges"),
]


@pytest.mark.parametrize("arguments,error,message", PREDICT_CASES, ids=[m for _, _, m in PREDICT_CASES])
def test_bad_prediction_input_names_argument_and_index(fitted, arguments, error, message):
    before = fitted.predict_proba()
    with pytest.raises(error, match=message):
        fitted.predict_proba(**arguments)
    assert fitted.predict_proba().tobytes() == before.tobytes()


OPTION_CASES = [
    (dict(niter="many"), ValueError, r"^niter=many: not an integer from -2147483648 to 2147483647$"),
    (dict(l2=-1), ValueError, r"^l2=-1: not a finite number >= 0$"),
    (dict(l2_edge=float("inf")), ValueError, r"^l2_edge=inf: not a finite number >= 0$"),
    (dict(stop="never"), ValueError, r"^stop=never: not one of every, accepted$"),
    (dict(preset="fast"), ValueError, r"^preset=fast: not one of default, accurate$"),
    (dict(n_threads=-1), ValueError, r"^n_threads=-1: not an integer from 0 to 4096$"),
    (dict(cv=1), ValueError, r"^cv=1: not 0 or an integer from 2 to 1000$"),
    (dict(niterations=5), TypeError, r"^unknown option niterations: no option -niterations of lanthix -est"),
    (dict(modelfile="m.txt"), TypeError, r"^option modelfile \(-modelfile\) does not apply to the module: use save\(\)"),
    (dict(trainfile="t.txt"), TypeError, r"does not apply to the module"),
]


@pytest.mark.parametrize("keywords,error,message", OPTION_CASES, ids=[m for _, _, m in OPTION_CASES])
def test_bad_option_names_its_keyword(keywords, error, message):
    with pytest.raises(error, match=message):
        lanthix.GraphCRF(**keywords)


def test_an_unknown_positive_label_is_refused_at_fit():
    with pytest.raises(ValueError, match=r"^positive=fraud: no label of y has that name$"):
        lanthix.GraphCRF(positive="fraud").fit(X, EDGES, Y)


def test_an_unfitted_model_refuses_to_predict():
    with pytest.raises(ValueError, match="not fitted"):
        lanthix.GraphCRF().predict_proba()
