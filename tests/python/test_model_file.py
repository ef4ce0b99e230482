"""save() and load() keep a model whole, in the file lanthix -pred reads;
model files that cannot be read or are damaged raise naming file and line."""

import os

import numpy as np
import pytest

import lanthix
from graphtext import ACCOUNTS, fit_arguments, random_graphs, read_graphs, read_table, run, write_graphs


def random_model():
    samples = random_graphs(seed=5, labels=(3, 1, 2))
    y = [np.array([-1 if v is None else v for v in s["y"]], dtype=object) for s in samples]
    model = lanthix.GraphCRF(niter=10, score="marginal").fit(
        [s["X"] for s in samples], [s["edges"] for s in samples], y, edge_types=[s["edge_types"] for s in samples],
        triangles=[s["triangles"] for s in samples])
    return model, samples


def test_a_saved_model_predicts_as_before_and_as_the_program(tmp_path):
    model, samples = random_model()
    model.save(tmp_path / "m.lxm")
    loaded = lanthix.GraphCRF.load(tmp_path / "m.lxm", n_threads=2)
    # The label names, integers again.
    assert list(loaded.classes_) == list(model.classes_) and sorted(loaded.classes_) == [1, 2, 3]
    loaded.save(tmp_path / "again.lxm")
    assert (tmp_path / "again.lxm").read_bytes() == (tmp_path / "m.lxm").read_bytes()

    # The second graph to predict, its known nodes clamped, by both models
    # and by lanthix -pred from the saved file.
    new = random_graphs(seed=6, labels=(3, 1, 2))
    y = [np.array([-1 if v is None else v for v in s["y"]], dtype=object) for s in new]
    args = ([s["X"] for s in new], [s["edges"] for s in new], y)
    keywords = dict(edge_types=[s["edge_types"] for s in new], triangles=[s["triangles"] for s in new])
    before = np.concatenate(model.predict_proba(*args, **keywords))
    after = np.concatenate(loaded.predict_proba(*args, **keywords))
    assert after.tobytes() == before.tobytes()
    write_graphs(tmp_path / "new.txt", new, [str(j) for j in range(6)])
    run(["-pred", "-modelfile", "m.lxm", "-testfile", "new.txt", "-predfile", "pred.txt"], tmp_path)
    labels, table = read_table(tmp_path / "pred.txt")
    assert labels == [str(c) for c in model.classes_] and table.tobytes() == before.tobytes()
    assert list(np.concatenate(loaded.predict(*args, **keywords))) == [loaded.classes_[k] for k in
                                                                        before.argmax(axis=1)]
    with pytest.raises(ValueError, match="loaded model has no training graphs"):
        loaded.predict_proba()


def test_a_model_of_the_program_is_loaded_with_named_attributes(tmp_path):
    run(["-est", "-trainfile", os.path.join(ACCOUNTS, "train.txt"), "-modelfile", "m.txt", "-niter", "5"], tmp_path)
    model = lanthix.GraphCRF.load(tmp_path / "m.txt")
    assert list(model.classes_) == ["benign", "fraud"]
    [new], names = read_graphs(os.path.join(ACCOUNTS, "new.txt"))
    # Columns named by position would name no attribute of this model.
    with pytest.raises(ValueError, match="^feature_names: the model's attributes have names"):
        model.predict_proba(new["X"], new["edges"])
    run(["-pred", "-modelfile", "m.txt", "-testfile", os.path.join(ACCOUNTS, "new.txt"), "-predfile", "p.txt"],
        tmp_path)
    y = np.array([-1 if v is None else v for v in new["y"]], dtype=object)
    proba = model.predict_proba(new["X"], new["edges"], y, edge_types=new["edge_types"], feature_names=names)
    assert proba.tobytes() == read_table(tmp_path / "p.txt")[1].tobytes()


def damaged(tmp_path, replace):
    model, _ = random_model()
    model.save(tmp_path / "m.lxm")
    text = (tmp_path / "m.lxm").read_text()
    old, new = replace
    (tmp_path / "bad.lxm").write_text(text.replace(old, new, 1))
    return str(tmp_path / "bad.lxm")


@pytest.mark.parametrize("replace,line,what", [
    (("lanthix-model", "lanthix-mode"), 1, "not a model file"),
    (("labels 3", "labels x"), 2, "the value of 'labels' must be an integer"),
    (("\n", "\nlabels 3\n"), 3, "expected 'attributes N'"),
])
def test_a_damaged_model_file_names_file_and_line(tmp_path, replace, line, what):
    path = damaged(tmp_path, replace)
    with pytest.raises(ValueError, match="^%s:%d: %s" % (path, line, what)):
        lanthix.GraphCRF.load(path)


def test_files_that_cannot_be_read_or_written_raise_oserror(tmp_path):
    with pytest.raises(OSError, match="^%s: cannot open: No such file" % (tmp_path / "none.lxm")):
        lanthix.GraphCRF.load(tmp_path / "none.lxm")
    model, _ = random_model()
    target = tmp_path / "missing" / "m.lxm"
    with pytest.raises(OSError, match="^%s: cannot write: No such file" % target):
        model.save(target)
    assert not (tmp_path / "missing").exists()
