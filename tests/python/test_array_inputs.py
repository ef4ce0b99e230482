"""Every form of the arrays gives the same graph: numpy and scipy.sparse
inputs train the same weights, and those of -est on the training file
written from the arrays."""

import numpy as np
import pytest
import scipy.sparse as sp

import lanthix
from graphtext import random_graphs, run, write_graphs

OPTIONS = {"niter": 15, "n_threads": 3}
ARGS = ["-niter", "15", "-nthreads", "3"]


def columns(count):
    return ["f%d" % j for j in range(count)]


def fit(samples, X=lambda s: s["X"], edges=lambda s: s["edges"], **keywords):
    model = lanthix.GraphCRF(**OPTIONS)
    y = [np.array([-1 if v is None else v for v in s["y"]], dtype=object) for s in samples]
    return model.fit([X(s) for s in samples], [edges(s) for s in samples], y,
                     edge_types=[s["edge_types"] for s in samples], triangles=[s["triangles"] for s in samples],
                     hidden_truth=[s["truth"] for s in samples], feature_names=columns(6), **keywords)


def model_bytes(model, tmp_path, name):
    model.save(tmp_path / name)
    return (tmp_path / name).read_bytes()


def upper(sample):
    """The sample with its edges as an adjacency matrix gives them: each
    pair once, (i, j) with i <= j, row by row, columns in order."""
    pairs = sorted({(min(a, b), max(a, b)): t for (a, b), t in zip(map(tuple, sample["edges"]),
                                                                    sample["edge_types"])}.items())
    return dict(sample, edges=np.array([p for p, _ in pairs]).reshape(-1, 2),
                edge_types=np.array([t for _, t in pairs], dtype=object))


def adjacency(sample):
    n = len(sample["y"])
    a, b = sample["edges"][:, 0], sample["edges"][:, 1]
    # Both triangles, as a symmetric matrix stores an undirected graph.
    return sp.coo_matrix((np.ones(2 * len(a)), (np.r_[a, b], np.r_[b, a])), shape=(n, n)).tocsr()


def test_numpy_and_scipy_give_the_weights_of_the_program(tmp_path):
    samples = random_graphs(seed=7)
    model = fit(samples)
    # A hidden node without truth is taken as of the first label.
    write_graphs(tmp_path / "train.txt", samples, columns(6), untold=model.classes_[0])
    run(["-est", "-trainfile", "train.txt", "-modelfile", "est.lxm"] + ARGS, tmp_path)
    expected = (tmp_path / "est.lxm").read_bytes()
    assert model_bytes(model, tmp_path, "dense.lxm") == expected
    for form in (sp.csr_matrix, sp.csc_matrix, sp.coo_matrix, sp.lil_matrix, wide_csr, lambda x: x.tolist()):
        assert model_bytes(fit(samples, X=lambda s: form(s["X"])), tmp_path, "other.lxm") == expected


def wide_csr(x):
    """A CSR matrix with 64-bit indices, as scipy makes for large ones."""
    m = sp.csr_matrix(x)
    m.indptr, m.indices = m.indptr.astype(np.int64), m.indices.astype(np.int64)
    return m


def test_an_adjacency_matrix_gives_its_upper_triangle_row_by_row(tmp_path):
    samples = [upper(s) for s in random_graphs(seed=11)]
    # Adjacency entries carry no type: the types go by the same order.
    by_array = fit(samples)
    by_matrix = fit(samples, edges=adjacency)
    assert model_bytes(by_matrix, tmp_path, "matrix.lxm") == model_bytes(by_array, tmp_path, "array.lxm")


def test_one_graph_alone_is_a_list_of_one(tmp_path):
    [sample] = random_graphs(seed=3, count=1)
    listed = fit([sample])
    y = np.array([-1 if v is None else v for v in sample["y"]], dtype=object)
    alone = lanthix.GraphCRF(**OPTIONS).fit(sample["X"], sample["edges"], y, edge_types=sample["edge_types"],
                                            triangles=sample["triangles"], hidden_truth=sample["truth"],
                                            feature_names=columns(6))
    assert model_bytes(alone, tmp_path, "alone.lxm") == model_bytes(listed, tmp_path, "listed.lxm")
    assert alone.predict_proba().tobytes() == listed.predict_proba()[0].tobytes()


@pytest.mark.parametrize("labels", [[0, 1, 2], ["x", "y", "z"], [2.5, 1.5, 0.5]], ids=["ints", "strs", "floats"])
def test_labels_are_named_by_str_of_their_values(tmp_path, labels):
    X = np.eye(6)
    edges = np.array([[0, 1], [1, 2], [2, 3], [3, 4], [4, 5]])
    y = [labels[0], labels[1], -1, labels[2], None, labels[1]]
    model = lanthix.GraphCRF(niter=5).fit(X, edges, np.array(y, dtype=object))
    # The first graph's names take sorted ids, as a training file's first sample does.
    assert list(model.classes_) == sorted(labels, key=str)
    assert set(model.predict()) <= set(labels)
    lines = ["%s%s %d:1" % ("?" if v is None or v == -1 else "+", model.classes_[0] if v is None or v == -1 else v, i)
             for i, v in enumerate(y)]
    (tmp_path / "t.txt").write_text("\n".join(lines + ["#edge %d %d" % tuple(e) for e in edges]) + "\n")
    run(["-est", "-trainfile", "t.txt", "-niter", "5", "-modelfile", "est.lxm"], tmp_path)
    assert model_bytes(model, tmp_path, "m.lxm") == (tmp_path / "est.lxm").read_bytes()
