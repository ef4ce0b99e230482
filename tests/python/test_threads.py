"""Training and prediction let other Python threads run: while they work,
the interpreter's lock is free, so a thread that only ticks is never held up
for long."""

import threading
import time

import numpy as np

import lanthix


def random_graph(n, seed=1):
    rng = np.random.default_rng(seed)
    X = rng.random((n, 8)) * (rng.random((n, 8)) < 0.4)
    edges = rng.integers(0, n, (3 * n, 2))
    y = np.where(rng.random(n) < 0.3, rng.integers(0, 3, n), -1)
    return X, edges, y


def longest_pause(work):
    """Runs one call of work in a thread; how long it took, and the longest
    gap between two ticks of this thread meanwhile. A call that held the
    interpreter's lock throughout would show a gap as long as itself."""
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


def long_enough(make_call, n=20000, at_least=0.25):
    """The call on graphs doubled in size until one call takes at_least
    seconds, so that a lock held throughout stands clear of the ticks' own
    jitter however fast the machine."""
    while True:
        call = make_call(*random_graph(n))
        start = time.monotonic()
        call()
        if time.monotonic() - start >= at_least or n >= 1 << 22:
            return call
        n *= 2


def test_fit_and_predict_release_the_interpreter():
    def fitting(X, edges, y):
        return lambda: lanthix.GraphCRF(niter=6, n_threads=2).fit(X, edges, y)

    def predicting(X, edges, y):
        model = lanthix.GraphCRF(niter=2, n_threads=2).fit(X, edges, y)
        return lambda: model.predict_proba(X, edges)

    for make_call in (fitting, predicting):
        took, pause = longest_pause(long_enough(make_call))
        assert pause < took / 3, (make_call.__name__, took, pause)
