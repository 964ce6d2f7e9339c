"""The pixwell tool's orientation: `pixwell orient` prints, per page, the
clockwise turn that makes it upright and a confidence; run's --orient step
turns the page exactly (pixels move, none is interpolated) when confident;
clean turns pages upright unless --no-orient. The tool's path comes in
PIXWELL."""

import os
import random
import re
import sys
import unittest

from PIL import Image, ImageDraw, ImageFont

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_test import WorkDir, run  # noqa: E402

LINE = re.compile(r"^(.+): (0|90|180|270) confidence (\d+)$")
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
WORDS = ("the quick brown fox jumps over a lazy dog while it looks at the bright light of "
         "the old hill and thinks of fields").split()


def text_page():
    """An upright page of Latin text."""
    page = Image.new("L", (1100, 1400), 238)
    draw = ImageDraw.Draw(page)
    face = ImageFont.truetype(FONT, 24)
    words = random.Random(8)
    for top in range(100, 1290, 34):
        draw.text((100, top), " ".join(words.choice(WORDS) for _ in range(13)).capitalize(),
                  font=face, fill=25)
    return page


def lying(page, degrees):
    """The page turned clockwise by `degrees`, exactly."""
    return page.rotate(-degrees, expand=True) if degrees else page.copy()


class OrientWorkDir(WorkDir):
    def measure(self, *paths):
        lines = self.ok("orient", *paths).strip().splitlines()
        found = [LINE.match(line) for line in lines]
        self.assertTrue(all(found), lines)
        return [(m.group(1), int(m.group(2)), int(m.group(3))) for m in found]


class Measure(OrientWorkDir):
    def test_prints_the_clockwise_turn_that_makes_each_page_upright(self):
        page = text_page()
        cases = {0: 0, 90: 270, 180: 180, 270: 90}
        paths = []
        for turn, answer in cases.items():
            name = "page%d.%s" % (turn, "png" if turn % 180 else "tif")
            lying(page, turn).save(self.path(name))
            paths.append(self.path(name))
        results = self.measure(*paths)
        self.assertEqual([r[0] for r in results], paths)
        for (path, turn, confidence), answer in zip(results, cases.values()):
            self.assertEqual(turn, answer, path)
            self.assertGreaterEqual(confidence, 500, path)
        # One file is named too: the line says which file it is about.
        [(name, _, _)] = self.measure(paths[0])
        self.assertEqual(name, paths[0])

    def test_a_blank_page_tells_nothing(self):
        Image.new("L", (600, 800), 240).save(self.path("blank.png"))
        self.assertEqual(self.measure(self.path("blank.png")), [(self.path("blank.png"), 0, 0)])


class Turn(OrientWorkDir):
    def test_run_orient_turns_the_page_upright_exactly(self):
        page = text_page()
        page.save(self.path("upright.png"))
        lying(page, 90).save(self.path("side.png"))
        output = self.ok("run", self.path("side.png"), self.path("out.png"), "--orient")
        self.assertIn("orient turned 270deg", output)
        with Image.open(self.path("out.png")) as out, Image.open(self.path("upright.png")) as up:
            self.assertEqual(out.size, up.size)
            self.assertEqual(list(out.convert("L").getdata()), list(up.getdata()))

    def test_run_orient_leaves_a_page_that_tells_nothing(self):
        Image.new("L", (500, 700), 240).save(self.path("blank.png"))
        output = self.ok("run", self.path("blank.png"), self.path("out.png"), "--orient",
                         "--min-confidence", "1")
        self.assertIn("orient left as it is (0 confidence 0)", output)
        with Image.open(self.path("out.png")) as out:
            self.assertEqual(out.size, (500, 700))

    def test_clean_turns_upright_unless_told_not_to(self):
        lying(text_page(), 270).save(self.path("side.png"))
        self.assertIn("orient turned 90deg",
                      self.ok("clean", self.path("side.png"), self.path("a.tif")))
        with Image.open(self.path("a.tif")) as cleaned:
            self.assertEqual(cleaned.size, (1100, 1400))
        self.assertIn("no orient", self.ok("clean", self.path("side.png"), self.path("b.tif"),
                                           "--no-orient"))
        with Image.open(self.path("b.tif")) as kept:
            self.assertEqual(kept.size, (1400, 1100))


class Errors(OrientWorkDir):
    def test_refuses_a_minimum_confidence_outside_1_to_1000(self):
        Image.new("L", (60, 40), 240).save(self.path("in.png"))
        for value in ("0", "1001"):
            result = run("run", self.path("in.png"), self.path("out.png"), "--orient",
                         "--min-confidence", value)
            self.assertEqual(result.returncode, 2, result.stderr)
            self.assertIn("--min-confidence", result.stderr)
        result = run("orient", self.path("in.png"), "--min-confidence", "5")
        self.assertEqual(result.returncode, 2, result.stderr)


if __name__ == "__main__":
    unittest.main()
