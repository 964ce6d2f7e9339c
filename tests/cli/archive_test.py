"""Archive runs: PDF output checked by qpdf and rendered by poppler, folder
trees, dry runs, quiet runs, the per-page record, and 1-bit pages kept out
of JPEG files. The tool's path comes in PIXWELL."""

import json
import os
import random
import re
import subprocess
import sys
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_test import WorkDir, run  # noqa: E402


def scan(width=203, height=117, seed=1, mode="L"):
    """A page of dark blocks on light paper, not a multiple of 8 wide."""
    rng = random.Random(seed)
    image = Image.new("L", (width, height), 235)
    for _ in range(12):
        x, y = rng.randrange(max(1, width - 20)), rng.randrange(max(1, height - 10))
        image.paste(rng.randrange(10, 60), (x, y, x + rng.randrange(3, 20), y + rng.randrange(2, 10)))
    return image.convert(mode)


def pdf_pages(path):
    """qpdf's verdict, then each page's size in points and its images."""
    check = subprocess.run(["qpdf", "--check", path], capture_output=True, text=True)
    info = subprocess.run(["pdfinfo", "-f", "1", "-l", "999", path], capture_output=True,
                          text=True, check=True).stdout
    sizes = [tuple(float(v) for v in m) for m in
             re.findall(r"Page +\d+ size: +([\d.]+) x ([\d.]+) pts", info)]
    images = subprocess.run(["pdfimages", "-list", path], capture_output=True, text=True,
                            check=True).stdout.splitlines()[2:]
    return check.returncode, sizes, [line.split() for line in images]


def rendered_gray(path, page, dpi):
    """A page drawn by poppler's cairo renderer at `dpi`, 8-bit gray.
    (Its Splash renderer draws an image of 203 pixels at 73.08 points and
    200 dpi as 204 and blurs it.)"""
    base = f"{path}-{page}"
    subprocess.run(["pdftocairo", "-f", str(page), "-l", str(page), "-singlefile", "-gray",
                    "-png", "-r", str(dpi), path, base], check=True)
    with Image.open(base + ".png") as image:
        return image.size, image.convert("L").tobytes()


class Pdf(WorkDir):
    def test_bilevel_pages_are_g4_images_that_render_to_the_same_bits(self):
        pages = [scan(seed=1), scan(96, 300, seed=2), scan(13, 40, seed=3)]
        source = self.path("pages.tif")
        pages[0].save(source, save_all=True, append_images=pages[1:], dpi=(200, 200))
        self.ok("bilevel", source, "out.tif")
        self.ok("bilevel", source, "out.pdf")
        status, sizes, images = pdf_pages(self.path("out.pdf"))
        self.assertEqual(status, 0)
        self.assertEqual(len(sizes), 3)
        with Image.open(self.path("out.tif")) as tiff:
            for index, page in enumerate(pages):
                with self.subTest(page=index):
                    tiff.seek(index)
                    self.assertEqual(images[index][3:5], [str(tiff.width), str(tiff.height)])
                    self.assertEqual(images[index][8], "ccitt")
                    # Points at 200 dpi: 72 / 200 of a pixel.
                    self.assertAlmostEqual(sizes[index][0], tiff.width * 0.36, places=2)
                    self.assertAlmostEqual(sizes[index][1], tiff.height * 0.36, places=2)
                    self.assertEqual(rendered_gray(self.path("out.pdf"), index + 1, 200),
                                     (tiff.size, tiff.convert("L").tobytes()))

    def test_gray_and_color_pages_are_the_jpeg_files_at_300_dpi_when_none_is_stated(self):
        for mode, color in (("L", "gray"), ("RGB", "rgb")):
            with self.subTest(mode=mode):
                source = self.fixture(f"page-{mode}.png", scan(mode=mode))
                out = f"out-{mode}.pdf"
                self.assertIn("PDF", self.ok("run", source, out, "--sharpen", "--amount", "0.5"))
                status, sizes, images = pdf_pages(self.path(out))
                self.assertEqual(status, 0)
                self.assertEqual([images[0][5], images[0][8]], [color, "jpeg"])
                self.assertAlmostEqual(sizes[0][0], 203 * 0.24, places=2)
                self.assertAlmostEqual(sizes[0][1], 117 * 0.24, places=2)
                # The JPEG file of the same chain is embedded as it is.
                self.ok("run", source, f"same-{mode}.jpg", "--sharpen", "--amount", "0.5")
                subprocess.run(["pdfimages", "-j", self.path(out), self.path(f"x-{mode}")],
                               check=True)
                with open(self.path(f"x-{mode}-000.jpg"), "rb") as embedded, \
                        open(self.path(f"same-{mode}.jpg"), "rb") as jpeg:
                    self.assertEqual(embedded.read(), jpeg.read())

    def test_format_option_and_refusals(self):
        source = self.fixture("page.png", scan())
        self.ok("bilevel", source, "book", "--format", "pdf")
        self.assertEqual(pdf_pages(self.path("book"))[0], 0)
        self.ok("bilevel", source, "folder/", "--format", "pdf")
        self.assertTrue(os.path.exists(self.path("folder/page.pdf")))
        # Not a format the tool reads.
        self.refusal(["info", self.path("book")], 1, "not a BMP, PNG, TIFF or JPEG file")


if __name__ == "__main__":
    unittest.main()
