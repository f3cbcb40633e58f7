"""The table of a run read with Python's csv module: every column holds one
type, numbers with a '.' decimal point and NA for a missing value, so that
pandas' read_csv(sep="\\t") and R's read.delim type it without options.

usage: table_types_test.py KESTREL EXAMPLES_DIR TEST_DATA_DIR
"""
import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

KESTREL, EXAMPLES, TEST_DATA = sys.argv[1:4]

INTEGER = re.compile(r"-?[0-9]+\Z")
DECIMAL = {"rmsd": 4, "tm_query": 4, "tm_target": 4, "identity": 4, "z_score": 4, "distance": 6}
INTEGERS = ("query_length", "target_length", "aligned", "gaps", "time_ms")
TEXTS = ("method", "query", "target", "query_chain", "target_chain", "note")


class TableTypes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        data = os.path.join(cls.work, "pdb")
        shutil.copytree(os.path.join(EXAMPLES, "pdb"), data)
        # A structure TM-align cannot use and CE finds no path for.
        shutil.copy(os.path.join(TEST_DATA, "pdb", "tiny.pdb"), data)
        os.mkdir(os.path.join(cls.work, "scratch"))
        table = os.path.join(cls.work, "t.tsv")
        env = dict(os.environ, LC_ALL="de_DE.UTF-8", LC_NUMERIC="de_DE.UTF-8")
        subprocess.run([KESTREL, "--all-pairs", "--tsv", table, os.path.join(cls.work, "scratch"),
                        data, data, "-"], check=True, stdout=subprocess.DEVNULL, env=env)
        with open(table, newline="") as f:
            cls.rows = list(csv.DictReader(f, delimiter="\t", quoting=csv.QUOTE_NONE))
        with open(table, newline="") as f:
            cls.header = f.readline().rstrip("\n").split("\t")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def test_header_names_every_column_once_in_order(self):
        self.assertEqual(self.header, [
            "method", "query", "target", "query_chain", "target_chain", "query_length",
            "target_length", "aligned", "rmsd", "tm_query", "tm_target", "identity", "gaps",
            "z_score", "distance", "time_ms", "note"])

    def test_all_pairs_of_six_files_per_method(self):
        for method in ("tmalign", "ce", "usm"):
            self.assertEqual(sum(r["method"] == method for r in self.rows), 15, method)

    def test_numeric_columns_hold_numbers_or_na(self):
        for row in self.rows:
            self.assertIsNone(row.get(None), "more fields than the header")
            for column in INTEGERS:
                value = row[column]
                self.assertTrue(value == "NA" or INTEGER.match(value), (column, value))
            for column, places in DECIMAL.items():
                value = row[column]
                if value != "NA":
                    self.assertRegex(value, r"-?[0-9]+\.[0-9]{%d}\Z" % places, column)
                    float(value)

    def test_each_numeric_column_has_values_and_nas_where_the_method_has_none(self):
        for column in INTEGERS + tuple(DECIMAL):
            self.assertTrue(any(r[column] != "NA" for r in self.rows), column)
        for row in self.rows:
            if row["method"] == "usm":
                self.assertEqual(row["rmsd"], "NA")
                self.assertNotEqual(row["distance"], "NA")
            else:
                self.assertEqual(row["distance"], "NA")

    def test_text_columns_never_look_like_numbers_or_quotes(self):
        for row in self.rows:
            self.assertIn(row["method"], ("tmalign", "ce", "usm"))
            for column in TEXTS:
                self.assertFalse(row[column].startswith('"'), column)

    def test_unusable_structure_rows_say_why(self):
        notes = [r["note"] for r in self.rows if "tiny.pdb" in (r["query"], r["target"])
                 and r["method"] == "tmalign"]
        self.assertEqual(len(notes), 5)
        self.assertTrue(all("fewer than 3" in n for n in notes), notes)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
