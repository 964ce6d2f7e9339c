"""The tool's --fill for turns: what the uncovered corners take, in the
resample command and in run chains, and the white default before --bilevel.
The tool's path comes in PIXWELL."""

import sys
import unittest

from PIL import Image

from cli_test import WorkDir


def gray_page(width=60, height=40, level=150):
    return Image.new("RGB", (width, height), (level, level, level))


class Fill(WorkDir):
    def corner_and_center(self, path):
        with Image.open(path) as image:
            rgb = image.convert("RGB")
            w, h = rgb.size
            return rgb.getpixel((0, 0)), rgb.getpixel((w // 2, h // 2))

    def test_turned_corners_take_the_fill_and_the_page_keeps_its_value(self):
        cases = [([], (0, 0, 0)), (["--fill", "black"], (0, 0, 0)),
                 (["--fill", "white"], (255, 255, 255)), (["--fill", "77"], (77, 77, 77))]
        source = self.fixture(image=gray_page())
        for options, corner in cases:
            with self.subTest(options=options):
                out = self.path("out.bmp")
                line = self.ok("resample", source, out, "--angle", "10deg", *options,
                               "--force")
                self.assertEqual(self.corner_and_center(out), (corner, (150, 150, 150)))
                self.assertEqual("fill" in line, corner != (0, 0, 0), line)

    def test_a_chain_ending_in_bilevel_fills_white_unless_told(self):
        source = self.fixture(image=gray_page(level=40))
        for options, light_corner in [([], True), (["--fill", "black"], False),
                                      (["--fill", "white"], True)]:
            with self.subTest(options=options):
                out = self.path("out.bmp")
                self.ok("run", source, out, "--resample", "--angle", "12deg", *options,
                        "--bilevel", "--force")
                with Image.open(out) as image:
                    self.assertEqual(image.mode, "1")
                    self.assertEqual(image.getpixel((0, 0)) != 0, light_corner)

    def test_other_chains_keep_black(self):
        source = self.fixture(image=gray_page())
        out = self.path("out.bmp")
        self.ok("run", source, out, "--resample", "--angle", "10deg", "--sharpen", "--gray")
        with Image.open(out) as image:
            self.assertEqual(image.getpixel((0, 0)), 0)

    def test_a_fill_outside_the_byte_range_or_not_whole_is_refused(self):
        source = self.fixture(image=gray_page())
        for value in ("256", "-1", "12.5", "grey", ""):
            with self.subTest(value=value):
                self.refusal(["resample", source, self.path("out.bmp"), "--fill", value], 2,
                             "--fill")
                self.refusal(["run", source, self.path("out.bmp"), "--resample", "--fill",
                              value], 2, "--fill")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:])
