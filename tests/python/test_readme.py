"""The README's Python example runs as written and prints what the README
shows."""

import os
import re
import subprocess
import sys

from graphtext import TOP


def test_the_readme_example_prints_what_it_shows(tmp_path):
    with open(os.path.join(TOP, "README.md")) as f:
        section = f.read().split("\n## Python\n", 1)[1].split("\n## ", 1)[0]
    code, shown = re.findall(r"```(?:python)?\n(.*?)```", section, re.S)[:2]
    (tmp_path / "example.py").write_text(code)
    done = subprocess.run([sys.executable, "example.py"], cwd=tmp_path, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout == shown
    assert (tmp_path / "tumours.lxm").exists()
