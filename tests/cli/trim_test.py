"""The tool's tolerant trim (--fuzz, --threshold) on small generated scans:
a dark, noisy, JPEG-blurred border is removed to within 2 pixels of the
page, a page without a border is kept whole, and without the options trim
is the black-margin removal it always was. The tool's path comes in PIXWELL."""

import io
import unittest

import numpy as np
from PIL import Image

from cli_test import WorkDir, run


def scan(width, height, border, seed, jpeg=True):
    """A gray page inside a border of `border` = (left, top, right, bottom)
    pixels at gray 20..90 with noise and dust; a few text strokes on paper."""
    rng = np.random.default_rng(seed)
    page = rng.normal(230, 6, (height, width))
    for row in range(border[1] + 20, height - border[3] - 20, 14):
        page[row:row + 6, border[0] + 15:width - border[2] - 40] = 40
    dark = np.zeros((height, width), bool)
    dark[:border[1], :] = dark[height - border[3]:, :] = True
    dark[:, :border[0]] = dark[:, width - border[2]:] = True
    shade = np.linspace(20, 90, height)[:, None] + rng.normal(0, 15, (height, width))
    shade[rng.random((height, width)) < 0.01] = 240  # dust
    page[dark] = shade[dark]
    image = Image.fromarray(np.clip(page, 0, 255).astype(np.uint8)).convert("RGB")
    if jpeg:
        buffer = io.BytesIO()
        image.save(buffer, "JPEG", quality=60)
        image = Image.open(io.BytesIO(buffer.getvalue())).convert("RGB")
    return image


class TolerantTrim(WorkDir):
    def size_after(self, *args):
        self.ok(*args)
        with Image.open(self.path("out.bmp")) as image:
            return image.size

    def test_a_dark_border_goes_to_within_two_pixels_of_the_page(self):
        for seed, border in enumerate([(17, 23, 9, 31), (0, 12, 0, 0), (40, 0, 40, 0)]):
            self.fixture("scan.bmp", scan(240, 300, border, seed))
            width, height = self.size_after("trim", self.path("scan.bmp"), self.path("out.bmp"),
                                            "--fuzz", "50%", "--force")
            self.assertLessEqual(abs(width - (240 - border[0] - border[2])), 2, border)
            self.assertLessEqual(abs(height - (300 - border[1] - border[3])), 2, border)

    def test_a_page_without_a_border_is_kept_whole(self):
        self.fixture("page.bmp", scan(200, 150, (0, 0, 0, 0), 7))
        out = self.ok("trim", self.path("page.bmp"), self.path("out.bmp"), "--threshold", "128")
        self.assertIn("200 x 150 -> 200 x 150 (dark below 128)", out)

    def test_fuzz_is_a_share_of_255_and_run_steps_take_the_same_options(self):
        self.fixture("scan.bmp", scan(120, 90, (10, 10, 10, 10), 3, jpeg=False))
        for args, threshold in [(["--fuzz", "50"], 128), (["--fuzz", "15%"], 38),
                                (["--fuzz", "0"], 0), (["--threshold", "255"], 255)]:
            out = self.ok("run", self.path("scan.bmp"), self.path("out.bmp"), "--trim", *args,
                          "--force")
            self.assertIn(f"(dark below {threshold})", out)
        single = self.ok("trim", self.path("scan.bmp"), self.path("a.bmp"), "--threshold", "128")
        chained = self.ok("run", self.path("scan.bmp"), self.path("b.bmp"), "--trim",
                          "--threshold", "128", "--sharpen", "--amount", "0")
        self.assertEqual(single.splitlines()[0], chained.splitlines()[0])

    def test_without_options_trim_removes_only_the_black_margin(self):
        self.fixture("scan.bmp", scan(120, 90, (10, 10, 10, 10), 4, jpeg=False))
        out = self.ok("trim", self.path("scan.bmp"), self.path("out.bmp"))
        self.assertIn("trim 120 x 90 -> 120 x 88", out)  # only the multiple-of-4 trimming

    def test_a_picture_dark_everywhere_is_kept_and_said_so(self):
        self.fixture("dark.bmp", Image.new("L", (30, 20), 40))
        out = self.ok("trim", self.path("dark.bmp"), self.path("out.bmp"), "--fuzz", "50%")
        self.assertIn("30 x 20 -> 30 x 20 (dark below 128), kept as it is", out)

    def test_bad_values_are_refused(self):
        self.fixture("page.bmp", Image.new("L", (8, 8), 200))
        page, out = self.path("page.bmp"), self.path("out.bmp")
        for args, fragment in [
            (["trim", page, out, "--threshold", "256"], "between 0 and 255"),
            (["trim", page, out, "--threshold", "12.5"], "whole number"),
            (["trim", page, out, "--fuzz", "101%"], "between 0 and 100"),
            (["trim", page, out, "--fuzz", "-1"], "between 0 and 100"),
            (["trim", page, out, "--fuzz", "5", "--threshold", "9"], "cannot be combined"),
            (["run", page, out, "--sharpen", "--fuzz", "5"], "does not belong to --sharpen"),
        ]:
            self.refusal(args, 2, fragment)


if __name__ == "__main__":
    unittest.main()
