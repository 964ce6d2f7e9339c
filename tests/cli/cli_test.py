"""Tests of the pixwell tool through its command line, on small BMP files
written by Pillow and ImageMagick. The tool's path comes in PIXWELL."""

import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest

from PIL import Image, ImageFilter

PIXWELL = os.environ.get("PIXWELL", "pixwell")
# "not a BMP, PNG, TIFF or JPEG file", or "not a BMP file (...)" from a build
# of the tool without the other formats (the 32-bit test build).
NOT_A_PICTURE = "not a BMP"

RED = (220, 30, 30)
GREEN = (30, 200, 60)
BLUE = (40, 60, 210)
YELLOW = (240, 220, 40)


def run(*args, cwd=None):
    return subprocess.run([PIXWELL, *map(str, args)], capture_output=True, text=True, cwd=cwd)


def quadrants(width=40, height=30):
    """Four colours, one per quadrant: a flip or a red/blue exchange shows."""
    image = Image.new("RGB", (width, height))
    for y in range(height):
        for x in range(width):
            top, left = y < height // 2, x < width // 2
            image.putpixel((x, y), RED if top and left else GREEN if top else
                           BLUE if left else YELLOW)
    return image


def quadrant_colours(image):
    """The colours at the centres of the four quadrants: TL, TR, BL, BR."""
    rgb = image.convert("RGB")
    w, h = rgb.size
    return [rgb.getpixel((x, y)) for y in (h // 4, 3 * h // 4) for x in (w // 4, 3 * w // 4)]


def pixels(path):
    with Image.open(path) as image:
        return image.size, list(image.convert("RGB").getdata())


def top_down_copy(source, target):
    """The same picture stored top row first (negative height), by hand:
    neither Pillow nor ImageMagick writes such files."""
    with open(source, "rb") as stream:
        data = bytearray(stream.read())
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    stride = (width * 3 + 3) // 4 * 4
    rows = [data[offset + r * stride: offset + (r + 1) * stride] for r in range(height)]
    data[offset:offset + stride * height] = b"".join(reversed(rows))
    struct.pack_into("<i", data, 22, -height)
    with open(target, "wb") as stream:
        stream.write(data)


def imagemagick(*args):
    subprocess.run(["convert", *map(str, args)], check=True, capture_output=True)


class WorkDir(unittest.TestCase):
    def setUp(self):
        self._temp = tempfile.TemporaryDirectory()
        self.dir = self._temp.name

    def tearDown(self):
        self._temp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def ok(self, *args):
        result = run(*args, cwd=self.dir)
        self.assertEqual(result.returncode, 0, f"{args}: {result.stderr}")
        return result.stdout

    def fixture(self, name="in.bmp", image=None):
        (image or quadrants()).save(self.path(name))
        return self.path(name)


class FilesFromOtherWriters(WorkDir):
    """Every depth and writer loads the right way up with its colours right:
    a copy through the tool shows the same pixels in Pillow and ImageMagick."""

    def writers(self):
        png = self.path("source.png")
        quadrants().save(png)
        base = quadrants()
        base.save(self.path("pillow-rgb.bmp"))
        base.convert("RGBA").save(self.path("pillow-rgba.bmp"))
        base.convert("P", palette=Image.ADAPTIVE, colors=4).save(self.path("pillow-p.bmp"))
        imagemagick(png, self.path("im-default.bmp"))
        imagemagick(png, "BMP3:" + self.path("im-bmp3.bmp"))
        imagemagick(png, "-colors", "4", "-type", "Palette", "BMP3:" + self.path("im-4bit.bmp"))
        top_down_copy(self.path("pillow-rgb.bmp"), self.path("top-down.bmp"))
        return ["pillow-rgb.bmp", "pillow-rgba.bmp", "pillow-p.bmp", "im-default.bmp",
                "im-bmp3.bmp", "im-4bit.bmp", "top-down.bmp"]

    def test_a_window_copy_reproduces_every_kind_of_file(self):
        for name in self.writers():
            with self.subTest(name=name):
                out = self.path("copy-" + name)
                self.ok("resample", self.path(name), out, "--method", "copy")
                self.assertEqual(pixels(out), pixels(self.path(name)))
                compare = subprocess.run(["compare", "-metric", "AE", self.path(name), out,
                                          "null:"], capture_output=True, text=True)
                self.assertEqual(compare.stderr.strip(), "0", name)

    def test_gray_files_stay_gray(self):
        for mode, name in (("L", "gray.bmp"), ("1", "bits.bmp")):
            with self.subTest(mode=mode):
                source = self.fixture(name, quadrants().convert(mode))
                out = self.path("copy-" + name)
                self.ok("resample", source, out, "--method", "copy")
                self.assertEqual(pixels(out), pixels(source))
                with Image.open(out) as image:
                    self.assertEqual(image.mode, "L")


class Subcommands(WorkDir):
    """A round trip through each subcommand on a small coloured file."""

    def test_info_reports_size_depth_and_resolution(self):
        out = self.ok("info", self.fixture())
        self.assertIn("40 x 30 pixels", out)
        self.assertIn("24-bit", out)
        self.assertIn("bottom-up", out)
        self.assertIn("library reader: result 0", out)

    def test_resample_quarter_turn_is_counter_clockwise(self):
        out = self.path("out.bmp")
        self.ok("resample", self.fixture(), out, "--angle", "90deg", "--method", "nearest")
        with Image.open(out) as image:
            self.assertLessEqual(abs(image.size[0] - 30), 1)
            self.assertLessEqual(abs(image.size[1] - 40), 1)
            # The right-hand column becomes the top row.
            self.assertEqual(quadrant_colours(image), [GREEN, YELLOW, RED, BLUE])

    def test_resample_angle_units_agree(self):
        self.ok("resample", self.fixture(), self.path("deg.bmp"), "--angle", "30deg")
        self.ok("resample", self.fixture(), self.path("rad.bmp"), "--angle", "0.5235987756rad")
        self.assertEqual(pixels(self.path("deg.bmp")), pixels(self.path("rad.bmp")))

    def test_resample_scale_and_window(self):
        self.ok("resample", self.fixture(), self.path("big.bmp"), "--scale", "2",
                "--method", "cubic")
        with Image.open(self.path("big.bmp")) as image:
            self.assertEqual(image.size, (80, 60))
            self.assertEqual(quadrant_colours(image), [RED, GREEN, BLUE, YELLOW])
        # A window inside the picture: W+1 x H+1 pixels at scale 1.
        self.ok("resample", self.fixture(), self.path("crop.bmp"), "--centre", "10,7",
                "--window", "6x4")
        size, values = pixels(self.path("crop.bmp"))
        self.assertEqual(size, (7, 5))
        self.assertEqual(set(values), {RED})

    def test_trim_removes_the_black_margin(self):
        framed = Image.new("RGB", (60, 50))
        framed.paste(quadrants(), (7, 9))
        self.ok("trim", self.fixture(image=framed), self.path("out.bmp"))
        size, values = pixels(self.path("out.bmp"))
        self.assertEqual(size, (40, 28))  # 40 x 30 trimmed to multiples of 4
        self.assertNotIn((0, 0, 0), values)
        with Image.open(self.path("out.bmp")) as image:
            self.assertEqual(quadrant_colours(image), [RED, GREEN, BLUE, YELLOW])

    def test_sharpen_keeps_flat_areas_and_treats_the_frame_by_stencil(self):
        for stencil, frame_black in (("5", True), ("9", False)):
            with self.subTest(stencil=stencil):
                out = self.path(f"sharp{stencil}.bmp")
                self.ok("sharpen", self.fixture(), out, "--amount", "0.25", "--stencil", stencil)
                with Image.open(out) as image:
                    self.assertEqual(quadrant_colours(image), [RED, GREEN, BLUE, YELLOW])
                    corner = image.convert("RGB").getpixel((0, 0))
                    self.assertEqual(corner == (0, 0, 0), frame_black)

    def test_sharpness_is_higher_for_the_sharper_picture(self):
        # A slow wave (the measure needs low-frequency energy) under fine
        # stripes (what it rates).
        stripes = Image.new("L", (128, 64))
        for x in range(128):
            level = 120 + 70 * math.sin(2 * math.pi * x / 64) + (40 if (x // 5) % 2 else -40)
            for y in range(64):
                stripes.putpixel((x, y), int(level))
        sharp = self.fixture("sharp.bmp", stripes.convert("RGB"))
        blurred = self.fixture("blurred.bmp",
                               stripes.filter(ImageFilter.GaussianBlur(2)).convert("RGB"))
        sharp_value = int(self.ok("sharpness", sharp))
        blurred_value = int(self.ok("sharpness", blurred))
        self.assertGreater(sharp_value, blurred_value)
        self.assertGreater(blurred_value, 0)
        # A window narrower than the filters measures 0.
        self.assertEqual(int(self.ok("sharpness", sharp, "--window", "20x20")), 0)

    def test_gray_is_the_mean_of_the_channels_the_right_way_up(self):
        for name, source in (("bottom-up", self.fixture()), ("top-down", self.path("td.bmp"))):
            if name == "top-down":
                top_down_copy(self.fixture(), source)
            with self.subTest(name=name):
                out = self.path(f"gray-{name}.bmp")
                self.ok("gray", source, out)
                with Image.open(out) as image:
                    self.assertEqual(image.mode, "L")
                    expected = [sum(c) // 3 for c in (RED, GREEN, BLUE, YELLOW)]
                    self.assertEqual([c[0] for c in quadrant_colours(image)], expected)

    def test_bilevel_keeps_black_and_white_and_orientation(self):
        halves = Image.new("RGB", (37, 20), (255, 255, 255))
        halves.paste((0, 0, 0), (0, 10, 37, 20))
        self.ok("bilevel", self.fixture(image=halves), self.path("out.bmp"))
        with Image.open(self.path("out.bmp")) as image:
            self.assertEqual(image.mode, "1")
            self.assertEqual(image.size, (37, 20))
            data = list(image.convert("L").getdata())
        self.assertEqual(set(data[:37 * 10]), {255})
        self.assertEqual(set(data[37 * 10:]), {0})

    def test_bilevel_of_mid_gray_is_half_light(self):
        self.ok("bilevel", self.fixture(image=Image.new("RGB", (64, 64), (128, 128, 128))),
                self.path("out.bmp"))
        _, data = pixels(self.path("out.bmp"))
        light = sum(1 for value in data if value == (255, 255, 255))
        self.assertLess(abs(light - len(data) / 2), len(data) / 20)

    def test_run_equals_the_commands_one_by_one(self):
        source = self.fixture(image=quadrants(64, 48))
        # Cubic values are clamped to 0..255, so the files in between lose
        # nothing that the chain keeps.
        self.ok("run", source, self.path("chained.bmp"), "--resample", "--angle", "10deg",
                "--method", "cubic", "--sharpen", "--amount", "0.3", "--trim", "--gray")
        self.ok("resample", source, self.path("1.bmp"), "--angle", "10deg", "--method", "cubic")
        self.ok("sharpen", self.path("1.bmp"), self.path("2.bmp"), "--amount", "0.3")
        self.ok("trim", self.path("2.bmp"), self.path("3.bmp"))
        self.ok("gray", self.path("3.bmp"), self.path("4.bmp"))
        self.assertEqual(pixels(self.path("chained.bmp")), pixels(self.path("4.bmp")))

    def test_run_prints_the_sharpness_between_steps(self):
        out = self.ok("run", self.fixture(image=quadrants(64, 48)), self.path("out.bmp"),
                      "--sharpness", "--sharpen", "--sharpness")
        self.assertEqual(sum(1 for line in out.splitlines() if line.startswith("sharpness")), 2)


class Errors(WorkDir):
    """Refusals: one line on stderr naming the file and the reason, a
    non-zero status, and no output file, half-written or otherwise."""

    def refused(self, args, status, *fragments):
        result = run(*args, cwd=self.dir)
        self.assertEqual(result.returncode, status, f"{args}: {result.stdout} {result.stderr}")
        lines = result.stderr.strip().splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        for fragment in fragments:
            self.assertIn(fragment, lines[0])
        self.assertFalse(os.path.exists(self.path("out.bmp")))
        self.assertEqual([n for n in os.listdir(self.dir) if ".tmp" in n], [])
        return lines[0]

    def test_broken_input_files(self):
        with open(self.fixture("good.bmp"), "rb") as stream:
            good = stream.read()
        cases = [
            ("text.bmp", b"hello, world\n", NOT_A_PICTURE),
            ("empty.bmp", b"", NOT_A_PICTURE),
            ("short.bmp", good[:30], "truncated"),
            ("cut.bmp", good[:len(good) // 2], "truncated"),
            ("jpeg-inside.bmp", good[:30] + struct.pack("<I", 4) + good[34:], "BMP3:"),
            ("offset.bmp", good[:10] + struct.pack("<I", 10 ** 6) + good[14:], "damaged"),
            ("depth.bmp", good[:28] + struct.pack("<H", 7) + good[30:], "unsupported bit depth"),
            ("core.bmp", good[:14] + struct.pack("<I", 12) + good[18:], "unsupported BMP header"),
        ]
        for name, content, reason in cases:
            if content is not None:
                with open(self.path(name), "wb") as stream:
                    stream.write(content)
            for command in ("info", "resample", "gray"):
                with self.subTest(name=name, command=command):
                    args = [command, name] + ([] if command == "info" else ["out.bmp"])
                    self.refused(args, 1, name, reason)

    def test_sixteen_bit_files_are_described_and_processed(self):
        with open(self.fixture("good.bmp"), "rb") as stream:
            good = stream.read()
        with open(self.path("555.bmp"), "wb") as stream:
            stream.write(good[:28] + struct.pack("<H", 16) + good[30:])
        self.assertIn("16-bit", self.ok("info", "555.bmp"))
        self.ok("sharpen", "555.bmp", "out.bmp")
        with Image.open(self.path("out.bmp")) as image:
            self.assertEqual(image.size, (40, 30))

    def test_info_reports_the_good_files_beside_a_bad_one(self):
        self.fixture("good.bmp")
        with open(self.path("text.bmp"), "w") as stream:
            stream.write("not a picture")
        result = run("info", "good.bmp", "text.bmp", "good.bmp", cwd=self.dir)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.count("good.bmp: 40 x 30 pixels"), 2)
        lines = result.stderr.strip().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("pixwell: text.bmp: " + NOT_A_PICTURE), lines)

    def test_missing_input_file(self):
        self.refused(["trim", "nowhere.bmp", "out.bmp"], 1, "nowhere.bmp", "unreadable")

    def test_usage_errors(self):
        self.fixture()
        cases = [
            (["resample", "in.bmp"], "missing argument: output file"),
            (["sharpness"], "missing argument: input file"),
            (["resample", "in.bmp", "out.bmp", "--scale"], "missing value after --scale"),
            (["resample", "in.bmp", "out.bmp", "--scale", "0"], "--scale 0: out of range"),
            (["resample", "in.bmp", "out.bmp", "--scale", "1e9"], "out of range"),
            (["resample", "in.bmp", "out.bmp", "--scale", "nan"], "not a number"),
            (["resample", "in.bmp", "out.bmp", "--angle", "15"], "give the unit"),
            (["resample", "in.bmp", "out.bmp", "--angle", "400deg"], "out of range"),
            (["resample", "in.bmp", "out.bmp", "--window", "-5x3"], "out of range"),
            (["resample", "in.bmp", "out.bmp", "--window", "5"], "expected two numbers"),
            (["resample", "in.bmp", "out.bmp", "--method", "fancy"], "expected nearest"),
            (["sharpen", "in.bmp", "out.bmp", "--amount", "1e9"], "out of range"),
            (["sharpen", "in.bmp", "out.bmp", "--stencil", "7"], "expected 5 or 9"),
            (["sharpen", "in.bmp", "out.bmp", "--bogus"], "unknown option --bogus"),
            (["run", "in.bmp", "out.bmp"], "at least one step"),
            (["run", "in.bmp", "out.bmp", "--scale", "2"], "must follow the step"),
            (["run", "in.bmp", "out.bmp", "--trim", "--amount", "1"], "does not belong"),
            (["run", "in.bmp", "out.bmp", "--gray", "--trim"], "must be the last step"),
            (["frobnicate"], "unknown command"),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                self.refused(args, 2, reason)

    def test_operations_that_leave_no_picture(self):
        speck = Image.new("RGB", (20, 20))
        speck.putpixel((5, 5), (255, 255, 255))
        self.fixture("speck.bmp", speck)
        self.refused(["trim", "speck.bmp", "out.bmp"], 1, "speck.bmp", "no picture")
        self.refused(["resample", "speck.bmp", "out.bmp", "--scale", "0.01"], 1, "speck.bmp",
                     "no picture")

    def test_an_output_too_large_is_refused_before_the_library_is_asked(self):
        self.fixture("big.bmp", Image.new("RGB", (600, 600), (90, 90, 90)))
        self.refused(["resample", "big.bmp", "out.bmp", "--scale", "100"], 1, "big.bmp",
                     "value out of range")

    def test_existing_output_is_kept_unless_forced(self):
        source = self.fixture()
        out = self.path("existing.bmp")
        with open(out, "wb") as stream:
            stream.write(b"precious")
        for args in (["resample", source, out], ["gray", source, out], ["run", source, out, "--trim"]):
            with self.subTest(command=args[0]):
                result = run(*args)
                self.assertEqual(result.returncode, 1)
                self.assertIn("existing.bmp: already exists", result.stderr)
                with open(out, "rb") as stream:
                    self.assertEqual(stream.read(), b"precious")
        self.ok("gray", source, out, "--force")
        with Image.open(out) as image:
            self.assertEqual(image.size, (40, 30))

    def test_help_for_the_tool_and_every_subcommand(self):
        self.assertIn("usage", self.ok("--help"))
        for command in ("info", "resample", "trim", "sharpen", "sharpness", "gray", "bilevel",
                        "run", "demo"):
            with self.subTest(command=command):
                text = self.ok(command, "--help")
                self.assertIn("usage: pixwell " + command, text)
                self.assertIn("example", text)


class Demo(WorkDir):
    def test_demo_writes_every_stage_as_a_readable_bmp(self):
        out = self.ok("demo", "stages")
        for stage in ("chart", "load", "resample", "measure", "sharpen", "trim", "gray", "1-bit"):
            self.assertIn(stage, out)
        names = sorted(os.listdir(self.path("stages")))
        self.assertEqual(names, ["1-chart.bmp", "2-resampled.bmp", "3-sharpened.bmp",
                                 "4-trimmed.bmp", "5-gray.bmp", "6-bilevel.bmp"])
        modes = {}
        for name in names:
            path = os.path.join(self.path("stages"), name)
            with Image.open(path) as image:
                image.load()
                modes[name] = image.mode
            subprocess.run(["identify", path], check=True, capture_output=True)
        self.assertEqual(modes["5-gray.bmp"], "L")
        self.assertEqual(modes["6-bilevel.bmp"], "1")
        # The colour ramp starts red: the chart went through with red and
        # blue in their places.
        with Image.open(os.path.join(self.path("stages"), "1-chart.bmp")) as chart:
            red, green, blue = chart.convert("RGB").getpixel((26, 70))
        self.assertGreater(red, 200)
        self.assertLess(blue, 60)

    def test_demo_reruns_into_the_same_folder(self):
        self.ok("demo", "stages")
        self.ok("demo", "stages")


if __name__ == "__main__":
    unittest.main()
