"""cmake --install puts the program, the module and the core library with
its CMake package under a prefix, where each works from there."""

import os
import subprocess
import sys

import pytest

BUILD = os.environ.get("LANTHIX_BUILD_DIR")


@pytest.mark.skipif(not BUILD, reason="needs LANTHIX_BUILD_DIR, the build tree CTest runs in")
def test_an_install_under_a_prefix_works_from_there(tmp_path):
    prefix = tmp_path / "prefix"
    # cmake --install would leave its manifest in the build tree: the same
    # install script runs with the manifest written here instead.
    with open(os.path.join(BUILD, "cmake_install.cmake")) as f:
        script = f.read()
    manifest = 'file(WRITE "%s/${CMAKE_INSTALL_MANIFEST}"' % BUILD
    assert manifest in script
    (tmp_path / "install.cmake").write_text(script.replace(manifest, 'file(WRITE "%s/manifest.txt"' % tmp_path))
    subprocess.run(["cmake", "-DCMAKE_INSTALL_PREFIX=%s" % prefix, "-P", str(tmp_path / "install.cmake")],
                   check=True, capture_output=True)
    assert subprocess.run([str(prefix / "bin" / "lanthix"), "--version"], capture_output=True,
                          text=True).stdout == "lanthix 1.0\n"

    # The module, on its own, from the prefix's dist-packages.
    version = "python%d.%d" % sys.version_info[:2]
    packages = prefix / "lib" / version / "dist-packages"
    # Two labels, three attributes, one edge type.
    probe = "import lanthix, numpy; print(lanthix.__file__); " \
            "m = lanthix.GraphCRF(niter=2).fit(numpy.eye(3), [[0, 1]], [0, 1, 1]); " \
            "print(m.predict(), len(m._model.weights))"
    done = subprocess.run([sys.executable, "-c", probe], cwd=tmp_path, capture_output=True, text=True,
                          env=dict(os.environ, PYTHONPATH=str(packages)))
    assert done.returncode == 0, done.stderr
    path, predicted = done.stdout.splitlines()
    assert path == str(packages / "lanthix" / "__init__.py") and predicted.startswith("[0 1 1] ")

    # A program of its own over the core library, through find_package.
    user = tmp_path / "user"
    user.mkdir()
    (user / "CMakeLists.txt").write_text(
        "cmake_minimum_required(VERSION 3.25)\nproject(user CXX)\nset(CMAKE_CXX_STANDARD 17)\n"
        "find_package(lanthix 1.0 REQUIRED)\nadd_executable(user main.cpp)\n"
        "target_link_libraries(user PRIVATE lanthix::lanthix_core)\n")
    (user / "main.cpp").write_text(
        '#include <cstdio>\n#include "model/WeightLayout.h"\n'
        'int main() { std::printf("[0 1 1] %lld\\n", WeightLayout::LayoutSize(2, 3, 1)); }\n')
    for step in (["cmake", "-S", str(user), "-B", str(user / "build"), "-DCMAKE_PREFIX_PATH=%s" % prefix],
                 ["cmake", "--build", str(user / "build")]):
        done = subprocess.run(step, capture_output=True, text=True)
        assert done.returncode == 0, done.stdout + done.stderr
    # The library lays out the weights as the module's model has them.
    assert subprocess.run([str(user / "build" / "user")], capture_output=True, text=True).stdout == predicted + "\n"
