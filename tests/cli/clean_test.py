"""`pixwell clean`: a scanned page on a dark bed, dim and turned, comes out
1 bit (or gray with --gray), straight, with no dark line at its edges and
its text kept; a page without a bed is never cut; the files, folders,
pages, standard input and output and --jobs of the other commands; the
refused settings. The tool's path comes in PIXWELL."""

import io
import os
import random
import re
import subprocess
import sys
import unittest

from PIL import Image, ImageDraw, ImageFilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_test import PIXWELL, WorkDir, run  # noqa: E402

REPORT = re.compile(r"^clean (\d+) x (\d+) -> (\d+) x (\d+): (.*)$")


def text_page(size=(1000, 1300), paper=200, ink=70, seed=3):
    """Word-like bars in lines on even paper."""
    page = Image.new("L", size, paper)
    draw = ImageDraw.Draw(page)
    words = random.Random(seed)
    for top in range(120, size[1] - 120, 30):
        left = 120 + words.randrange(0, 30)
        while True:
            width = words.randrange(15, 90)
            if left + width > size[0] - 120:
                break
            draw.rectangle((left, top, left + width, top + 10), fill=ink)
            left += width + words.randrange(10, 22)
    return page


def scanned(page, degrees, bed=30, margin=70):
    """The page turned and laid on a dark bed, blurred a little, lit less
    toward the right."""
    turned = page.rotate(-degrees, resample=Image.BICUBIC, expand=True, fillcolor=bed)
    scan = Image.new("L", (turned.width + 2 * margin, turned.height + 2 * margin), bed)
    scan.paste(turned, (margin, margin))
    scan = scan.filter(ImageFilter.GaussianBlur(1))
    light = Image.linear_gradient("L").rotate(90).resize(scan.size)
    return Image.composite(scan, scan.point(lambda v: v * 3 // 5), light)


def dark_edge_lines(image, reach=40, share=0.2):
    """Rows and columns within `reach` of an edge more than `share` dark."""
    gray = image.convert("L")
    width, height = gray.size
    pixels = gray.load()
    found = []
    for y in list(range(reach)) + list(range(height - reach, height)):
        if sum(pixels[x, y] < 128 for x in range(width)) > share * width:
            found.append(("row", y))
    for x in list(range(reach)) + list(range(width - reach, width)):
        if sum(pixels[x, y] < 128 for y in range(height)) > share * height:
            found.append(("column", x))
    return found


class CleanWorkDir(WorkDir):
    def clean(self, *args):
        out = self.ok("clean", *args)
        reports = [REPORT.match(line) for line in out.splitlines() if line.startswith("clean ")]
        self.assertTrue(reports and all(reports), out)
        return reports, out


class Pages(CleanWorkDir):
    def test_a_turned_page_on_a_bed_comes_out_straight_1_bit_without_dark_edges(self):
        scanned(text_page(), 2.5).save(self.path("scan.png"))
        [report], _ = self.clean(self.path("scan.png"), self.path("page.png"))
        self.assertIn("removed", report.group(5))
        self.assertRegex(report.group(5), r"skew 2\.\d{4}deg confidence \d+, turned")
        self.assertTrue(report.group(5).endswith(", 1 bit by local"), report.group(5))
        out = Image.open(self.path("page.png"))
        self.assertEqual(out.mode, "1")
        self.assertEqual(dark_edge_lines(out), [])
        # The text is all there: about as much ink as the page drew.
        drawn = sum(v < 128 for v in text_page().getdata())
        ink = sum(v == 0 for v in out.convert("L").getdata())
        self.assertAlmostEqual(ink / drawn, 1.0, delta=0.15)
        # Straight: measuring the output finds no skew worth turning.
        measured = float(self.ok("skew", self.path("page.png")).split("deg")[0])
        self.assertLess(abs(measured), 0.1)

    def test_a_page_without_a_bed_keeps_its_size_and_dim_paper_becomes_white(self):
        text_page(paper=120, ink=60).save(self.path("dim.png"))
        [report], _ = self.clean(self.path("dim.png"), self.path("dim-out.png"), "--gray")
        self.assertEqual(report.group(1, 2), report.group(3, 4))
        self.assertIn("no bed", report.group(5))
        out = Image.open(self.path("dim-out.png"))
        self.assertEqual(out.mode, "L")
        self.assertGreater(out.getpixel((60, 60)), 245)

    def test_settings_can_be_overridden(self):
        scanned(text_page(), 2.0).save(self.path("scan.png"))
        [report], _ = self.clean(self.path("scan.png"), self.path("a.png"), "--border-level",
                                 "none", "--no-deskew", "--cell", "none", "--method", "adaptive")
        self.assertEqual(report.group(1, 2), report.group(3, 4))
        self.assertIn("no bed", report.group(5))
        self.assertIn("no deskew", report.group(5))
        self.assertIn("1 bit by adaptive window 61 strength 0.2", report.group(5))
        [report], _ = self.clean(self.path("scan.png"), self.path("b.png"), "--method", "local")
        self.assertTrue(report.group(5).endswith(", 1 bit by local"), report.group(5))


class Files(CleanWorkDir):
    def test_pages_folders_jobs_and_standard_streams(self):
        pages = [scanned(text_page(seed=n), n - 1.0) for n in range(3)]
        pages[0].save(self.path("book.tif"), save_all=True, append_images=pages[1:])
        for n in range(2):
            pages[n].save(self.path(f"p{n}.png"))
        reports, _ = self.clean(self.path("book.tif"), self.path("book-out.tif"))
        self.assertEqual(len(reports), 3)
        book = Image.open(self.path("book-out.tif"))
        self.assertEqual(book.n_frames, 3)
        self.assertEqual(book.info.get("compression"), "group4")
        reports, _ = self.clean(self.path("p0.png"), self.path("p1.png"), self.path("out/"),
                                "--jobs", "2")
        self.assertEqual(len(reports), 2)
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["p0.png", "p1.png"])
        with open(self.path("p1.png"), "rb") as source:
            result = subprocess.run([PIXWELL, "clean", "-", "-", "--format", "bmp"],
                                    stdin=source, capture_output=True, cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        piped = Image.open(io.BytesIO(result.stdout))
        self.assertEqual(piped.mode, "1")
        self.assertEqual(piped.tobytes(), Image.open(self.path("out/p1.png")).tobytes())


class Errors(CleanWorkDir):
    def test_bad_settings_are_refused_before_any_file_is_read(self):
        for args, fragment in [
            (["--cell", "12"], "power of two"),
            (["--cell", "2"], "out of range"),
            (["--border-level", "300"], "out of range"),
            (["--range", "50deg"], "--range"),
            (["--no-deskew", "--range", "3deg"], "--no-deskew"),
            (["--gray", "--method", "otsu"], "--gray"),
            (["--threshold", "100"], "--threshold needs --method threshold"),
            (["--min-confidence", "2000"], "out of range"),
        ]:
            self.refusal(["clean", "missing.png", "out.png", *args], 2, fragment)


if __name__ == "__main__":
    unittest.main()
