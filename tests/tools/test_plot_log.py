#!/usr/bin/env python3
"""Tests of tools/plot-log: a log the program writes becomes a PNG; a bad
line is named and nothing is written. Run with pytest, or as a script
(exit 77, a skip for CTest, without pytest or matplotlib)."""

import os
import subprocess
import sys

try:
    import pytest
    import matplotlib  # noqa: F401
except ImportError as missing:
    print("skipped: %s for %s" % (missing, sys.executable))
    sys.exit(77)

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PLOT = os.path.join(TOP, "tools", "plot-log")
BINARY = os.environ.get("LANTHIX_BINARY", os.path.join(TOP, "build", "lanthix"))


def plot(tmp_path, log_text):
    (tmp_path / "run.log").write_text(log_text, encoding="utf-8")
    return subprocess.run([sys.executable, PLOT, "run.log", "-o", "run.png"], cwd=tmp_path,
                          capture_output=True, text=True)


@pytest.mark.skipif(not os.path.exists(BINARY), reason="the program is not built")
def test_a_log_of_the_program_draws(tmp_path):
    train = os.path.join(TOP, "examples", "accounts", "train.txt")
    subprocess.run([BINARY, "-est", "-trainfile", train, "-niter", "5", "-log", "run.log"], cwd=tmp_path,
                   check=True, capture_output=True)
    done = subprocess.run([sys.executable, PLOT, "run.log", "-o", "run.png"], cwd=tmp_path,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "run.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


@pytest.mark.parametrize("text, message", [
    ('{"iteration": 1, "value": -2.5}\nnot json\n', "run.log:2: not a JSON object"),
    ('{"iteration": 1}\n', "run.log:1: no number 'value'"),
    ('{"end": "converged", "iteration": 0}\n', "run.log: no evaluation in the log"),
])
def test_bad_logs_are_named(tmp_path, text, message):
    done = plot(tmp_path, text)
    assert done.returncode == 1
    assert message in done.stderr
    assert not (tmp_path / "run.png").exists()
    assert sorted(os.listdir(tmp_path)) == ["run.log"]


if __name__ == "__main__":
    sys.exit(pytest.main([__file__, "-q", "-p", "no:cacheprovider"] + sys.argv[1:]))
