#!/usr/bin/env python3
"""Tests of tools/lanthix-convert's edge tables: CSV or TSV with a header,
the columns named by --source-col, --target-col and --type-col. Run with
pytest, or as a script (exit 77, a skip for CTest, without pytest)."""

import os
import subprocess
import sys

try:
    import pytest
except ImportError:
    print("skipped: no pytest for %s" % sys.executable)
    sys.exit(77)

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CONVERT = os.path.join(TOP, "tools", "lanthix-convert")

# Ids with a blank, a comma and quotes, which only a quoted CSV field holds.
NODES = '''id,label,x
alice smith,benign,1
"bob, jr",fraud,2
"say ""hi""",,3
dave,benign,4
'''
NODE_LINES = "+benign x:1\n+fraud x:2\n? x:3\n+benign x:4\n"


def run(tmp_path, edges_name, edges_text, *options):
    (tmp_path / "nodes.csv").write_text(NODES, encoding="utf-8")
    (tmp_path / edges_name).write_bytes(edges_text.encode("utf-8"))
    return subprocess.run([sys.executable, CONVERT, "test", "--nodes", "nodes.csv", "--edges", edges_name,
                           "-o", "out.txt", "--whole", *options],
                          cwd=tmp_path, capture_output=True, text=True)


GOOD = [
    pytest.param("edges.csv", 'source,target\nalice smith,"bob, jr"\n"say ""hi""",dave\n', [],
                 "#edge 0 1\n#edge 2 3\n", id="default column names"),
    pytest.param("links.CSV", 'weight,to,kind,from\n0.5,"bob, jr",pays,alice smith\n'
                 '1,alice smith,pays,"bob, jr"\n2,dave,shares device,"say ""hi"""\n',
                 ["--source-col", "from", "--target-col", "to", "--type-col", "kind"],
                 "#edge 0 1 pays\n#edge 2 3 shares_device\n", id="named columns in any order, repeat dropped"),
    pytest.param("edges.tsv", "source\ttarget\ttype\nbob, jr\tdave\t\n\n  alice smith \talice smith\tsame\n", [],
                 "#edge 1 3\n#edge 0 0 same\n", id="tsv, blanks around ids dropped, empty type, a loop"),
    pytest.param("edges.txt", 'a,b,type\n  alice smith ,"say ""hi""",t\n\n,,\n', ["--source-col", "a",
                 "--target-col", "b"], "#edge 0 2 t\n", id="a column option makes any name a table"),
]


@pytest.mark.parametrize("name, text, options, edge_lines", GOOD)
def test_edge_tables(tmp_path, name, text, options, edge_lines):
    done = run(tmp_path, name, text, *options)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "out.txt").read_text(encoding="utf-8") == NODE_LINES + edge_lines
    assert (tmp_path / "out.txt.map").read_text(encoding="utf-8").splitlines()[1:] == [
        "0\t0\talice smith\tbenign", "0\t1\tbob, jr\tfraud", '0\t2\tsay "hi"\t', "0\t3\tdave\tbenign"]


BAD = [
    pytest.param("edges.csv", "a,b\nalice smith,dave\n", [],
                 "edges.csv:1: no column 'source' in the header ('a', 'b'); name it with --source-col",
                 id="missing default column"),
    pytest.param("edges.csv", "source,target\nalice smith,dave\n", ["--type-col", "kind"],
                 "edges.csv:1: no column 'kind' in the header ('source', 'target'); name it with --type-col",
                 id="missing named column"),
    pytest.param("edges.csv", "source,target,source\ndave,dave,dave\n", [],
                 "edges.csv:1: the header has 2 columns named 'source' (--source-col)", id="ambiguous column"),
    pytest.param("edges.csv", "source,target,type\nalice smith,dave,t\n\ndave\n", [],
                 "edges.csv:4: 1 fields where the header has 3", id="short row"),
    pytest.param("edges.csv", 'source,target,type\ndave,dave,"two\nlines"\ndave,x,y,z\n', [],
                 "edges.csv:4: 4 fields where the header has 3", id="long row after a field over two lines"),
    pytest.param("edges.csv", "source,target\ndave,zed\n", [],
                 "edges.csv:2: node 'zed' is not in the node table", id="unknown id"),
    pytest.param("edges.csv", "source,target\n\"bob, jr\", \n", [],
                 "edges.csv:2: empty node id in column 'target'", id="empty id"),
    pytest.param("edges.tsv", "source\ttarget\ndave\talice smith\n\"bob, jr\"\tdave\n", [],
                 "edges.tsv:3: node '\"bob, jr\"' is not in the node table", id="tsv keeps quotes"),
    pytest.param("edges.csv", 'source,target\n"dave"x,dave\n', [],
                 "edges.csv:2: ',' expected after '\"'", id="bad quoting"),
    pytest.param("edges.csv", "source,target,type\ndave,dave,a b\ndave,dave,a_b\n", [],
                 "edges.csv:3: edge types 'a b' and 'a_b' both become 'a_b'", id="types that merge"),
    pytest.param("edges.csv", "", [], "edges.csv:1: empty edge table: a header line is needed", id="empty file"),
]


@pytest.mark.parametrize("name, text, options, message", BAD)
def test_bad_edge_tables_name_file_and_line_and_write_nothing(tmp_path, name, text, options, message):
    done = run(tmp_path, name, text, *options)
    assert done.returncode == 1
    assert done.stderr == f"lanthix-convert: {message}\n"
    assert sorted(os.listdir(tmp_path)) == sorted([name, "nodes.csv"])


if __name__ == "__main__":
    # No cache or bytecode left beside the sources.
    sys.dont_write_bytecode = True
    sys.exit(pytest.main(["-q", "-p", "no:cacheprovider", __file__]))
