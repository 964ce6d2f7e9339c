"""The cleaning evaluation (scripts/eval/clean_eval.py) still runs and its
judges still judge: one small page of every kind through the scan itself,
the README's recipe and stand-in cleaners whose faults are known (a copy, a
crop that cuts the lower lines off, a black frame, white paint over the top
lines). The tool's path
comes in PIXWELL."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
EVAL = os.path.join(ROOT, "scripts", "eval", "clean_eval.py")
sys.path.insert(0, os.path.join(ROOT, "scripts", "eval"))
import clean_pages  # noqa: E402

CONVERT = "/usr/bin/convert"
STAND_INS = {
    "copy": "cp {in} {out}",
    "cut": CONVERT + " {in} -crop 100%x60%+0+0 +repage {out}",
    "framed": CONVERT + " {in} -bordercolor black -border 12 {out}",
    "painted": CONVERT + " {in} -fill white -draw 'rectangle 0,0 4000,330' {out}",
}


@unittest.skipUnless(shutil.which("tesseract") and os.path.exists(CONVERT),
                     "needs tesseract and ImageMagick (scripts/packages/eval.txt)")
class CleanEval(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp()
        table, scores = (os.path.join(cls.folder, name) for name in ("table.md", "pages.json"))
        command = [sys.executable, EVAL, "--dpi", "150", "--pages", "1", "--jobs", "6",
                   "--contestants", "raw,readme",
                   "--pixwell", os.environ.get("PIXWELL", "pixwell"),
                   "--table-out", table, "--json-out", scores]
        for name, template in STAND_INS.items():
            command += ["--cleaner", "%s=%s" % (name, template)]
        cls.done = subprocess.run(command, capture_output=True, text=True)
        if cls.done.returncode == 0:
            with open(table) as file:
                cls.table = file.read()
            with open(scores) as file:
                cls.pages = json.load(file)["pages"]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def setUp(self):
        self.assertEqual(self.done.returncode, 0, self.done.stderr)

    def scores(self, contestant):
        return [page for page in self.pages if page["contestant"] == contestant]

    def test_table_has_a_row_per_contestant_for_every_kind(self):
        names = ["raw", "readme"] + list(STAND_INS)
        sections = re.split(r"^### ", self.table, flags=re.MULTILINE)[1:]
        self.assertEqual([s.split(" (")[0] for s in sections],
                         list(clean_pages.KINDS) + ["all kinds"])
        for section in sections:
            rows = [line for line in section.splitlines() if line.startswith("| ")]
            header, body = rows[0], rows[1:]
            self.assertEqual(header.count("|"), 11)
            self.assertEqual([row.split(" | ")[0][2:] for row in body][:len(names)], names)
            for row in body:
                self.assertEqual(row.count("|"), 11, row)
        self.assertIn("| OpenCV adaptive, best of grid", self.table)

    def test_copy_of_the_scan_reads_as_the_scan(self):
        for raw, copy in zip(self.scores("raw"), self.scores("copy")):
            self.assertEqual(raw["kind"], copy["kind"])
            self.assertAlmostEqual(raw["cer"], copy["cer"], places=9)
            self.assertEqual((copy["cut"], copy["edges"]), (0, raw["edges"]), copy)

    def test_crop_through_the_text_is_text_cut(self):
        for page in self.scores("cut"):
            self.assertTrue(page["registered"], page)
            self.assertGreater(page["cut"], 0, page)

    def test_white_paint_over_the_heading_loses_words_and_cuts_nothing(self):
        for page in self.scores("painted"):
            self.assertEqual(page["cut"], 0, page)
            self.assertGreater(page["erased"], 0, page)
        self.assertTrue(all(page["erased"] == 0 for page in self.scores("copy")))

    def test_black_frame_is_a_dark_edge_and_cuts_nothing(self):
        for page in self.scores("framed"):
            self.assertGreater(page["edges"], 0, page)
            self.assertEqual(page["cut"], 0, page)

    def test_recipe_reports_its_angle_and_faint_pages_their_ink(self):
        readme = self.scores("readme")
        self.assertTrue(all(page["skew_error"] is not None for page in readme
                            if not page["failed"]))
        faint = [page for page in readme if page["kind"] == "faint"]
        self.assertTrue(all(0.0 <= page["ink_f"] <= 1.0 for page in faint))


if __name__ == "__main__":
    unittest.main()
