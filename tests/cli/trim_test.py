"""The tool's tolerant trim (--fuzz [N%], --threshold) on small generated
scans: a dark, noisy, JPEG-blurred border is removed to within 2 pixels of
the page, --fuzz counts from the border's own level, a page without a dark
edge (dim paper included) is kept whole, a trim next to a deskew leaves no
line of the scanner bed, and without the options trim is the black-margin
removal it always was. The tool's path comes in PIXWELL."""

import io
import unittest

import numpy as np
from PIL import Image, ImageDraw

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


def skewed_scan(width, height, degrees, seed, bed=35, margin=40):
    """A page of text strokes turned by `degrees` on a scanner bed at level
    `bed`, with about `margin` pixels of bed around it, and noise."""
    rng = np.random.default_rng(seed)
    page = Image.new("L", (width, height), 225)
    draw = ImageDraw.Draw(page)
    for row in range(50, height - 50, 16):
        x = 50
        while x < width - 80:
            word = int(rng.integers(10, 40))
            draw.rectangle((x, row, min(x + word, width - 50), row + 7), fill=40)
            x += word + int(rng.integers(6, 12))
    # The page is turned on the bed, so that its edges are blended into it
    # as a scanner's are, not cut into stairs.
    scan = Image.new("L", (width + 2 * margin, height + 2 * margin), bed)
    scan.paste(page, (margin, margin))
    scan = scan.rotate(degrees, resample=Image.BICUBIC, fillcolor=bed)
    values = np.asarray(scan, np.float64) + rng.normal(0, 6, (scan.height, scan.width))
    return Image.fromarray(np.clip(values, 0, 255).astype(np.uint8))


def darkest_edge_line(path, reach=40, level=128):
    """The largest share of dark pixels in a row or column within `reach`
    pixels of an edge."""
    with Image.open(path) as image:
        dark = np.asarray(image.convert("L")) < level
    return max(dark[:reach].mean(1).max(), dark[-reach:].mean(1).max(),
               dark[:, :reach].mean(0).max(), dark[:, -reach:].mean(0).max())


class TolerantTrim(WorkDir):
    def size_after(self, *args):
        self.ok(*args)
        with Image.open(self.path("out.bmp")) as image:
            return image.size

    def test_a_dark_border_goes_to_within_two_pixels_of_the_page(self):
        for options in (["--fuzz"], ["--fuzz", "15%"], ["--fuzz", "50%"], ["--fuzz", "auto"],
                        ["--threshold", "128"]):
            for seed, border in enumerate([(17, 23, 9, 31), (0, 12, 0, 0), (40, 0, 40, 0)]):
                with self.subTest(options=options, border=border):
                    self.fixture("scan.bmp", scan(240, 300, border, seed))
                    width, height = self.size_after("trim", self.path("scan.bmp"),
                                                    self.path("out.bmp"), *options, "--force")
                    self.assertLessEqual(abs(width - (240 - border[0] - border[2])), 2)
                    self.assertLessEqual(abs(height - (300 - border[1] - border[3])), 2)

    def test_a_page_without_a_dark_edge_is_kept_whole(self):
        # Dim paper whose light falls off to a third toward the right: its
        # darkest edge is far below the middle, and still paper.
        ramp = np.linspace(150, 50, 200)[None, :] * np.ones((150, 1))
        ramp[40:110:14, 30:170] *= 0.4
        dim = Image.fromarray(ramp.astype(np.uint8))
        for name, image in [("page.bmp", scan(200, 150, (0, 0, 0, 0), 7)), ("dim.bmp", dim)]:
            self.fixture(name, image)
            for options in (["--fuzz"], ["--fuzz", "15%"], ["--fuzz", "100%"]):
                with self.subTest(name=name, options=options):
                    out = self.ok("trim", self.path(name), self.path("out.bmp"), *options,
                                  "--force")
                    self.assertIn("200 x 150 -> 200 x 150 (kept as it is: no dark edge", out)
        out = self.ok("trim", self.path("page.bmp"), self.path("out.bmp"), "--threshold", "128",
                      "--force")
        self.assertIn("200 x 150 -> 200 x 150 (dark below 128)", out)

    def test_fuzz_counts_from_the_border_and_stops_halfway_to_the_paper(self):
        flat = np.full((90, 120), 220, np.uint8)
        flat[:10], flat[-10:], flat[:, :10], flat[:, -10:] = 40, 40, 40, 40
        flat[30:60:8, 20:100] = 60
        self.fixture("scan.bmp", Image.fromarray(flat))
        for args, level in [(["--fuzz", "15%"], 78), (["--fuzz", "15"], 78),
                            (["--fuzz", "0"], 40), (["--fuzz", "50%"], 130),
                            (["--fuzz"], 100), (["--fuzz=auto"], 100),
                            (["--threshold", "255"], 255)]:
            with self.subTest(args=args):
                out = self.ok("run", self.path("scan.bmp"), self.path("out.bmp"), "--trim",
                              *args, "--force")
                self.assertIn(f"dark below {level})", out)
                if args[0] != "--threshold":
                    self.assertIn("(border 40, paper 220, ", out)
        single = self.ok("trim", self.path("scan.bmp"), self.path("a.bmp"), "--fuzz", "15%")
        chained = self.ok("run", self.path("scan.bmp"), self.path("b.bmp"), "--trim",
                          "--fuzz", "15%", "--sharpen", "--amount", "0")
        self.assertEqual(single.splitlines()[0], chained.splitlines()[0])

    def test_fuzz_alone_leaves_the_next_argument_alone(self):
        self.fixture("scan.bmp", scan(120, 90, (10, 10, 10, 10), 3, jpeg=False))
        for args in (["trim", "--fuzz", "scan.bmp", "out.bmp"],
                     ["trim", "scan.bmp", "out.bmp", "--fuzz"],
                     ["run", "scan.bmp", "out.bmp", "--trim", "--fuzz", "--sharpen"]):
            with self.subTest(args=args):
                out = self.ok(*args, "--force")
                self.assertIn("trim 120 x 90 -> 100 x 70 (border ", out)

    def test_trim_next_to_a_deskew_leaves_no_line_of_the_bed(self):
        for seed, degrees in enumerate([3.0, -2.0, 0.5]):
            self.fixture("scan.bmp", skewed_scan(400, 520, degrees, seed))
            for chain in (["--trim", "--fuzz", "--deskew"], ["--deskew", "--trim", "--fuzz"],
                          ["--deskew", "--trim", "--fuzz", "15%", "--bilevel"],
                          ["--trim", "--threshold", "100", "--deskew", "--bilevel"]):
                with self.subTest(degrees=degrees, chain=chain):
                    out = self.ok("run", self.path("scan.bmp"), self.path("out.bmp"), *chain,
                                  "--force")
                    lines = [line.split()[0] for line in out.splitlines()]
                    # The lines of bed outside the tilted page's box go first.
                    self.assertEqual(lines[:4], ["trim", "deskew", "trim", "wrote"], out)
                    with Image.open(self.path("out.bmp")) as image:
                        width, height = image.size
                    # The paper, less the slivers where it blends into the bed.
                    self.assertTrue(400 - 10 <= width <= 400 and 520 - 10 <= height <= 520, out)
                    self.assertLess(darkest_edge_line(self.path("out.bmp")), 0.2, out)

    def test_print_askew_inside_a_straight_border_loses_the_border_before_the_turn(self):
        # A copy made askew: the paper's edges are straight, its text is not.
        page = np.asarray(skewed_scan(400, 520, 2.5, 4, bed=225, margin=0))
        scan = np.full((page.shape[0] + 60, page.shape[1] + 50), 35, np.uint8)
        scan[30:-30, 25:-25] = page
        self.fixture("scan.bmp", Image.fromarray(scan))
        for chain in (["--trim", "--fuzz", "--deskew"], ["--deskew", "--trim", "--fuzz", "--bilevel"]):
            with self.subTest(chain=chain):
                out = self.ok("run", self.path("scan.bmp"), self.path("out.bmp"), *chain,
                              "--force")
                with Image.open(self.path("out.bmp")) as image:
                    width, height = image.size
                    self.assertTrue(400 - 10 <= width <= 400 and 520 - 10 <= height <= 520, out)
                    # The corners the turn uncovers are paper, white.
                    self.assertEqual(image.convert("L").getpixel((0, 0)), 255, out)
                self.assertLess(darkest_edge_line(self.path("out.bmp")), 0.2, out)

    def test_a_deskew_of_a_page_without_a_bed_fills_as_before(self):
        page = skewed_scan(300, 360, 3.0, 5, bed=225)
        self.fixture("page.bmp", page)
        kept = "kept as it is: no dark edge before the turn"
        for chain, corner, said in [
                (["--trim", "--fuzz", "--deskew", "--bilevel"], 255, kept),
                (["--trim", "--fuzz", "--deskew"], 0, kept),
                (["--deskew", "--fill", "90", "--trim", "--fuzz"], 90, kept),
                (["--trim", "--threshold", "100", "--deskew", "--bilevel"], 255,
                 "380 x 440 -> 380 x 440 (dark below 100)")]:
            with self.subTest(chain=chain):
                out = self.ok("run", self.path("page.bmp"), self.path("out.bmp"), *chain,
                              "--force")
                self.assertIn(said, out)
                with Image.open(self.path("out.bmp")) as image:
                    self.assertEqual(image.size, page.size)
                    self.assertEqual(image.convert("L").getpixel((0, 0)), corner)

    def test_without_options_trim_removes_only_the_black_margin(self):
        self.fixture("scan.bmp", scan(120, 90, (10, 10, 10, 10), 4, jpeg=False))
        out = self.ok("trim", self.path("scan.bmp"), self.path("out.bmp"))
        self.assertIn("trim 120 x 90 -> 120 x 88", out)  # only the multiple-of-4 trimming

    def test_a_picture_dark_everywhere_is_kept_and_said_so(self):
        self.fixture("dark.bmp", Image.new("L", (30, 20), 40))
        out = self.ok("trim", self.path("dark.bmp"), self.path("out.bmp"), "--threshold", "128")
        self.assertIn("30 x 20 -> 30 x 20 (dark below 128), kept as it is", out)
        out = self.ok("trim", self.path("dark.bmp"), self.path("out.bmp"), "--fuzz", "--force")
        self.assertIn("30 x 20 -> 30 x 20 (kept as it is: no dark edge", out)

    def test_bad_values_are_refused(self):
        self.fixture("page.bmp", Image.new("L", (8, 8), 200))
        page, out = self.path("page.bmp"), self.path("out.bmp")
        for args, fragment in [
            (["trim", page, out, "--threshold", "256"], "between 0 and 255"),
            (["trim", page, out, "--threshold", "12.5"], "whole number"),
            (["trim", page, out, "--fuzz", "101%"], "between 0 and 100"),
            (["trim", page, out, "--fuzz", "-1"], "between 0 and 100"),
            (["trim", page, out, "--fuzz", "5", "--threshold", "9"], "cannot be combined"),
            (["trim", page, out, "--threshold", "9", "--fuzz"], "cannot be combined"),
            (["trim", page, out, "--fuzz", "5x"], "not a number"),
            (["run", page, out, "--sharpen", "--fuzz", "5"], "does not belong to --sharpen"),
        ]:
            self.refusal(args, 2, fragment)


if __name__ == "__main__":
    unittest.main()
