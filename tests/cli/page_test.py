"""The pixwell tool's photo commands: `pixwell page` prints the page's
corners in the upright picture (after the EXIF orientation) and a
confidence, `pixwell warp` and run's --warp warp the page found or given,
and clean warps a photo's page first while a scan takes the scan path with
the same output bits. The tool's path comes in PIXWELL."""

import os
import re
import sys
import unittest

import numpy as np
from PIL import Image, ImageDraw

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_test import WorkDir, run  # noqa: E402

LINE = re.compile(r"^(.+): (-?\d+),(-?\d+) (-?\d+),(-?\d+) (-?\d+),(-?\d+) (-?\d+),(-?\d+) "
                  r"confidence (\d+)$")
PAGE = [(150, 90), (590, 140), (560, 800), (90, 760)]


def desk():
    """A light page seen at an angle on a grainy brown table, 700 x 900."""
    rng = np.random.default_rng(1)
    table = rng.integers(70, 130, (900, 700, 1)) * np.array([1.0, 0.72, 0.48])
    photo = Image.fromarray(table.astype(np.uint8), "RGB")
    draw = ImageDraw.Draw(photo)
    draw.polygon(PAGE, fill=(232, 226, 205))
    for top in range(190, 700, 26):
        draw.line([(200, top), (500, top + 18)], fill=(35, 35, 35), width=7)
    return photo


def scan():
    """Paper to every edge with lines of text: no page edge."""
    page = Image.new("L", (700, 900), 235)
    draw = ImageDraw.Draw(page)
    for top in range(40, 860, 26):
        draw.line([(30, top), (670, top)], fill=30, width=7)
    return page


class PageWorkDir(WorkDir):
    def measure(self, *paths):
        lines = self.ok("page", *paths).strip().splitlines()
        found = [LINE.match(line) for line in lines]
        self.assertTrue(all(found), lines)
        return [(m.group(1), [int(v) for v in m.groups()[1:9]], int(m.group(10)))
                for m in found]


class Measure(PageWorkDir):
    def test_prints_the_corners_clockwise_from_the_top_left_and_a_confidence(self):
        desk().save(self.path("desk.png"))
        scan().save(self.path("scan.png"))
        (name, corners, confidence), (_, scan_corners, scan_confidence) = self.measure(
            self.path("desk.png"), self.path("scan.png"))
        self.assertEqual(name, self.path("desk.png"))
        self.assertGreaterEqual(confidence, 700)
        for found, true in zip(corners, [v for corner in PAGE for v in corner]):
            self.assertLessEqual(abs(found - true), 3)
        self.assertEqual((scan_corners, scan_confidence), ([0, 0, 699, 0, 699, 899, 0, 899], 0))

    def test_corners_are_in_the_upright_picture(self):
        # Stored a quarter turn off, with the EXIF orientation that turns it
        # upright: the corners come out as for the upright photo.
        photo = desk()
        stored = photo.transpose(Image.Transpose.ROTATE_90)
        exif = Image.Exif()
        exif[0x0112] = 6
        stored.save(self.path("sideways.jpg"), quality=95, exif=exif.tobytes())
        photo.save(self.path("upright.jpg"), quality=95)
        (_, sideways, _), (_, upright, _) = self.measure(self.path("sideways.jpg"),
                                                         self.path("upright.jpg"))
        for a, b in zip(sideways, upright):
            self.assertLessEqual(abs(a - b), 2)


class Warp(PageWorkDir):
    def test_warps_the_found_or_given_page_onto_an_upright_rectangle(self):
        desk().save(self.path("desk.png"))
        lines = self.ok("warp", "desk.png", "found.png")
        self.assertIn("(found, confidence", lines)
        _, corners, _ = self.measure(self.path("desk.png"))[0]
        quad = " ".join("%d,%d" % (corners[2 * k], corners[2 * k + 1]) for k in range(4))
        self.ok("warp", "desk.png", "given.png", "--quad", quad)
        found = np.asarray(Image.open(self.path("found.png")))
        given = np.asarray(Image.open(self.path("given.png")))
        self.assertTrue(np.array_equal(found, given))
        # The longer of the opposite sides: top 442, bottom 471; left 672, right 661.
        self.assertLessEqual(abs(found.shape[1] - 472), 3)
        self.assertLessEqual(abs(found.shape[0] - 673), 3)
        # No table at the middle of the edges.
        height, width = found.shape[:2]
        for row, column in ((1, width // 2), (height - 2, width // 2), (height // 2, 1),
                            (height // 2, width - 2)):
            self.assertGreater(found[row, column].min(), 150)
        self.ok("run", "desk.png", "chain.png", "--warp", "--quad", quad, "--method", "cubic")
        self.assertTrue(np.array_equal(np.asarray(Image.open(self.path("chain.png"))), given))

    def test_leaves_a_picture_without_a_page_as_it_is(self):
        scan().save(self.path("scan.png"))
        self.assertIn("no page found", self.ok("warp", "scan.png", "same.png"))
        self.assertTrue(np.array_equal(np.asarray(Image.open(self.path("scan.png"))),
                                       np.asarray(Image.open(self.path("same.png")))))

    def test_refuses_bad_options(self):
        desk().save(self.path("desk.png"))
        for options, fragment in ((["--quad", "1,2 3,4"], "four corners"),
                                  (["--quad", "a,b c,d e,f g,h"], "--quad"),
                                  (["--method", "copy"], "nearest, bilinear"),
                                  (["--quad", "0,0 9,0 9,9 0,9", "--min-confidence", "9"],
                                   "--min-confidence"),
                                  (["--fill", "300"], "--fill")):
            with self.subTest(options=options):
                self.refusal(["warp", "desk.png", "out.png", *options], 2, fragment)


class Clean(PageWorkDir):
    def test_warps_a_photos_page_and_leaves_a_scan_to_the_scan_path(self):
        desk().save(self.path("desk.png"))
        scan().save(self.path("scan.png"))
        photo_line = self.ok("clean", "desk.png", "desk-clean.png")
        self.assertIn("photo page", photo_line)
        cleaned = np.asarray(Image.open(self.path("desk-clean.png")).convert("L"))
        self.assertLessEqual(abs(cleaned.shape[1] - 463), 6)
        scan_line = self.ok("clean", "scan.png", "scan-clean.png")
        self.assertIn("no photo page (confidence 0)", scan_line)
        self.ok("clean", "scan.png", "scan-plain.png", "--no-photo")
        with open(self.path("scan-clean.png"), "rb") as a, \
                open(self.path("scan-plain.png"), "rb") as b:
            self.assertEqual(a.read(), b.read())


if __name__ == "__main__":
    unittest.main()
