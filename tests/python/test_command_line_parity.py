"""The module and the program on the same graphs: the same weights (the model
files compared byte for byte), the same beliefs to the bit (the results
tables read at full precision), the same progress."""

import os
import re

import numpy as np
import pytest

import lanthix
from graphtext import ACCOUNTS, fit_arguments, read_graphs, read_table, run

TRAIN = os.path.join(ACCOUNTS, "train.txt")
NEW = os.path.join(ACCOUNTS, "new.txt")

# (keywords, the same options on the command line)
OPTIONS = [
    ({}, []),
    ({"method": "lbfgs", "stop": "accepted"}, ["-method", "lbfgs", "-stop", "accepted"]),
    ({"method": "adam", "l2_edge": "off", "score": "marginal"}, ["-method", "adam", "-l2edge", "off", "-score",
                                                                 "marginal"]),
    ({"preset": "accurate", "n_threads": 4}, ["-preset", "accurate", "-nthreads", "4"]),
    ({"n_threads": 2, "edge_prior": "homophily:1", "l2": 0.5, "niter": 20},
     ["-nthreads", "2", "-edgeprior", "homophily:1", "-l2", "0.5", "-niter", "20"]),
]


def fitted(keywords):
    samples, names = read_graphs(TRAIN)
    X, edges, y, extra = fit_arguments(samples)
    return lanthix.GraphCRF(**keywords).fit(X, edges, y, feature_names=names, **extra)


@pytest.mark.parametrize("keywords,args", OPTIONS, ids=[" ".join(a) or "defaults" for _, a in OPTIONS])
def test_fit_and_predictions_match_the_program(tmp_path, keywords, args):
    model = fitted(keywords)
    run(["-est", "-trainfile", TRAIN, "-modelfile", "est.lxm", "-scorefile", "scores.txt"] + args, tmp_path)
    model.save(tmp_path / "module.lxm")
    assert (tmp_path / "module.lxm").read_bytes() == (tmp_path / "est.lxm").read_bytes()

    # The training graphs' beliefs are those of -scorefile.
    labels, scores = read_table(tmp_path / "scores.txt")
    assert [str(c) for c in model.classes_] == labels
    trained = np.concatenate(model.predict_proba())
    assert trained.tobytes() == scores.tobytes()

    # A new graph's are those of -pred.
    run(["-pred", "-modelfile", "est.lxm", "-testfile", NEW, "-predfile", "pred.txt"], tmp_path)
    [new], names = read_graphs(NEW)
    y = np.array([-1 if v is None else v for v in new["y"]], dtype=object)
    proba = model.predict_proba(new["X"], new["edges"], y, edge_types=new["edge_types"], feature_names=names)
    assert proba.tobytes() == read_table(tmp_path / "pred.txt")[1].tobytes()
    predicted = model.predict(new["X"], new["edges"], y, edge_types=new["edge_types"], feature_names=names)
    assert list(predicted) == [model.classes_[k] for k in proba.argmax(axis=1)]


def test_history_follows_the_progress_lines(tmp_path):
    """One value per iteration, as -est prints it; the hidden nodes' areas
    over both samples; a gradient norm that shrinks as the value settles."""
    model = fitted({"method": "lbfgs"})
    out = run(["-est", "-trainfile", TRAIN, "-method", "lbfgs"], tmp_path)
    printed = re.findall(r"\[Iter +(\d+)\] log-likelihood : (\S+)", out)
    assert [(str(r["iteration"]), "%.8f" % r["value"]) for r in model.history_] == printed
    assert model.n_iter_ == len(printed) and model.stop_reason_ in ("converged", "gradient_small")
    seconds = [r["seconds"] for r in model.history_]
    assert seconds == sorted(seconds)
    assert model.history_[-1]["gradient_norm"] < 0.1 * model.history_[0]["gradient_norm"]
    # Both samples' hidden nodes with their truth count; the last sample's
    # area is one of the program's ranking lines, the whole differs.
    assert all(r["hidden"] == 16 for r in model.history_)
    assert 0.5 < model.history_[-1]["auroc"] <= 1.0 and 0.0 < model.history_[-1]["aupr"] <= 1.0


def test_history_areas_of_one_graph_are_its_ranking_lines(tmp_path):
    """With a single sample, the areas over every sample together are the
    sample's own ranking line."""
    samples, names = read_graphs(TRAIN)
    X, edges, y, extra = fit_arguments(samples[:1])
    model = lanthix.GraphCRF(niter=8).fit(X, edges, y, feature_names=names, **extra)
    with open(TRAIN) as f:
        first = f.read().split("\n\n")[0] + "\n"
    (tmp_path / "one.txt").write_text(first)
    out = run(["-est", "-trainfile", "one.txt", "-niter", "8"], tmp_path)
    lines = re.findall(r"AUPR AUROC  ========   (\S+) (\S+)", out)
    assert [("%.4f" % r["aupr"], "%.4f" % r["auroc"]) for r in model.history_] == lines
