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


def text_page(width=400, height=300, seed=7):
    """Lines of dark words on light paper, for the skew measure."""
    rng = random.Random(seed)
    image = Image.new("L", (width, height), 235)
    for top in range(30, height - 30, 18):
        x = 30
        while x < width - 60:
            length = rng.randrange(12, 40)
            image.paste(30, (x, top, x + length, top + 7))
            x += length + rng.randrange(6, 12)
    return image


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

    def test_lossless_pages_are_deflated_rows_equal_to_the_tiff_output(self):
        for mode, color in (("L", "gray"), ("RGB", "rgb")):
            with self.subTest(mode=mode):
                source = self.fixture(f"page-{mode}.png", scan(mode=mode))
                self.ok("run", source, f"{mode}.tif", "--sharpen")
                self.ok("run", source, f"{mode}.pdf", "--sharpen", "--lossless")
                status, _, images = pdf_pages(self.path(f"{mode}.pdf"))
                self.assertEqual([status, images[0][5], images[0][8]], [0, color, "image"])
                subprocess.run(["pdfimages", "-png", self.path(f"{mode}.pdf"),
                                self.path(f"x-{mode}")], check=True)
                with Image.open(self.path(f"x-{mode}-000.png")) as drawn, \
                        Image.open(self.path(f"{mode}.tif")) as tiff:
                    self.assertEqual((drawn.mode, drawn.tobytes()), (tiff.mode, tiff.tobytes()))
        # A JPEG file has no lossless form.
        self.refusal(["run", source, "page.jpg", "--sharpen", "--lossless"], 2,
                     "--lossless", "JPEG")

    def test_format_option_and_refusals(self):
        source = self.fixture("page.png", scan())
        self.ok("bilevel", source, "book", "--format", "pdf")
        self.assertEqual(pdf_pages(self.path("book"))[0], 0)
        self.ok("bilevel", source, "folder/", "--format", "pdf")
        self.assertTrue(os.path.exists(self.path("folder/page.pdf")))
        # Not a format the tool reads.
        self.refusal(["info", self.path("book")], 1, "not a BMP, PNG, TIFF or JPEG file")


def leftovers(folder):
    """Temporary files of the tool left in `folder`."""
    return [name for name in os.listdir(folder) if name.startswith(".pixwell-")]


class Combined(WorkDir):
    """Many inputs and pages into one PDF or TIFF file, in the order given."""

    def inputs(self):
        """a.png (one page), b.tif (two pages), c.jpg (color): four pages
        of four sizes, so the order shows in the sizes."""
        scan(60, 40, seed=1).save(self.path("a.png"), dpi=(200, 200))
        scan(70, 50, seed=2).save(self.path("b.tif"), save_all=True,
                                  append_images=[scan(80, 60, seed=3)])
        scan(90, 70, seed=4, mode="RGB").save(self.path("c.jpg"))
        return ["a.png", "b.tif", "c.jpg"], [(60, 40), (70, 50), (80, 60), (90, 70)]

    def test_every_page_of_every_input_in_one_file_in_order(self):
        names, sizes = self.inputs()
        self.assertIn("4 pages, PDF", self.ok("run", *names, "book.pdf", "--sharpen"))
        status, _, images = pdf_pages(self.path("book.pdf"))
        self.assertEqual(status, 0)
        self.assertEqual([(int(i[3]), int(i[4])) for i in images], sizes)
        self.assertEqual([i[5] for i in images], ["gray", "gray", "gray", "rgb"])
        self.assertIn("4 pages, TIFF", self.ok("bilevel", *names, "book.tif"))
        with Image.open(self.path("book.tif")) as tiff:
            found = []
            for index in range(tiff.n_frames):
                tiff.seek(index)
                found.append((tiff.size, tiff.mode))
        self.assertEqual(found, [(size, "1") for size in sizes])
        # The 1-bit PDF of the same pages draws them as the TIFF holds them.
        self.ok("bilevel", *names, "bilevel.pdf")
        with Image.open(self.path("book.tif")) as tiff:
            tiff.seek(0)
            self.assertEqual(rendered_gray(self.path("bilevel.pdf"), 1, 200),
                             (tiff.size, tiff.convert("L").tobytes()))
        # Without a name of a format of many pages, OUT is still a folder.
        self.ok("bilevel", *names, "pages")
        self.assertEqual(sorted(os.listdir(self.path("pages"))), ["a.png", "b.tif", "c.png"])

    def test_a_folder_gives_its_files_in_name_order(self):
        names, sizes = self.inputs()
        os.makedirs(self.path("scans/deeper"))
        for name in reversed(names):
            os.rename(self.path(name), self.path(f"scans/{name}"))
        scan(30, 20, seed=5).save(self.path("scans/deeper/d.png"))
        with open(self.path("scans/notes.txt"), "w") as stream:
            stream.write("not a picture\n")
        lines = self.ok("clean", "scans", "book.pdf").splitlines()
        self.assertIn("skipped scans/notes.txt (not a picture file this tool reads)", lines)
        status, _, images = pdf_pages(self.path("book.pdf"))
        self.assertEqual((status, len(images)), (0, 4))
        self.assertEqual({i[8] for i in images}, {"ccitt"})
        self.ok("clean", "-r", "scans", "tree.pdf")
        self.assertEqual(len(pdf_pages(self.path("tree.pdf"))[2]), 5)
        self.assertIn("would write dry.pdf (PDF, 5 pages) from 4 files",
                      self.ok("clean", "-r", "scans", "dry.pdf", "--dry-run"))
        self.assertFalse(os.path.exists(self.path("dry.pdf")))

    def test_a_failed_input_leaves_no_file(self):
        names, _ = self.inputs()
        with open(self.path("b.tif"), "rb") as stream:
            data = stream.read()
        with open(self.path("cut.tif"), "wb") as stream:
            stream.write(data[:len(data) // 2])
        for out in ("book.pdf", "book.tif"):
            with self.subTest(out=out):
                result = run("bilevel", "a.png", "cut.tif", "c.jpg", out, cwd=self.dir)
                self.assertEqual(result.returncode, 1)
                self.assertIn("cut.tif", result.stderr)
                self.assertIn(f"{out} not written", result.stderr)
                self.assertFalse(os.path.exists(self.path(out)))
                self.assertEqual(leftovers(self.dir), [])
        # An existing book is refused before any work, kept with --force.
        self.ok("bilevel", *names, "book.pdf")
        self.refusal(["bilevel", *names, "book.pdf"], 1, "already exists")
        self.ok("bilevel", *names, "book.pdf", "--force")


class Trees(WorkDir):
    def tree(self):
        """in/ with pictures at two depths, a text file and a stray PDF."""
        os.makedirs(self.path("in/a/b"))
        scan(seed=4).save(self.path("in/top.png"))
        scan(seed=5, mode="RGB").save(self.path("in/a/photo.jpg"))
        scan(seed=6).save(self.path("in/a/b/deep.tif"))
        with open(self.path("in/a/notes.txt"), "w") as stream:
            stream.write("not a picture\n")
        with open(self.path("in/a/b/old.pdf"), "wb") as stream:
            stream.write(b"%PDF-1.4\n")
        return ["a/b/deep.tif", "a/photo.png", "top.png"]

    def outputs(self, folder="out"):
        found = []
        for root, _, names in os.walk(self.path(folder)):
            found += [os.path.relpath(os.path.join(root, n), self.path(folder)) for n in names]
        return sorted(found)

    def test_a_folder_needs_recursive_and_then_mirrors_its_tree(self):
        expected = self.tree()
        self.refusal(["run", "in", "out", "--bilevel"], 1, "in: a folder", "--recursive")
        lines = self.ok("run", "-r", "in", "out", "--bilevel").splitlines()
        self.assertEqual(self.outputs(), expected)
        skipped = [line for line in lines if line.startswith("skipped")]
        self.assertEqual(sorted(skipped), [
            "skipped in/a/b/old.pdf (not a picture file this tool reads)",
            "skipped in/a/notes.txt (not a picture file this tool reads)"])
        # The output folder inside the input is not read back as input.
        self.ok("clean", "--recursive", "in", "in/clean/")
        self.ok("clean", "--recursive", "in", "in/clean/", "--force")
        self.assertEqual(self.outputs("in/clean"), expected)
        # Measures too take a tree: six pictures (three of them clean's) and
        # two skipped files.
        self.assertEqual(len(self.ok("skew", "-r", "in").splitlines()), 8)

    def test_dry_run_writes_nothing_and_names_what_would_be_refused(self):
        expected = self.tree()
        lines = self.ok("run", "--recursive", "in", "out", "--trim", "--bilevel",
                        "--dry-run").splitlines()
        self.assertFalse(os.path.exists(self.path("out")))
        self.assertIn("would write out/a/photo.png (PNG) from in/a/photo.jpg", lines)
        self.assertEqual(len([line for line in lines if line.startswith("would write")]), 3)
        self.ok("run", "--recursive", "in", "out", "--trim", "--bilevel")
        result = run("run", "-r", "in", "out", "--trim", "--bilevel", "--dry-run", cwd=self.dir)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.count("already exists"), len(expected))
        self.assertIn("3 of 3 files would fail", result.stderr)
        # A page the output cannot hold is found from the headers.
        scan().save(self.path("two.tif"), save_all=True, append_images=[scan(seed=9)])
        self.refusal(["gray", "two.tif", "two.png", "--dry-run"], 1, "2 pages", "TIFF or PDF")

    def test_quiet_keeps_errors_and_measures_only(self):
        self.tree()
        self.assertEqual(self.ok("run", "-r", "in", "out", "--deskew", "--bilevel", "--quiet"), "")
        result = run("run", "-r", "in", "out", "--deskew", "--bilevel", "--quiet", cwd=self.dir)
        self.assertEqual((result.returncode, result.stdout), (1, ""))
        self.assertEqual(result.stderr.count("already exists"), 3)
        self.assertEqual(len(self.ok("skew", "in/top.png", "--quiet").splitlines()), 1)


class BilevelJpeg(WorkDir):
    """A 1-bit page is never written as JPEG."""

    def test_names_from_inputs_become_png_and_named_jpeg_outputs_are_refused(self):
        photo = self.fixture("photo.jpg", scan(mode="RGB"))
        self.assertIn("1-bit, PNG", self.ok("run", photo, "out/", "--sharpen", "--bilevel"))
        with Image.open(self.path("out/photo.png")) as image:
            self.assertEqual((image.format, image.mode), ("PNG", "1"))
        self.ok("clean", photo, "cleaned/")
        self.assertEqual(os.listdir(self.path("cleaned")), ["photo.png"])
        # 8-bit results keep JPEG.
        self.ok("run", photo, "gray/", "--gray")
        self.assertEqual(os.listdir(self.path("gray")), ["photo.jpg"])
        for args in (["bilevel", photo, "page.jpg"], ["clean", photo, "page.jpeg"],
                     ["run", photo, "page", "--bilevel", "--format", "jpeg"],
                     ["bilevel", photo, "folder/", "--format", "jpg"]):
            with self.subTest(args=args):
                self.refusal(args, 2, "1-bit pages are not written as JPEG")
        self.assertEqual(sorted(os.listdir(self.dir)), ["cleaned", "gray", "out", "photo.jpg"])


class Record(WorkDir):
    def test_one_line_per_page_with_the_measures(self):
        pages = self.path("pages.tif")
        turned = text_page().rotate(3, fillcolor=235, expand=True)
        turned.save(pages, save_all=True, append_images=[scan(seed=8)], dpi=(300, 300))
        with open(self.path("text.png"), "w") as stream:  # its record is a failure
            stream.write("not a picture\n")
        result = run("run", pages, "text.png", "out/", "--deskew", "--trim", "--fuzz", "--bilevel",
                     "--report", "audit.jsonl", cwd=self.dir)
        self.assertEqual(result.returncode, 1)
        with open(self.path("audit.jsonl")) as stream:
            records = [json.loads(line) for line in stream]
        self.assertEqual([(r["input"], r.get("page")) for r in records],
                         [(pages, 1), (pages, 2), ("text.png", None)])
        first = records[0]
        self.assertEqual((first["output"], first["format"], first["bits"]),
                         ("out/pages.tif", "TIFF", 1))
        deskew, trim = first["steps"]
        self.assertEqual(deskew["step"], "deskew")
        self.assertAlmostEqual(abs(deskew["skew_degrees"]), 3.0, delta=0.3)
        self.assertGreaterEqual(deskew["confidence"], 500)
        self.assertTrue(deskew["turned"])
        self.assertEqual(trim["step"], "trim")
        self.assertEqual((trim["width_after"], trim["height_after"]),
                         (first["width"], first["height"]))
        self.assertIn("not a BMP, PNG, TIFF or JPEG file", records[2]["error"])
        # The record is an output like any other: not replaced without --force.
        self.refusal(["skew", pages, "--report", "audit.jsonl"], 1, "already exists")
        self.ok("skew", pages, "--report", "audit.jsonl", "--force")
        with open(self.path("audit.jsonl")) as stream:
            measures = [json.loads(line)["steps"][0] for line in stream]
        self.assertEqual([m["step"] for m in measures], ["skew", "skew"])
        self.assertEqual(measures[0]["confidence"], deskew["confidence"])

    def test_the_box_a_trim_kept_and_the_threshold_of_a_1_bit_page(self):
        # Paper at 10, 7 on a dark bed: the box a tolerant trim keeps.
        page = Image.new("L", (120, 90), 30)
        page.paste(235, (10, 7, 100, 80))
        page.paste(20, (40, 30, 60, 40))
        page.save(self.path("framed.png"))
        cases = [
            (["run", "--trim", "--fuzz", "--bilevel", "--method", "threshold", "--threshold",
              "99"], (10, 7, 90, 73), 99),
            (["trim", "--threshold", "100"], (10, 7, 90, 73), None),
            (["bilevel", "--method", "threshold"], None, 128),
            (["bilevel", "--method", "otsu"], None, None),
            (["clean", "--method", "threshold", "--threshold", "140", "--no-deskew"], None, 140),
            (["clean", "--no-deskew"], None, None),
        ]
        for index, (words, box, threshold) in enumerate(cases):
            with self.subTest(words=words):
                report = self.path(f"{index}.jsonl")
                self.ok(words[0], self.path("framed.png"), self.path(f"{index}.png"), *words[1:],
                        "--report", report)
                with open(report) as stream:
                    record = json.loads(stream.readline())
                self.assertEqual(record.get("threshold"), threshold)
                step = record["steps"][0] if record["steps"] else {}
                self.assertEqual((step.get("box_x"), step.get("box_y")), box[:2] if box else (None, None))
                if box is not None:
                    self.assertEqual((step["width_after"], step["height_after"]), box[2:])

    def test_the_orientation_and_the_turn_clean_decides_are_recorded(self):
        from orient_test import lying, text_page as words_page
        # Upright first, then level: clean's line states both turns.
        lying(words_page(), 270).rotate(-2, fillcolor=238).save(self.path("side.png"))
        self.ok("clean", self.path("side.png"), self.path("clean.tif"),
                "--report", self.path("clean.jsonl"))
        self.ok("run", self.path("side.png"), self.path("run.png"), "--orient",
                "--report", self.path("run.jsonl"))
        steps = {}
        for name in ("clean", "run"):
            with open(self.path(name + ".jsonl")) as stream:
                steps[name] = json.loads(stream.readline())["steps"][0]
        clean, orient = steps["clean"], steps["run"]
        self.assertEqual((clean["orientation"], clean["turned"]), (90, True))
        self.assertGreaterEqual(clean["orientation_confidence"], 500)
        self.assertAlmostEqual(abs(clean["skew_degrees"]), 2.0, delta=0.1)
        self.assertEqual((orient["step"], orient["orientation"], orient["turned"]),
                         ("orient", 90, True))
        self.assertEqual(orient["orientation_confidence"], clean["orientation_confidence"])


if __name__ == "__main__":
    unittest.main()
