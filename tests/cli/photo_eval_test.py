"""The phone-photo evaluation (scripts/eval/photo_eval.py) still runs and its
judges still judge: two small photos through the photo itself, `pixwell
clean`, the OpenCV recipe, ImageMagick's chain and stand-ins whose faults are
known (a black frame, a blank page), with stand-in corner finders that print
the true corners and corners off by 2% of the picture. The generator's truth
is checked on the pixels, and the timing runs on a set without 12-megapixel
photos. The tool's path comes in PIXWELL."""

import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from PIL import Image, ImageOps

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
EVAL = os.path.join(ROOT, "scripts", "eval", "photo_eval.py")
sys.path.insert(0, os.path.join(ROOT, "scripts", "eval"))
import photo_pages  # noqa: E402

CONVERT = "/usr/bin/convert"
SIZE = (600, 800)
STAND_INS = {
    "framed": CONVERT + " {in} -auto-orient -bordercolor black -border 30 {out}",
    "blank": CONVERT + " {in} -auto-orient -fill white -colorize 100 {out}",
}
# A finder that prints the truth beside the photo, moved right by SHIFT of the width.
FINDER = ("import json, sys; t = json.load(open(sys.argv[1][:-4] + '.json')); "
          "print(sys.argv[1] + ': ' + ' '.join('%.2f,%.2f' % (x + SHIFT * t['width'], y) "
          "for x, y in t['corners']) + ' confidence 900')")


def finder(shift):
    code = FINDER.replace("SHIFT", repr(shift))
    return shlex.quote(sys.executable) + " -c " + shlex.quote(code) + " {in}"


class Generator(unittest.TestCase):
    """What a corner finder is tuned on: the truth must sit on the pixels."""

    def test_same_seed_same_file(self):
        seed = photo_pages.photo_seeds("tune", 1)[0]
        self.assertEqual(photo_pages.make_photo(seed, SIZE)["encoded"],
                         photo_pages.make_photo(seed, SIZE)["encoded"])

    def test_tune_and_report_seeds_are_even_and_odd(self):
        self.assertTrue(all(s % 2 == 0 for s in photo_pages.photo_seeds("tune", 20)))
        self.assertTrue(all(s % 2 == 1 for s in photo_pages.photo_seeds("report", 20)))

    def test_corners_are_the_paper_corners_of_the_upright_photo(self):
        # Sideways and upright ones among the first tune seeds.
        orientations = set()
        for seed in photo_pages.photo_seeds("tune", 10):
            photo = photo_pages.make_photo(seed, SIZE)
            orientations.add(photo["orientation"])
            with tempfile.TemporaryDirectory() as folder:
                path = photo_pages.save_photo(photo, os.path.join(folder, "p"))
                upright = ImageOps.exif_transpose(Image.open(path))
                with open(os.path.join(folder, "p.json")) as file:
                    truth = json.load(file)
            self.assertEqual(upright.size, (truth["width"], truth["height"]))
            gray = np.asarray(upright.convert("L"), np.float64)
            corners = np.array(truth["corners"])
            centre = corners.mean(axis=0)
            # Clockwise on the screen (y down): a positive signed area.
            x, y = corners[:, 0], corners[:, 1]
            self.assertGreater(np.dot(x, np.roll(y, -1)) - np.dot(np.roll(x, -1), y), 0)
            self.assertLess(corners[0].sum(), corners[2].sum())
            for corner in corners:
                inward = (centre - corner) / np.linalg.norm(centre - corner)
                inside = corner + 6 * inward
                outside = corner - 6 * inward
                self.assertGreater(gray[int(inside[1]), int(inside[0])],
                                   gray[int(outside[1]), int(outside[0])] + 20, (seed, corner))
        self.assertGreater(len(orientations), 1)


@unittest.skipUnless(shutil.which("tesseract") and os.path.exists(CONVERT),
                     "needs tesseract and ImageMagick (scripts/packages/eval.txt)")
class PhotoEval(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        command = [sys.executable, EVAL, "--count", "2", "--size", "%dx%d" % SIZE,
                   "--jobs", "2", "--contestants", "raw,clean,opencv,im",
                   "--pixwell", os.environ.get("PIXWELL", "pixwell"),
                   "--finder", "truth=" + finder(0.0), "--finder", "off=" + finder(0.02)]
        command += [part for name, template in STAND_INS.items()
                    for part in ("--cleaner", "%s=%s" % (name, template))]
        with tempfile.TemporaryDirectory() as folder:
            scores = os.path.join(folder, "photos.json")
            cls.done = subprocess.run(command + ["--json-out", scores], capture_output=True,
                                      text=True)
            # The tables are what the evaluation prints.
            cls.table = cls.done.stdout
            if cls.done.returncode == 0:
                with open(scores) as file:
                    cls.photos = json.load(file)["photos"]

    def setUp(self):
        self.assertEqual(self.done.returncode, 0, self.done.stderr)

    def scores(self, contestant):
        return [photo["scores"][contestant] for photo in self.photos]

    def test_tables_have_a_row_per_contestant_and_finder(self):
        sections = {}
        for section in self.table.split("### ")[1:]:
            title, _, body = section.partition("\n")
            sections[title] = [line.split(" | ")[0][2:] for line in body.splitlines()
                               if line.startswith("| ")][1:]
        contestants = ["raw", "clean", "opencv", "im"] + list(STAND_INS)
        self.assertEqual(sections["Text"], contestants)
        self.assertEqual(sections["Mean CER by kind of photo"], contestants)
        expected = ["truth", "off", "opencv"]
        if "pixwell page" in sections["Corners"]:
            expected.insert(0, "pixwell page")
        self.assertEqual(sorted(sections["Corners"]), sorted(expected))

    def test_true_corners_are_right_and_corners_two_percent_off_are_wrong(self):
        for photo in self.photos:
            self.assertLess(photo["finders"]["truth"]["error"], 1e-4)
            self.assertGreater(photo["finders"]["off"]["error"], 0.005)
        self.assertIn("| truth | 2 / 2 (100%)", self.table)
        self.assertIn("| off | 0 / 2 (0%)", self.table)

    def test_black_frame_is_table_at_the_edges(self):
        for page in self.scores("framed"):
            self.assertGreater(page["frame"], 0.9, page)
            self.assertGreater(page["edges"], 0, page)

    def test_blank_page_reads_nothing_and_leaves_no_table(self):
        for page in self.scores("blank"):
            self.assertEqual((page["cer"], page["frame"], page["edges"]), (1.0, 0.0, 0), page)

    def test_every_contestant_made_an_output(self):
        for name in ("raw", "clean", "opencv", "im"):
            for page in self.scores(name):
                self.assertFalse(page["failed"], (name, page))
                self.assertTrue(0.0 <= page["cer"] <= 1.0)

    def test_timing_draws_twelve_megapixel_photos_where_the_set_has_none(self):
        # The first TUNE photo is drawn at 1200 x 1600: timing used to divide by no photos.
        done = subprocess.run(
            [sys.executable, EVAL, "--count", "1", "--size", "%dx%d" % SIZE, "--jobs", "1",
             "--contestants", "clean", "--pixwell", os.environ.get("PIXWELL", "pixwell"),
             "--timing-photos", "1", "--timing-rounds", "1"], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("12-megapixel photo, one at a time (1 photos, 1 rounds)", done.stdout)
        self.assertRegex(done.stdout, r"\n\| clean \| [0-9.]+ \| [0-9.]+ \| 1\.00 \|")


if __name__ == "__main__":
    unittest.main()
