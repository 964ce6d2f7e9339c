"""Tests of `pixwell bilevel --method ...` and the --bilevel step of `run`:
the threshold methods on small pictures whose right answer is known, the
adaptive default, the diffusion by name, and the refusals. The tool's path
comes in PIXWELL."""

import os
import unittest

from PIL import Image

from cli_test import WorkDir, run


def ramp(width=256, height=4):
    """Gray values 0..255 from left to right."""
    image = Image.new("L", (width, height))
    image.putdata([x * 256 // width for _ in range(height) for x in range(width)])
    return image


def lit_page(width=120, height=60):
    """Dark strokes every 12 columns on paper whose light falls from 230 on
    the left to 90 on the right: the strokes there are lighter than the
    paper on the left."""
    image = Image.new("L", (width, height))
    values = []
    for y in range(height):
        for x in range(width):
            paper = 230 - 140 * x // width
            values.append(paper // 3 if x % 12 in (5, 6) else paper)
    image.putdata(values)
    return image


def light_mask(path):
    with Image.open(path) as image:
        assert image.mode == "1", image.mode
        return [value != 0 for value in image.convert("L").getdata()]


class Methods(WorkDir):
    def bilevel(self, image, *options, name="out.bmp"):
        image.save(self.path("in.bmp"))
        self.ok("bilevel", self.path("in.bmp"), self.path(name), "--force", *options)
        return light_mask(self.path(name))

    def test_threshold_makes_light_exactly_the_values_above_it(self):
        for threshold in (0, 100, 128, 254):
            light = self.bilevel(ramp(), "--method", "threshold", "--threshold", threshold)
            self.assertEqual(light[:256], [value > threshold for value in range(256)], threshold)

    def test_otsu_splits_two_levels_and_adaptive_follows_the_light(self):
        two = Image.new("L", (40, 20), 200)
        two.paste(60, (10, 5, 30, 15))
        light = self.bilevel(two, "--method", "otsu")
        self.assertEqual(light, [value == 200 for value in two.getdata()])
        page = lit_page()
        strokes = [x % 12 in (5, 6) for _ in range(60) for x in range(120)]
        adaptive = self.bilevel(page, "--method", "adaptive", "--window", "15")
        self.assertEqual(adaptive, [not ink for ink in strokes])
        # One threshold for the whole page loses the dim paper or the bright strokes.
        self.assertNotEqual(self.bilevel(page, "--method", "otsu"), adaptive)

    def test_adaptive_is_the_default_and_run_steps_match_the_command(self):
        page = lit_page()
        strokes = [x % 12 in (5, 6) for _ in range(60) for x in range(120)]
        default = self.bilevel(page, name="a.bmp")
        self.assertEqual(default, [not ink for ink in strokes])
        for same in (["--method", "adaptive"],
                     ["--method", "adaptive", "--window", "61", "--strength", "0.2",
                      "--range", "auto"]):
            self.assertEqual(self.bilevel(page, *same, name="b.bmp"), default, same)
        # The diffusion is still there by name: shades become dots.
        mid_gray = Image.new("L", (64, 64), 128)
        dots = self.bilevel(mid_gray, "--method", "diffusion", name="c.bmp")
        self.assertLess(abs(sum(dots) - len(dots) / 2), len(dots) / 20)
        self.assertTrue(all(self.bilevel(mid_gray, name="d.bmp")))
        # (Not the diffusion: the command diffuses a BMP's rows in their
        # stored order, bottom-up here, and the chain top row first.)
        for options in ([], ["--method", "adaptive", "--window", "21", "--strength", "0.3"],
                        ["--method", "otsu"], ["--method", "threshold", "--threshold", "77"],
                        ["--method", "threshold"]):
            single = self.bilevel(page, *options, name="single.bmp")
            self.ok("run", self.path("in.bmp"), self.path("chain.bmp"), "--force", "--bilevel",
                    *options)
            self.assertEqual(light_mask(self.path("chain.bmp")), single, options)

    def test_refusals_name_the_option_and_write_nothing(self):
        ramp().save(self.path("in.bmp"))
        cases = [
            (["--method", "sauvola"], "expected diffusion, threshold, otsu, adaptive or local"),
            (["--threshold", "100"], "--threshold needs --method threshold"),
            (["--method", "otsu", "--window", "15"], "--window needs --method adaptive"),
            (["--method", "threshold", "--threshold", "256"], "out of range"),
            (["--method", "threshold", "--threshold", "1.5"], "whole number"),
            (["--method", "adaptive", "--window", "16"], "odd"),
            (["--method", "adaptive", "--window", "257"], "out of range"),
            (["--method", "adaptive", "--strength", "1.5"], "out of range"),
            (["--method", "adaptive", "--range", "300"], "out of range"),
        ]
        for options, fragment in cases:
            result = run("bilevel", self.path("in.bmp"), self.path("out.bmp"), *options)
            self.assertEqual(result.returncode, 2, options)
            lines = result.stderr.strip().splitlines()
            self.assertEqual(len(lines), 1, result.stderr)
            self.assertIn(fragment, lines[0])
            self.assertFalse(os.path.exists(self.path("out.bmp")))
        result = run("run", self.path("in.bmp"), self.path("out.bmp"), "--trim", "--strength", "0.5")
        self.assertEqual(result.returncode, 2)
        self.assertIn("does not belong to --trim", result.stderr)


if __name__ == "__main__":
    unittest.main()
