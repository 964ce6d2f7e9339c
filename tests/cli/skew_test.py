"""The pixwell tool's skew measure: `pixwell skew` prints the angle with the
sign --angle takes and a confidence, on every format the tool reads; the
--deskew step of run and the --deskew option of resample turn the page
straight and keep its size, or leave it alone below --min-confidence. The
tool's path comes in PIXWELL."""

import os
import random
import re
import sys
import unittest

from PIL import Image, ImageDraw

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_test import WorkDir, run  # noqa: E402

LINE = re.compile(r"^(?:(.+): )?(-?\d+\.\d{4})deg confidence (\d+)$")


def lined_page(degrees, size=(900, 640)):
    """Dark word-like bars on light paper, falling to the right by `degrees`."""
    page = Image.new("L", size, 235)
    draw = ImageDraw.Draw(page)
    words = random.Random(20)
    for top in range(90, size[1] - 90, 26):
        left = 110 + words.randrange(0, 30)
        while True:
            width = words.randrange(12, 80)
            if left + width > size[0] - 110:
                break
            draw.rectangle((left, top + words.randrange(0, 2), left + width, top + 9), fill=25)
            left += width + words.randrange(10, 20)
    # Lines falling to the right: the content turned clockwise on screen.
    return page.rotate(-degrees, resample=Image.BICUBIC, fillcolor=235)


def smooth_picture(size=(600, 400)):
    small = Image.radial_gradient("L").resize((6, 4))
    return small.resize(size, Image.BICUBIC)


class SkewWorkDir(WorkDir):
    def measure(self, *args):
        lines = self.ok("skew", *args).strip().splitlines()
        found = [LINE.match(line) for line in lines]
        self.assertTrue(all(found), lines)
        return [(m.group(1), float(m.group(2)), int(m.group(3))) for m in found]


class Measure(SkewWorkDir):
    def test_prints_the_angle_that_resample_turns_straight_in_every_format(self):
        page = lined_page(3.0)
        for name in ("page.bmp", "page.png", "page.tif", "page.jpg"):
            page.save(self.path(name))
            [(label, degrees, confidence)] = self.measure(self.path(name))
            self.assertIsNone(label)
            self.assertAlmostEqual(degrees, 3.0, delta=0.05, msg=name)
            self.assertGreater(confidence, 500, name)

    def test_names_each_file_and_gives_zero_for_a_picture_without_lines(self):
        lined_page(-4.5).save(self.path("lines.png"))
        smooth_picture().save(self.path("photo.png"))
        (first, second) = self.measure(self.path("lines.png"), self.path("photo.png"),
                                       "--range", "10deg")
        self.assertEqual(first[0], self.path("lines.png"))
        self.assertAlmostEqual(first[1], -4.5, delta=0.05)
        self.assertEqual(second, (self.path("photo.png"), 0.0, 0))

    def test_the_range_bounds_the_answer(self):
        lined_page(8.0).save(self.path("steep.png"))
        [(_, degrees, _)] = self.measure(self.path("steep.png"), "--range", "5deg")
        self.assertLessEqual(abs(degrees), 5.0)

    def test_skew_as_a_step_of_run_reports_before_and_after(self):
        lined_page(2.0).save(self.path("in.png"))
        out = self.ok("run", self.path("in.png"), self.path("out.png"), "--skew", "--deskew",
                      "--skew")
        angles = [float(m) for m in re.findall(r"^skew (-?\d+\.\d+)deg", out, re.M)]
        self.assertEqual(len(angles), 2, out)
        self.assertAlmostEqual(angles[0], 2.0, delta=0.05)
        self.assertAlmostEqual(angles[1], 0.0, delta=0.05)


class Deskew(SkewWorkDir):
    def test_run_deskew_straightens_and_keeps_the_size(self):
        for size in ((900, 640), (901, 639)):
            lined_page(-6.0, size).save(self.path("in.png"))
            self.ok("run", self.path("in.png"), self.path("out.png"), "--deskew", "--force")
            with Image.open(self.path("out.png")) as out:
                self.assertEqual(out.size, size)
            [(_, degrees, confidence)] = self.measure(self.path("out.png"))
            self.assertAlmostEqual(degrees, 0.0, delta=0.05)
            self.assertGreater(confidence, 0)

    def test_resample_deskew_turns_by_the_measured_angle(self):
        lined_page(1.5).save(self.path("in.bmp"))
        out = self.ok("resample", self.path("in.bmp"), self.path("out.bmp"), "--deskew",
                      "--method", "bilinear")
        self.assertRegex(out, r"deskew 1\.[45]\d+deg")
        with Image.open(self.path("out.bmp")) as turned:
            self.assertEqual(turned.size, (900, 640))
        [(_, degrees, _)] = self.measure(self.path("out.bmp"))
        self.assertAlmostEqual(degrees, 0.0, delta=0.05)

    def test_below_the_minimum_confidence_the_page_is_left_as_it_is(self):
        smooth_picture().save(self.path("photo.png"))
        out = self.ok("run", self.path("photo.png"), self.path("same.png"), "--deskew")
        self.assertIn("left as it is", out)
        lined_page(3.0).save(self.path("lines.png"))
        self.ok("run", self.path("lines.png"), self.path("kept.png"), "--deskew",
                "--min-confidence", "1000", "--range", "1deg")
        for source, result in (("photo.png", "same.png"), ("lines.png", "kept.png")):
            with Image.open(self.path(source)) as a, Image.open(self.path(result)) as b:
                self.assertEqual(list(a.getdata()), list(b.getdata()), result)


class Errors(SkewWorkDir):
    def test_bad_options_are_usage_errors_before_any_file_is_read(self):
        missing = self.path("missing.png")
        cases = [
            (["skew", missing, "--range", "50deg"], "--range"),
            (["skew", missing, "--range", "0deg"], "--range"),
            (["skew", missing, "--min-confidence", "3"], "--min-confidence"),
            (["run", missing, "out.png", "--deskew", "--min-confidence", "1001"],
             "--min-confidence"),
            (["resample", missing, "out.png", "--deskew", "--angle", "2deg"], "--deskew"),
            (["resample", missing, "out.png", "--range", "5deg"], "--range"),
        ]
        for args, fragment in cases:
            self.refusal(args, 2, fragment)

    def test_an_unreadable_file_fails_alone(self):
        lined_page(1.0).save(self.path("good.png"))
        with open(self.path("bad.png"), "wb") as stream:
            stream.write(b"not a picture")
        result = run("skew", self.path("bad.png"), self.path("good.png"), cwd=self.dir)
        self.assertEqual(result.returncode, 1)
        self.assertIn("bad.png", result.stderr)
        self.assertRegex(result.stdout, r"good\.png: (1\.0|0\.9)\d+deg confidence \d+")


if __name__ == "__main__":
    unittest.main()
