#!/usr/bin/env python3
"""Tests of tools/lanthix-convert. With LANTHIX_BINARY set (as CTest does), the
round trip also trains and predicts with the program."""

import csv
import os
import subprocess
import sys
import tempfile
import unittest

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CONVERT = os.path.join(TOP, "tools", "lanthix-convert")
BINARY = os.environ.get("LANTHIX_BINARY")

# Two components (alice-bob, carol-dave) and a lone node; bob is hidden of
# unknown label, carol hidden with her true label; a feature name with a blank
# and one with a colon; zero and empty values are left out.
NODES = """id,label,verified,age years,charge:backs
alice,benign,1,0.9,0
bob,,0,0.25,0.5
carol,?fraud,0,0.1,0.8
dave,fraud,,0.3,1
eve,benign,1,,
"""
EDGES = """# a comment
alice bob pays
bob alice pays
carol dave
"""
TRAIN = """+benign verified:1 age_years:0.9
?benign age_years:0.25 charge_backs:0.5
#edge 0 1 pays

?fraud age_years:0.1 charge_backs:0.8
+fraud age_years:0.3 charge_backs:1
#edge 0 1

+benign verified:1
"""
MAP = """sample\tnode\tid\tlabel
0\t0\talice\tbenign
0\t1\tbob\t
1\t0\tcarol\t?fraud
1\t1\tdave\tfraud
2\t0\teve\tbenign
"""
WHOLE_TEST = """+benign verified:1 age_years:0.9
? age_years:0.25 charge_backs:0.5
?fraud age_years:0.1 charge_backs:0.8
+fraud age_years:0.3 charge_backs:1
+benign verified:1
#edge 0 1 pays
#edge 2 3
"""
# Rows out of order, as a table need not follow the map.
TABLE = """sample\tnode\tstatus\tgiven\tpredicted\tbenign\tfraud
1\t1\tknown\tfraud\tfraud\t0\t1
0\t0\tknown\tbenign\tbenign\t1\t0
0\t1\thidden\tbenign\tfraud\t0.25\t0.75
1\t0\thidden\tfraud\tfraud\t0.10000000000000001\t0.90000000000000002
2\t0\tknown\tbenign\tbenign\t1\t0
"""
CSV = """id,status,label,predicted,benign,fraud
alice,known,benign,benign,1,0
bob,hidden,,fraud,0.25,0.75
carol,hidden,fraud,fraud,0.10000000000000001,0.90000000000000002
dave,known,fraud,fraud,0,1
eve,known,benign,benign,1,0
"""


class ConvertCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def write(self, name, text):
        with open(self.path(name), "w", encoding="utf-8", newline="") as f:
            f.write(text)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), encoding="utf-8", newline="") as f:
            return f.read()

    def run_tool(self, *args, status=0):
        done = subprocess.run([sys.executable, CONVERT, *args], cwd=self.dir.name,
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, status, done.stderr)
        return done.stderr


class RoundTrip(ConvertCase):
    def test_tiny_graph_to_files_and_back(self):
        self.write("nodes.csv", NODES)
        self.write("edges.txt", EDGES)
        note = self.run_tool("train", "--nodes", "nodes.csv", "--edges", "edges.txt",
                             "-o", "train.txt")
        self.assertIn("1 hidden nodes of unknown label are written as '?benign'", note)
        self.assertEqual(self.read("train.txt"), TRAIN)
        self.assertEqual(self.read("train.txt.map"), MAP)
        # A test file keeps the unknown label as a bare '?'.
        self.run_tool("test", "--nodes", "nodes.csv", "--edges", "edges.txt", "-o", "new.txt",
                      "--map", "new.map", "--whole")
        self.assertEqual(self.read("new.txt"), WHOLE_TEST)
        self.write("table.txt", TABLE)
        self.run_tool("results", "--map", "train.txt.map", "--table", "table.txt", "-o", "out.csv")
        self.assertEqual(self.read("out.csv"), CSV)

    def test_tab_separated_table_and_escaped_ids(self):
        self.write("nodes.tsv", 'id\tlabel\tx\n"a,b"\tyes\t2\nc\\d\tno\t-1.5\n')
        self.write("edges.txt", '"a,b" c\\d link\n')
        self.run_tool("test", "--nodes", "nodes.tsv", "--edges", "edges.txt", "-o", "t.txt")
        self.assertEqual(self.read("t.txt"), "+yes x:2\n+no x:-1.5\n#edge 0 1 link\n")
        self.write("table.txt", "sample\tnode\tstatus\tgiven\tpredicted\tno\tyes\n"
                   "0\t0\tknown\tyes\tyes\t0\t1\n0\t1\tknown\tno\tno\t1\t0\n")
        self.assertIn("\tc\\\\d\t", self.read("t.txt.map"))
        self.run_tool("results", "--map", "t.txt.map", "--table", "table.txt", "-o", "out.csv")
        with open(self.path("out.csv"), newline="") as f:
            self.assertEqual([r[0] for r in csv.reader(f)], ["id", '"a,b"', "c\\d"])

    @unittest.skipUnless(BINARY, "LANTHIX_BINARY not set")
    def test_train_predict_and_back_with_the_program(self):
        self.write("nodes.csv", NODES)
        self.write("edges.txt", EDGES)
        self.run_tool("train", "--nodes", "nodes.csv", "--edges", "edges.txt", "-o", "train.txt")
        self.run_tool("test", "--nodes", "nodes.csv", "--edges", "edges.txt", "-o", "new.txt")
        for args in (["-est", "-trainfile", "train.txt", "-niter", "3", "-modelfile", "model.txt"],
                     ["-pred", "-modelfile", "model.txt", "-testfile", "new.txt"]):
            done = subprocess.run([BINARY, *args], cwd=self.dir.name, capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
        self.run_tool("results", "--map", "new.txt.map", "--table", "pred.txt", "-o", "out.csv")
        with open(self.path("out.csv"), newline="") as f:
            rows = list(csv.DictReader(f))
        self.assertEqual([(r["id"], r["status"], r["label"]) for r in rows],
                         [("alice", "known", "benign"), ("bob", "hidden", ""),
                          ("carol", "hidden", "fraud"), ("dave", "known", "fraud"),
                          ("eve", "known", "benign")])
        for r in rows:
            beliefs = {name: float(r[name]) for name in ("benign", "fraud")}
            self.assertAlmostEqual(sum(beliefs.values()), 1.0, places=12)
            self.assertEqual(r["predicted"], max(beliefs, key=beliefs.get))


class Examples(ConvertCase):
    def test_accounts_example_is_what_the_converter_makes_of_its_tables(self):
        accounts = os.path.join(TOP, "examples", "accounts")
        for command, split, out in (("train", "train", "train"), ("test", "new", "new")):
            with self.subTest(split=split):
                self.run_tool(command, "--nodes", os.path.join(accounts, f"{split}-accounts.csv"),
                              "--edges", os.path.join(accounts, f"{split}-links.txt"),
                              "-o", f"{out}.txt", "--map", f"{out}.map")
                for name in (f"{out}.txt", f"{out}.map"):
                    with open(os.path.join(accounts, name), encoding="utf-8", newline="") as f:
                        self.assertEqual(self.read(name), f.read(), name)


class FileModes(ConvertCase):
    def test_outputs_get_the_mode_of_the_umask_as_the_programs_do(self):
        self.write("nodes.csv", NODES)
        self.write("edges.txt", EDGES)
        self.write("train.txt.map", MAP)
        self.write("table.txt", TABLE)
        for mask in (0o022, 0o027):
            with self.subTest(umask=oct(mask)):
                def with_mask():
                    os.umask(mask)
                for args in (("train", "--nodes", "nodes.csv", "--edges", "edges.txt", "-o", "out.txt"),
                             ("results", "--map", "train.txt.map", "--table", "table.txt", "-o", "out.csv")):
                    done = subprocess.run([sys.executable, CONVERT, *args], cwd=self.dir.name,
                                          capture_output=True, text=True, preexec_fn=with_mask)
                    self.assertEqual(done.returncode, 0, done.stderr)
                names = ["out.txt", "out.txt.map", "out.csv"]
                if BINARY:
                    done = subprocess.run([BINARY, "-est", "-trainfile", "out.txt", "-niter", "1"],
                                          cwd=self.dir.name, capture_output=True, preexec_fn=with_mask)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    names.append("dict.txt")
                for name in names:
                    self.assertEqual(os.stat(self.path(name)).st_mode & 0o777, 0o666 & ~mask, name)
                    os.unlink(self.path(name))


class BadInput(ConvertCase):
    # (file to spoil, its text, the FILE:LINE the message must name)
    SAMPLE_CASES = [
        ("nodes.csv", "id,label,x\na,yes,1\nb,no\n", "nodes.csv:3: 2 fields where"),
        ("nodes.csv", "id,label,x\na,yes,1\nb,no,lots\n", "nodes.csv:3: feature x: 'lots'"),
        ("nodes.csv", "id,label,x\na,yes,1\nb,no,inf\n", "nodes.csv:3: feature x: 'inf' is not a finite"),
        ("nodes.csv", "id,label,x\na,yes,1\na,no,1\n", "nodes.csv:3: node id 'a' repeated"),
        ("nodes.csv", "id,label,x\na,yes,1\n,no,1\n", "nodes.csv:3: empty node id"),
        ("nodes.csv", "id,label,a b,a:b\na,yes,1,1\n", "nodes.csv:1: features 'a b' and 'a:b'"),
        ("nodes.csv", "id,label,x\na,yes,1\nb,y es,1\nc,y_es,1\n", "nodes.csv:4: labels 'y es' and 'y_es'"),
        ("edges.txt", "a b\nb\n", "edges.txt:2: 1 fields"),
        ("edges.txt", "a b t extra\n", "edges.txt:1: 4 fields"),
        ("edges.txt", "a b\n\na zed\n", "edges.txt:3: node 'zed' is not in the node table"),
    ]

    def test_bad_rows_name_file_and_line_and_write_nothing(self):
        for name, text, expected in self.SAMPLE_CASES:
            with self.subTest(text=text):
                self.write("nodes.csv", "id,label,x\na,yes,1\nb,no,0.5\n")
                self.write("edges.txt", "a b\n")
                self.write(name, text)
                message = self.run_tool("train", "--nodes", "nodes.csv", "--edges", "edges.txt",
                                        "-o", "out.txt", status=1)
                self.assertIn(expected, message)
                self.assertEqual(sorted(os.listdir(self.dir.name)), ["edges.txt", "nodes.csv"])

    def test_an_output_that_cannot_be_written_fails_without_claiming_success(self):
        self.write("nodes.csv", NODES)
        self.write("edges.txt", EDGES)
        message = self.run_tool("test", "--nodes", "nodes.csv", "--edges", "edges.txt",
                                "-o", "out.txt", "--map", "missing/out.map", status=1)
        self.assertEqual(message, "lanthix-convert: missing/out.map: No such file or directory\n")
        self.assertEqual(sorted(os.listdir(self.dir.name)), ["edges.txt", "nodes.csv"])

    RESULT_CASES = [
        ("sample\tnode\tstatus\tgiven\n", "table.txt:1: not a results table"),
        (TABLE.replace("0\t1\thidden\tbenign\tfraud\t0.25\t0.75\n", ""),
         "table.txt: 1 nodes of the map have no row, the first sample 0 node 1 (id 'bob')"),
        (TABLE.replace("2\t0\tknown", "3\t0\tknown"), "table.txt:6: sample 3 node 0 is not in the map"),
        (TABLE.replace("0\t0\tknown\tbenign\tbenign\t1\t0", "0\t0\tknown\t1\t0"), "table.txt:3: 5 fields"),
        (TABLE.replace("\thidden\tfraud", "\tmaybe\tfraud"), "table.txt:5: status 'maybe'"),
        (TABLE.replace("hidden\tbenign\tfraud", "hidden\tbenign\tfr\\aud"), "table.txt:4: bad escape"),
    ]

    def test_bad_results_tables(self):
        self.write("train.txt.map", MAP)
        for text, expected in self.RESULT_CASES:
            with self.subTest(expected=expected):
                self.write("table.txt", text)
                message = self.run_tool("results", "--map", "train.txt.map", "--table", "table.txt",
                                        "-o", "out.csv", status=1)
                self.assertIn(expected, message)
                self.assertFalse(os.path.exists(self.path("out.csv")))


if __name__ == "__main__":
    unittest.main()
