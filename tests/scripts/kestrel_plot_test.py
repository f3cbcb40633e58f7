"""kestrel-plot on a real table and on tables it must refuse.

usage: kestrel_plot_test.py KESTREL_PLOT KESTREL EXAMPLES_DIR
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

PLOT, KESTREL, EXAMPLES = sys.argv[1:4]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    return struct.unpack(">II", head[16:24])


class KestrelPlot(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        os.mkdir(os.path.join(cls.work, "scratch"))
        pdb = os.path.join(EXAMPLES, "pdb")
        cls.table = os.path.join(cls.work, "t.tsv")
        subprocess.run([KESTREL, "--all-pairs", "--tsv", cls.table,
                        os.path.join(cls.work, "scratch"), pdb, pdb, "-"],
                       check=True, stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def plot(self, *args):
        return subprocess.run([sys.executable, PLOT, *args], capture_output=True, text=True)

    def path(self, name):
        return os.path.join(self.work, name)

    def test_png_of_three_methods_has_three_panels_of_700_by_700(self):
        out = self.path("p.png")
        run = self.plot(self.table, out)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(png_size(out), (2100, 700))

    def test_one_method_makes_one_panel(self):
        with open(self.table) as f:
            lines = [l for l in f if not l.startswith(("tmalign", "usm"))]
        only_ce = self.path("ce.tsv")
        with open(only_ce, "w") as f:
            f.writelines(lines)
        out = self.path("ce.png")
        self.assertEqual(self.plot(only_ce, out).returncode, 0)
        self.assertEqual(png_size(out), (700, 700))

    def test_svg_is_vector_output(self):
        out = self.path("p.svg")
        run = self.plot("--svg", self.table, out)
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(out) as f:
            self.assertIn("<svg", f.read(2000))

    def test_bad_tables_exit_2_with_a_message_naming_the_file(self):
        with open(self.table) as f:
            lines = f.readlines()
        header = lines[0]
        # A CE row whose RMSD has a decimal comma.
        columns = header.rstrip("\n").split("\t")
        fields = next(l for l in lines if l.startswith("ce\t")).rstrip("\n").split("\t")
        fields[columns.index("rmsd")] = "1,2345"
        comma_row = "\t".join(fields) + "\n"
        cases = {
            "missing.tsv": None,
            "empty.tsv": "",
            "header_only.tsv": header,
            "wrong_header.tsv": "a\tb\tc\n1\t2\t3\n",
            "bad_number.tsv": header + comma_row,
            "short_row.tsv": header + "ce\tq.pdb\n",
        }
        expected = {
            "missing.tsv": "cannot read",
            "empty.tsv": "empty file",
            "header_only.tsv": "no result rows",
            "wrong_header.tsv": "not a kestrel table",
            "bad_number.tsv": "not a number or NA",
            "short_row.tsv": "fields where the header has",
        }
        for name, text in cases.items():
            with self.subTest(name):
                path = self.path(name)
                if text is not None:
                    with open(path, "w") as f:
                        f.write(text)
                run = self.plot(path, self.path("bad.png"))
                self.assertEqual(run.returncode, 2)
                self.assertTrue(run.stderr.startswith(f"kestrel-plot: {path}: "), run.stderr)
                self.assertIn(expected[name], run.stderr)
                self.assertEqual(run.stderr.count("\n"), 1, run.stderr)

    def test_wrong_command_line_exits_2(self):
        self.assertEqual(self.plot(self.table).returncode, 2)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
