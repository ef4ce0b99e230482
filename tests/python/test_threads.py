"""Training and prediction let other Python threads run: while they work,
the interpreter's lock is free, so a thread that only ticks is never held up
for long."""

import threading
import time

import numpy as np

import lanthix


def big_graph(n=20000, seed=1):
    rng = np.random.default_rng(seed)
    X = rng.random((n, 8)) * (rng.random((n, 8)) < 0.4)
    edges = rng.integers(0, n, (3 * n, 2))
    y = np.where(rng.random(n) < 0.3, rng.integers(0, 3, n), -1)
    return X, edges, y


def longest_pause(work):
    """Runs work in a thread; how long it took, and the longest gap between
    two ticks of this thread meanwhile."""
    done = threading.Event()
    thread = threading.Thread(target=lambda: (work(), done.set()))
    start = time.monotonic()
    thread.start()
    last, longest = start, 0.0
    while not done.is_set():
        now = time.monotonic()
        longest = max(longest, now - last)
        last = now
        time.sleep(0.001)
    thread.join()
    return time.monotonic() - start, longest


def test_fit_and_predict_release_the_interpreter():
    X, edges, y = big_graph()
    model = lanthix.GraphCRF(niter=6, n_threads=2)
    took, pause = longest_pause(lambda: model.fit(X, edges, y))
    assert took > 0.3 and pause < took / 3, (took, pause)
    took, pause = longest_pause(lambda: [model.predict_proba(X, edges) for _ in range(6)])
    assert took > 0.2 and pause < took / 3, (took, pause)
