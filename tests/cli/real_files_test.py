"""Real files through the tool and its file library: damaged, truncated
and lying files are refused with one line and nothing written; valid TIFF
variants decode as ImageMagick decodes them; EXIF orientation and ICC
profiles are honoured; pages are processed one at a time; the smaller
faults of the tool's file handling stay fixed. The tool's path comes in
PIXWELL, the file library's in PIXWELL_FILES_LIBRARY."""

import ctypes
import io
import os
import resource
import signal
import struct
import subprocess
import sys
import time
import unittest
import zlib

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_test import WorkDir as CliWorkDir, quadrants  # noqa: E402

PIXWELL = os.environ.get("PIXWELL", "pixwell")
SANITIZED = os.environ.get("PIXWELL_SANITIZED", "OFF") == "ON"
CONVERT = "/usr/bin/convert"


def run(*args, cwd=None, limit_bytes=None, stdin=None):
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (limit_bytes, limit_bytes))
    return subprocess.run([PIXWELL, *map(str, args)], capture_output=True, cwd=cwd, input=stdin,
                          preexec_fn=limit if limit_bytes else None)


def pixels(path):
    with Image.open(path) as image:
        return image.size, image.convert("RGB").tobytes()


def imagemagick(path):
    size = subprocess.run(["/usr/bin/identify", "-format", "%w %h", path + "[0]"], check=True,
                          capture_output=True, text=True).stdout.split()
    data = subprocess.run([CONVERT, path + "[0]", "-alpha", "off", "-depth", "8", "rgb:-"],
                          check=True, capture_output=True).stdout
    return (int(size[0]), int(size[1])), data


def imagemagick_through_png(path):
    """As ImageMagick shows the file: converted to an sRGB PNG (its raw RGB
    output of a Lab picture takes another path)."""
    target = path + ".magick.png"
    subprocess.run([CONVERT, path + "[0]", "-alpha", "off", target], check=True)
    return pixels(target)


def largest_difference(first, second):
    assert first[0] == second[0], (first[0], second[0])
    return max(abs(a - b) for a, b in zip(first[1], second[1]))


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def tiff(width, height, data, compression=1, bits=8, samples=1, photometric=1, strip_bytes=None):
    """A one-strip little-endian TIFF around `data`."""
    entries = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 1, bits),
               (259, 3, 1, compression), (262, 3, 1, photometric), (273, 4, 1, 8),
               (277, 3, 1, samples), (278, 4, 1, height),
               (279, 4, 1, len(data) if strip_bytes is None else strip_bytes)]
    directory = 8 + len(data) + len(data) % 2
    out = bytearray(b"II*\0" + struct.pack("<I", directory) + data)
    out += b"\0" * (directory - len(out))
    out += struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        out += struct.pack("<HHI", tag, kind, count)
        out += struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value)
    return bytes(out + struct.pack("<I", 0))


def photo(size=(64, 48)):
    """A picture whose every pixel differs from its neighbors."""
    image = Image.new("RGB", size)
    image.putdata([(x * 4 % 256, y * 5 % 256, (x * y) % 256)
                   for y in range(size[1]) for x in range(size[0])])
    return image


class WorkDir(CliWorkDir):
    def refused(self, args, *fragments):
        """Exit 1, one line naming the file with every fragment, no output
        and no temporary file left."""
        result = run(*args, cwd=self.dir)
        stderr = result.stderr.decode()
        self.assertEqual(result.returncode, 1, f"{args}: {result.stdout} {stderr}")
        lines = stderr.strip().splitlines()
        self.assertEqual(len(lines), 1, stderr)
        self.assertIn(args[1], lines[0])
        for fragment in fragments:
            self.assertIn(fragment, lines[0])
        self.assertEqual([n for n in os.listdir(self.dir)
                          if n.startswith("out") or n.startswith(".pixwell-")], [])
        return lines[0]

    def write(self, name, data):
        with open(self.path(name), "wb") as stream:
            stream.write(data)
        return name

    def saved(self, image, name, **options):
        image.save(self.path(name), **options)
        with open(self.path(name), "rb") as stream:
            return stream.read()


class DamagedFiles(WorkDir):
    """Every file Pillow and ImageMagick call damaged is refused."""

    def damaged_jpegs(self):
        good = self.saved(photo((256, 192)), "good.jpg", quality=90)
        tiny = bytearray(self.saved(Image.new("RGB", (8, 8)), "tiny.jpg", quality=50))
        frame = tiny.find(b"\xff\xc0")
        struct.pack_into(">HH", tiny, frame + 5, 16000, 16000)
        return [
            ("third.jpg", good[:len(good) // 3], "damaged JPEG file"),
            ("huge.jpg", bytes(tiny), "16000 x 16000"),
            ("no-scan.jpg", good[:good.find(b"\xff\xda")], "damaged JPEG file"),
        ]

    def damaged_tiffs(self):
        raw = bytes(range(256)) * 16
        deflate = bytearray(self.saved(photo(), "deflate.tif", compression="tiff_adobe_deflate"))
        with Image.open(self.path("deflate.tif")) as image:
            offset, length = image.tag_v2[273][0], image.tag_v2[279][0]
        deflate[offset:offset + length] = bytes(length)
        lzw = self.saved(photo(), "lzw.tif", compression="tiff_lzw")
        return [
            ("strip-cut.tif", tiff(64, 64, raw, strip_bytes=len(raw))[:8 + 2048] , "damaged TIFF"),
            ("strip-short.tif", tiff(64, 64, raw[:2048], strip_bytes=2048), "damaged TIFF"),
            ("zeroed-deflate.tif", bytes(deflate), "damaged TIFF"),
            ("lzw-cut.tif", lzw[:len(lzw) // 2] + lzw[-200:], "damaged TIFF"),
            ("compression-77.tif", tiff(64, 64, raw, compression=77), "compression 77"),
            ("claims-8000.tif", tiff(8000, 8000, bytes(20)), "damaged TIFF"),
        ]

    def damaged_pngs(self):
        good = self.saved(photo(), "good.png")
        start = good.find(b"IDAT") - 4
        length = struct.unpack_from(">I", good, start)[0]
        zeroed = good[:start + 8] + bytes(length) + good[start + 8 + length:]
        header = bytearray(good[8:8 + 25])
        struct.pack_into(">II", header, 8, 15000, 15000)
        lying = good[:8] + png_chunk(b"IHDR", bytes(header[8:21])) + good[33:]
        return [
            ("cut.png", good[:len(good) // 2], "damaged PNG"),
            ("zeroed.png", zeroed, "damaged PNG"),
            ("lying.png", lying, "damaged PNG"),
        ]

    def damaged_bmps(self):
        # An 8-bit run-length file from ImageMagick, its block length 0 and
        # its runs cut short.
        quadrants().convert("P", palette=Image.ADAPTIVE, colors=4).save(self.path("p.bmp"))
        subprocess.run([CONVERT, self.path("p.bmp"), "-compress", "RLE", "bmp3:" + self.path("rle.bmp")],
                       check=True)
        with open(self.path("rle.bmp"), "rb") as stream:
            rle = bytearray(stream.read())
        self.assertEqual(struct.unpack_from("<I", rle, 30)[0], 1)
        struct.pack_into("<I", rle, 34, 0)
        offset = struct.unpack_from("<I", rle, 10)[0]
        return [("rle-cut.bmp", bytes(rle[:offset + (len(rle) - offset) // 2]), "run-length data ends")]

    def test_damaged_files_are_refused_with_one_line_and_nothing_written(self):
        cases = self.damaged_jpegs() + self.damaged_tiffs() + self.damaged_pngs() + self.damaged_bmps()
        for name, data, reason in cases:
            self.write(name, data)
            for command in (["sharpen", name, "out.png"], ["gray", name, "out.tif"],
                            ["run", name, "out.bmp", "--trim"]):
                with self.subTest(name=name, command=command[0]):
                    self.refused(command, reason)

    def test_the_pillow_reader_agrees_these_files_are_damaged(self):
        # Pillow makes up the rows of a frame larger than its file (huge.jpg).
        cases = self.damaged_jpegs() + self.damaged_tiffs() + self.damaged_pngs()
        for name, data, _ in [case for case in cases if case[0] != "huge.jpg"]:
            with self.subTest(name=name):
                with self.assertRaises(Exception):
                    Image.MAX_IMAGE_PIXELS = None
                    with Image.open(io.BytesIO(data)) as image:
                        image.load()

    def test_lying_headers_are_refused_before_memory_is_taken(self):
        # Refused at once under a limit the stated picture's rows would pass.
        if SANITIZED:
            self.skipTest("a sanitizer build reserves terabytes of address space")
        for name, data, _ in self.damaged_jpegs()[1:2] + self.damaged_tiffs()[5:6]:
            self.write(name, data)
            with self.subTest(name=name):
                result = run("sharpen", name, "out.png", cwd=self.dir, limit_bytes=300 << 20)
                self.assertEqual(result.returncode, 1)
                self.assertRegex(result.stderr, b"damaged|too large for the memory")


class ValidTiffs(WorkDir):
    """TIFF variants Pillow and ImageMagick read come out as they read them."""

    def test_variants_decode_as_imagemagick_decodes_them(self):
        source = self.path("source.png")
        photo((53, 37)).save(source)
        variants = {
            "tiled.tif": ["-define", "tiff:tile-geometry=16x16", "-compress", "none"],
            "tiled-lzw.tif": ["-define", "tiff:tile-geometry=16x16", "-compress", "lzw"],
            "two-bit.tif": ["-depth", "2", "-compress", "none"],
            "sixteen-bit.tif": ["-depth", "16", "-compress", "zip"],
            "planes.tif": ["-interlace", "plane", "-compress", "lzw"],
            "cmyk.tif": ["-colorspace", "cmyk", "-compress", "none"],
        }
        for name, options in variants.items():
            subprocess.run([CONVERT, source, *options, self.path(name)], check=True)
            with self.subTest(name=name):
                self.ok("sharpen", name, "out-" + name + ".png", "--amount", "0")
                difference = largest_difference(pixels(self.path("out-" + name + ".png")),
                                                imagemagick(self.path(name)))
                self.assertLessEqual(difference, 1 if name == "cmyk.tif" else 0)

    def test_unassociated_alpha_keeps_its_colors_as_png_does(self):
        image = Image.new("RGBA", (20, 10), (200, 100, 50, 128))
        image.save(self.path("alpha.tif"))
        image.save(self.path("alpha.png"))
        for name in ("alpha.tif", "alpha.png"):
            with self.subTest(name=name):
                self.ok("sharpen", name, "out-" + name + ".bmp", "--amount", "0")
                self.assertEqual(set(Image.open(self.path("out-" + name + ".bmp")).getdata()),
                                 {(200, 100, 50)})

    def test_lab_colors_are_those_imagemagick_gives(self):
        # L*, a*, b* samples inside the sRGB gamut, a* and b* signed.
        samples = [(128, 0, 0), (128, 40, 0), (128, 0, 40), (128, 216, 0), (200, 20, 236),
                   (60, 10, 10), (240, 0, 250)]
        data = bytes(v for sample in samples for v in sample)
        self.write("lab.tif", tiff(len(samples), 1, data, samples=3, photometric=8))
        self.ok("sharpen", "lab.tif", "out.png", "--amount", "0")
        self.assertLessEqual(largest_difference(pixels(self.path("out.png")),
                                                imagemagick_through_png(self.path("lab.tif"))), 1)
        # ImageMagick's own Lab files, colors to the gamut's edge.
        photo((53, 37)).save(self.path("source.png"))
        subprocess.run([CONVERT, self.path("source.png"), "-colorspace", "Lab", "-compress", "lzw",
                        self.path("magick-lab.tif")], check=True)
        self.ok("sharpen", "magick-lab.tif", "magick-out.png", "--amount", "0")
        self.assertLessEqual(largest_difference(pixels(self.path("magick-out.png")),
                                                imagemagick_through_png(self.path("magick-lab.tif"))),
                             1)


class Orientation(WorkDir):
    """Photos come out upright as their EXIF orientation says."""

    def test_each_orientation_is_applied_and_can_be_turned_off(self):
        stored = photo((40, 24))
        upright = {1: stored, 2: stored.transpose(Image.FLIP_LEFT_RIGHT),
                   3: stored.transpose(Image.ROTATE_180), 4: stored.transpose(Image.FLIP_TOP_BOTTOM),
                   5: stored.transpose(Image.TRANSPOSE), 6: stored.transpose(Image.ROTATE_270),
                   7: stored.transpose(Image.TRANSVERSE), 8: stored.transpose(Image.ROTATE_90)}
        for orientation, expected in upright.items():
            exif = Image.Exif()
            exif[0x0112] = orientation
            for extension in ("png", "tif"):
                name = f"o{orientation}.{extension}"
                stored.save(self.path(name), exif=exif.tobytes())
                with self.subTest(name=name):
                    self.ok("sharpen", name, "up-" + name + ".png", "--amount", "0")
                    self.assertEqual(pixels(self.path("up-" + name + ".png")),
                                     (expected.size, expected.tobytes()))
                    self.ok("sharpen", name, "kept-" + name + ".png", "--amount", "0",
                            "--no-auto-orient")
                    self.assertEqual(pixels(self.path("kept-" + name + ".png")),
                                     (stored.size, stored.tobytes()))

    def test_a_portrait_jpeg_comes_out_as_imagemagick_auto_orient_gives_it(self):
        exif = Image.Exif()
        exif[0x0112] = 6
        photo((64, 32)).save(self.path("phone.jpg"), exif=exif.tobytes(), quality=95)
        self.ok("sharpen", "phone.jpg", "out.png", "--amount", "0")
        subprocess.run([CONVERT, self.path("phone.jpg"), "-auto-orient", self.path("im.png")],
                       check=True)
        ours, theirs = pixels(self.path("out.png")), pixels(self.path("im.png"))
        self.assertEqual(ours[0], (32, 64))
        self.assertLessEqual(largest_difference(ours, theirs), 2)


class Profiles(WorkDir):
    """An input's ICC profile is carried to PNG, TIFF and JPEG outputs."""

    def test_the_profile_reaches_every_format(self):
        subprocess.run([CONVERT, "-size", "16x16", "xc:red", self.path("plain.png")], check=True)
        with Image.open(self.path("plain.png")) as image:
            from PIL import ImageCms
            profile = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
            image.convert("RGB").save(self.path("in.jpg"), icc_profile=profile)
            image.convert("RGB").save(self.path("in.png"), icc_profile=profile)
        for source in ("in.jpg", "in.png"):
            for extension in ("png", "tif", "jpg"):
                name = f"out-{source}.{extension}"
                with self.subTest(source=source, output=extension):
                    self.ok("sharpen", source, name)
                    with Image.open(self.path(name)) as image:
                        self.assertEqual(image.info.get("icc_profile"), profile)


class Pages(WorkDir):
    """A file of many pages is worked on one page at a time."""

    def test_many_large_pages_fit_in_one_pages_memory(self):
        if SANITIZED:
            self.skipTest("a sanitizer build reserves terabytes of address space")
        # 48 flat pages of 2048 x 2048 compress to a small file; all of
        # them at once would need over 2 GB of planes, one page some 150 MB.
        page = Image.new("L", (2048, 2048), 90)
        page.save(self.path("pages.tif"), save_all=True, append_images=[page] * 47,
                  compression="tiff_adobe_deflate")
        result = run("sharpen", "pages.tif", "out.tif", cwd=self.dir, limit_bytes=900 << 20)
        self.assertEqual(result.returncode, 0, result.stderr)
        with Image.open(self.path("out.tif")) as image:
            self.assertEqual(image.n_frames, 48)

    def test_pages_past_65535_are_numbered_as_they_stand(self):
        # The page number of a failure: a directory chain is cheap to make.
        pages = 70000
        page = tiff(1, 1, b"\x80")
        entries = struct.unpack_from("<H", page, 10)[0]
        directory = bytearray(page[10:10 + 2 + 12 * entries])
        out = bytearray(b"II*\0" + struct.pack("<I", 16) + b"\x80" + b"\0" * 7)
        for index in range(pages):
            at = len(out)
            entry = bytearray(directory)
            if index == pages - 1:
                # The last page says it has 9 rows in one byte.
                struct.pack_into("<I", entry, 2 + 12 * 1 + 8, 9)
            out += entry + struct.pack("<I", 0 if index == pages - 1 else at + len(entry) + 4)
        self.write("many.tif", bytes(out))
        line = self.refused(["sharpness", "many.tif"], "page 70000")
        self.assertIn("many.tif", line)


class ToolFaults(WorkDir):
    def test_format_into_a_folder_names_outputs_with_the_new_extension(self):
        photo().save(self.path("page.jpg"))
        photo().save(self.path("scan.tiff"))
        os.mkdir(self.path("folder"))
        self.ok("sharpen", "page.jpg", "scan.tiff", "folder", "--format", "png")
        self.assertEqual(sorted(os.listdir(self.path("folder"))), ["page.png", "scan.png"])
        self.ok("sharpen", "scan.tiff", "folder/", "--format", "tiff")
        self.assertIn("scan.tiff", os.listdir(self.path("folder")))

    def test_info_reads_standard_input(self):
        photo().save(self.path("page.png"))
        with open(self.path("page.png"), "rb") as stream:
            result = run("info", "-", cwd=self.dir, stdin=stream.read())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"64 x 48 pixels, PNG", result.stdout)

    def test_a_signal_during_a_write_leaves_no_temporary_file(self):
        # A fifo's reader that never reads would hold the tool; a large
        # output on a slow disk is simulated by stopping the tool while its
        # temporary file exists.
        Image.new("RGB", (6000, 4000), (10, 20, 30)).save(self.path("big.bmp"))
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig):
                for _ in range(10):
                    process = subprocess.Popen([PIXWELL, "resample", "big.bmp", "out.bmp",
                                                "--force"], cwd=self.dir,
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    seen = False
                    while process.poll() is None and not seen:
                        seen = any(n.startswith(".pixwell-") for n in os.listdir(self.dir))
                    if seen:
                        process.send_signal(sig)
                    process.wait()
                    if seen and process.returncode == -sig:
                        break
                self.assertTrue(seen, "the temporary file was never seen")
                self.assertEqual(process.returncode, -sig)
                self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".pixwell-")], [])

    def test_help_names_the_output_format_option(self):
        for command in ("resample", "trim", "sharpen", "gray", "bilevel", "run"):
            with self.subTest(command=command):
                self.assertIn(b"--format", run(command, "--help").stdout)
        self.assertNotIn(b"centerd", run("sharpness", "--help").stdout)


class FileLibrary(WorkDir):
    """The C interface gives the tool's pages and refusals to any host."""

    def setUp(self):
        super().setUp()
        path = os.environ.get("PIXWELL_FILES_LIBRARY")
        if not path:
            self.skipTest("PIXWELL_FILES_LIBRARY not set")
        self.lib = ctypes.CDLL(path)
        self.lib.PixwellFilesLastMessage.restype = ctypes.c_char_p

    class Page(ctypes.Structure):
        _fields_ = [("format", ctypes.c_int32), ("width", ctypes.c_int32),
                    ("height", ctypes.c_int32), ("channels", ctypes.c_int32),
                    ("topDown", ctypes.c_int32), ("reserved", ctypes.c_int32),
                    ("rowStride", ctypes.c_int64), ("rows", ctypes.POINTER(ctypes.c_uint8)),
                    ("pageIndex", ctypes.c_int64), ("pageCount", ctypes.c_int64),
                    ("resolutionUnit", ctypes.c_int32), ("orientation", ctypes.c_int32),
                    ("resolutionX", ctypes.c_double), ("resolutionY", ctypes.c_double),
                    ("dpiX", ctypes.c_double), ("dpiY", ctypes.c_double),
                    ("iccProfile", ctypes.POINTER(ctypes.c_uint8)),
                    ("iccProfileSize", ctypes.c_uint32), ("sameAsLibraryReader", ctypes.c_int32)]

    class OutputPage(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int32), ("height", ctypes.c_int32),
                    ("bitsPerPixel", ctypes.c_int32), ("topDown", ctypes.c_int32),
                    ("rowStride", ctypes.c_int64), ("rows", ctypes.c_char_p),
                    ("resolutionUnit", ctypes.c_int32), ("reserved", ctypes.c_int32),
                    ("resolutionX", ctypes.c_double), ("resolutionY", ctypes.c_double),
                    ("iccProfile", ctypes.c_char_p), ("iccProfileSize", ctypes.c_uint32)]

    def read_pages(self, data, name=b"in.tif"):
        reader = ctypes.c_void_p()
        result = self.lib.PixwellFilesOpenReader(data, ctypes.c_size_t(len(data)), name, 0,
                                                 ctypes.byref(reader))
        if result != 0:
            return result, self.lib.PixwellFilesLastMessage().decode(), []
        pages = []
        page = self.Page()
        try:
            while (result := self.lib.PixwellFilesNextPage(reader, ctypes.byref(page))) == 0:
                rows = ctypes.string_at(page.rows, page.rowStride * page.height)
                pages.append((page.width, page.height, page.channels, page.dpiX, page.pageIndex,
                              page.pageCount, rows[:page.width * page.channels]))
        finally:
            self.lib.PixwellFilesCloseReader(reader)
        message = self.lib.PixwellFilesLastMessage().decode()
        return result, message, pages

    def test_pages_come_one_by_one_with_their_resolution(self):
        first, second = Image.new("L", (5, 3), 7), Image.new("RGB", (4, 2), (1, 2, 3))
        first.save(self.path("two.tif"), save_all=True, append_images=[second], dpi=(300, 300))
        with open(self.path("two.tif"), "rb") as stream:
            result, _, pages = self.read_pages(stream.read())
        self.assertEqual(result, 1)  # PIXWELL_FILES_END
        self.assertEqual([p[:3] for p in pages], [(5, 3, 1), (4, 2, 3)])
        self.assertAlmostEqual(pages[0][3], 300.0, places=3)
        self.assertEqual([(p[4], p[5]) for p in pages], [(0, 2), (1, 2)])
        self.assertEqual(pages[1][6], bytes([3, 2, 1] * 4))  # blue, green, red

    def test_a_damaged_file_is_a_result_code_and_one_line(self):
        raw = bytes(4096)
        result, message, pages = self.read_pages(tiff(64, 64, raw[:2048], strip_bytes=2048),
                                                 b"scan.tif")
        self.assertEqual(result, 3)  # PIXWELL_FILES_E_DAMAGED
        self.assertTrue(message.startswith("scan.tif: page 1: damaged TIFF file"), message)
        self.assertNotIn("\n", message)
        self.assertEqual(pages, [])
        result, message, _ = self.read_pages(b"hello", b"note.txt")
        self.assertEqual((result, message), (2, "note.txt: not a BMP, PNG, TIFF or JPEG file"))

    def test_pdf_pages_are_g4_and_jpeg_images_the_right_way_up(self):
        code = ctypes.c_int32()
        self.assertEqual(self.lib.PixwellFilesFormatFor(b"book.PDF", None, ctypes.byref(code)), 0)
        self.assertEqual(code.value, 5)
        writer = ctypes.c_void_p()
        self.assertEqual(self.lib.PixwellFilesOpenWriter(5, b"book.pdf", ctypes.byref(writer)), 0)
        self.assertEqual(self.lib.PixwellFilesSetPageCount(writer, ctypes.c_int64(2)), 0)
        # 1 bit, 10 x 3, stored bottom-up: the top row is the last, all black.
        bilevel = bytes([0xFF, 0xC0, 0, 0, 0x0F, 0xC0, 0, 0, 0, 0, 0, 0])
        gray = bytes(range(0, 240, 20)) + bytes(4)
        for page in (self.OutputPage(10, 3, 1, 0, 4, bilevel, 2, 0, 200.0, 200.0, None, 0),
                     self.OutputPage(12, 1, 8, 1, 16, gray, 0, 0, 0.0, 0.0, None, 0)):
            self.assertEqual(self.lib.PixwellFilesAddPage(writer, ctypes.byref(page)), 0)
        target = self.path("book.pdf")
        self.assertEqual(self.lib.PixwellFilesWriteFile(writer, target.encode(), 0), 0)
        self.lib.PixwellFilesCloseWriter(writer)
        self.assertEqual(subprocess.run(["qpdf", "--check", target], capture_output=True).returncode,
                         0)
        images = subprocess.run(["pdfimages", "-list", target], capture_output=True, text=True,
                                check=True).stdout.splitlines()[2:]
        self.assertEqual([line.split()[3:9] for line in images],
                         [["10", "3", "gray", "1", "1", "ccitt"],
                          ["12", "1", "gray", "1", "8", "jpeg"]])
        subprocess.run(["pdftocairo", "-f", "1", "-l", "1", "-singlefile", "-gray", "-png",
                        "-r", "200", target, self.path("page")], check=True)
        with Image.open(self.path("page.png")) as drawn:
            self.assertEqual(drawn.size, (10, 3))
            self.assertEqual([drawn.getpixel((x, 0)) for x in range(10)], [0] * 10)
            self.assertEqual([drawn.getpixel((x, 1)) for x in range(10)], [0] * 4 + [255] * 6)
            self.assertEqual([drawn.getpixel((x, 2)) for x in range(10)], [255] * 10)

    def test_pages_are_written_to_a_tiff_file_atomically(self):
        writer = ctypes.c_void_p()
        self.assertEqual(self.lib.PixwellFilesOpenWriter(3, b"out.tif", ctypes.byref(writer)), 0)
        rows = bytes([10, 20, 30, 40, 50, 60, 0, 0])
        for _ in range(3):
            page = self.OutputPage(2, 1, 24, 1, 8, rows, 2, 0, 300.0, 300.0, None, 0)
            self.assertEqual(self.lib.PixwellFilesAddPage(writer, ctypes.byref(page)), 0)
        target = self.path("out.tif").encode()
        self.assertEqual(self.lib.PixwellFilesWriteFile(writer, target, 0), 0)
        self.lib.PixwellFilesCloseWriter(writer)
        with Image.open(self.path("out.tif")) as image:
            self.assertEqual(image.n_frames, 3)
            self.assertEqual(list(image.convert("RGB").getdata()), [(30, 20, 10), (60, 50, 40)])
        # An existing file is not replaced without the force flag.
        self.assertEqual(self.lib.PixwellFilesOpenWriter(2, b"out.tif", ctypes.byref(writer)), 0)
        page = self.OutputPage(2, 1, 24, 1, 8, rows, 0, 0, 0.0, 0.0, None, 0)
        self.lib.PixwellFilesAddPage(writer, ctypes.byref(page))
        self.assertEqual(self.lib.PixwellFilesWriteFile(writer, target, 0), 8)
        self.lib.PixwellFilesCloseWriter(writer)
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".pixwell-")], [])

    def test_a_writer_bound_to_its_file_writes_the_pages_as_they_come(self):
        gray = bytes(range(0, 240, 20)) + bytes(4)
        page = self.OutputPage(12, 1, 8, 1, 16, gray, 0, 0, 0.0, 0.0, None, 0)
        temporaries = lambda: [n for n in os.listdir(self.dir) if n.startswith(".pixwell-")]
        for code, name, lossless, encoding in ((3, "out.tif", 0, None), (5, "out.pdf", 0, "jpeg"),
                                               (5, "lossless.pdf", 1, "image")):
            with self.subTest(name=name):
                target = self.path(name).encode()
                writer = ctypes.c_void_p()
                self.assertEqual(self.lib.PixwellFilesOpenFileWriter(code, target, 0,
                                                                     ctypes.byref(writer)), 0)
                self.assertEqual(self.lib.PixwellFilesSetLossless(writer, lossless), 0)
                for _ in range(3):
                    self.assertEqual(self.lib.PixwellFilesAddPage(writer, ctypes.byref(page)), 0)
                # Only the temporary file beside the output, until the end.
                self.assertEqual(len(temporaries()), 1)
                self.assertFalse(os.path.exists(self.path(name)))
                self.assertEqual(self.lib.PixwellFilesTakeBytes(writer, ctypes.byref(ctypes.c_void_p()),
                                                                ctypes.byref(ctypes.c_size_t())), 6)
                self.assertEqual(self.lib.PixwellFilesFinishFile(writer), 0)
                self.lib.PixwellFilesCloseWriter(writer)
                self.assertEqual(temporaries(), [])
                if encoding is None:
                    with Image.open(self.path(name)) as image:
                        self.assertEqual(image.n_frames, 3)
                        self.assertEqual(image.tobytes(), gray[:12])
                    continue
                self.assertEqual(subprocess.run(["qpdf", "--check", target],
                                                capture_output=True).returncode, 0)
                images = subprocess.run(["pdfimages", "-list", target], capture_output=True,
                                        text=True, check=True).stdout.splitlines()[2:]
                self.assertEqual([line.split()[8] for line in images], [encoding] * 3)
        # Refused at the start when it exists; given up, it leaves nothing.
        writer = ctypes.c_void_p()
        self.assertEqual(self.lib.PixwellFilesOpenFileWriter(3, self.path("out.tif").encode(), 0,
                                                             ctypes.byref(writer)), 8)
        self.assertEqual(self.lib.PixwellFilesOpenFileWriter(5, self.path("gone.pdf").encode(), 0,
                                                             ctypes.byref(writer)), 0)
        self.assertEqual(self.lib.PixwellFilesAddPage(writer, ctypes.byref(page)), 0)
        self.lib.PixwellFilesCloseWriter(writer)
        self.assertEqual(temporaries(), [])
        self.assertFalse(os.path.exists(self.path("gone.pdf")))
        # A JPEG file has no lossless form.
        self.assertEqual(self.lib.PixwellFilesOpenWriter(4, b"x.jpg", ctypes.byref(writer)), 0)
        self.assertEqual(self.lib.PixwellFilesSetLossless(writer, 1), 6)
        self.lib.PixwellFilesCloseWriter(writer)

    def write_tiff(self, count, pages):
        """(result of the last call, the file's bytes or None) for `pages`
        pages after stating `count` (None: not stated)."""
        writer = ctypes.c_void_p()
        self.assertEqual(self.lib.PixwellFilesOpenWriter(3, b"out.tif", ctypes.byref(writer)), 0)
        try:
            if count is not None:
                self.assertEqual(self.lib.PixwellFilesSetPageCount(writer, ctypes.c_int64(count)), 0)
            rows = bytes([10, 20, 30, 40])
            for _ in range(pages):
                page = self.OutputPage(4, 1, 8, 1, 4, rows, 0, 0, 0.0, 0.0, None, 0)
                result = self.lib.PixwellFilesAddPage(writer, ctypes.byref(page))
                if result != 0:
                    return result, None
            block, size = ctypes.c_void_p(), ctypes.c_size_t()
            result = self.lib.PixwellFilesTakeBytes(writer, ctypes.byref(block), ctypes.byref(size))
            if result != 0:
                return result, None
            data = ctypes.string_at(block, size.value)
            self.lib.PixwellFilesFree(block)
            return result, data
        finally:
            self.lib.PixwellFilesCloseWriter(writer)

    def test_a_stated_page_count_numbers_tiff_pages_as_the_tool_does(self):
        _, stated = self.write_tiff(3, 3)
        _, unstated = self.write_tiff(None, 3)
        with open(self.path("three.tif"), "wb") as stream:
            stream.write(unstated)
        # The tool, converting a file of three pages, knows their count.
        run("gray", self.path("three.tif"), self.path("tool.tif"))
        with open(self.path("tool.tif"), "rb") as stream:
            self.assertEqual(stated, stream.read())
        with Image.open(io.BytesIO(stated)) as image:
            numbers = []
            for index in range(image.n_frames):
                image.seek(index)
                numbers.append(image.tag_v2.get(297))
        self.assertEqual(numbers, [(0, 3), (1, 3), (2, 3)])
        self.assertNotEqual(stated, unstated)  # "n of 0" without the count
        # The file must hold the pages stated: one more, or one fewer, is refused.
        self.assertEqual(self.write_tiff(2, 3)[0], 6)
        self.assertEqual(self.write_tiff(3, 2)[0], 6)
        self.assertEqual(self.write_tiff(1, 1)[0], 0)

    def test_a_page_count_that_cannot_hold_is_refused(self):
        writer = ctypes.c_void_p()
        for format, count in ((2, 2), (3, -1), (1, 5)):
            self.assertEqual(self.lib.PixwellFilesOpenWriter(format, b"out", ctypes.byref(writer)), 0)
            self.assertEqual(self.lib.PixwellFilesSetPageCount(writer, ctypes.c_int64(count)), 6)
            self.lib.PixwellFilesCloseWriter(writer)
        # After a page it is too late.
        self.assertEqual(self.lib.PixwellFilesOpenWriter(3, b"out.tif", ctypes.byref(writer)), 0)
        page = self.OutputPage(1, 1, 8, 1, 4, bytes(4), 0, 0, 0.0, 0.0, None, 0)
        self.assertEqual(self.lib.PixwellFilesAddPage(writer, ctypes.byref(page)), 0)
        self.assertEqual(self.lib.PixwellFilesSetPageCount(writer, ctypes.c_int64(1)), 6)
        self.assertIn(b"before the first page", self.lib.PixwellFilesLastMessage())
        self.lib.PixwellFilesCloseWriter(writer)
        self.assertEqual(self.lib.PixwellFilesSetPageCount(None, ctypes.c_int64(1)), 6)

    def write_bytes(self, name, data, flags=0):
        return self.lib.PixwellFilesWriteBytes(name.encode(), data, ctypes.c_size_t(len(data)),
                                               flags)

    def test_bytes_made_elsewhere_are_written_by_the_tools_rules(self):
        old_mask = os.umask(0o022)
        self.addCleanup(os.umask, old_mask)
        target = self.path("out.bmp")
        self.assertEqual(self.write_bytes(target, b"first"), 0)
        self.assertEqual(os.stat(target).st_mode & 0o777, 0o644)
        # An existing file: kept without the force flag, replaced with it,
        # keeping its mode; a link keeps leading to the new file.
        self.assertEqual(self.lib.PixwellFilesCheckOutput(target.encode(), 0), 8)
        self.assertEqual(self.write_bytes(target, b"second"), 8)
        self.assertIn(b"already exists", self.lib.PixwellFilesLastMessage())
        os.chmod(target, 0o600)
        os.symlink("out.bmp", self.path("link.bmp"))
        self.assertEqual(self.lib.PixwellFilesCheckOutput(self.path("link.bmp").encode(), 1), 0)
        self.assertEqual(self.write_bytes(self.path("link.bmp"), b"third", 1), 0)
        self.assertTrue(os.path.islink(self.path("link.bmp")))
        with open(target, "rb") as stream:
            self.assertEqual(stream.read(), b"third")
        self.assertEqual(os.stat(target).st_mode & 0o777, 0o600)
        # A fifo is written as it is.
        os.mkfifo(self.path("pipe"))
        reader = subprocess.Popen(["cat", self.path("pipe")], stdout=subprocess.PIPE)
        self.assertEqual(self.write_bytes(self.path("pipe"), b"through"), 0)
        self.assertEqual(reader.communicate(timeout=10)[0], b"through")
        # What cannot be written is PIXWELL_FILES_E_WRITE (a missing folder
        # only when written, as the tool finds it), and a check creates nothing.
        for name, checked in ((self.dir, 7), (self.path("no/such/folder.bmp"), 0)):
            self.assertEqual(self.lib.PixwellFilesCheckOutput(name.encode(), 1), checked, name)
            self.assertEqual(self.write_bytes(name, b"x", 1), 7, name)
        self.assertEqual(self.lib.PixwellFilesCheckOutput(self.path("new.bmp").encode(), 0), 0)
        self.assertFalse(os.path.exists(self.path("new.bmp")))
        self.assertEqual(self.lib.PixwellFilesWriteBytes(None, b"", ctypes.c_size_t(0), 0), 6)
        self.assertEqual(self.lib.PixwellFilesWriteBytes(target.encode(), None,
                                                         ctypes.c_size_t(1), 0), 6)
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".pixwell-")], [])


if __name__ == "__main__":
    unittest.main()
