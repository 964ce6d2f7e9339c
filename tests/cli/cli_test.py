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
    """Four colors, one per quadrant: a flip or a red/blue exchange shows."""
    image = Image.new("RGB", (width, height))
    for y in range(height):
        for x in range(width):
            top, left = y < height // 2, x < width // 2
            image.putpixel((x, y), RED if top and left else GREEN if top else
                           BLUE if left else YELLOW)
    return image


def quadrant_colors(image):
    """The colors at the centers of the four quadrants: TL, TR, BL, BR."""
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

    def refusal(self, args, status, *fragments):
        """Runs a call that must fail with `status` and one line on stderr
        holding every fragment; returns that line."""
        result = run(*args, cwd=self.dir)
        self.assertEqual(result.returncode, status, f"{args}: {result.stdout} {result.stderr}")
        lines = result.stderr.strip().splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        for fragment in fragments:
            self.assertIn(fragment, lines[0])
        return lines[0]


class FilesFromOtherWriters(WorkDir):
    """Every depth and writer loads the right way up with its colors right:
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
    """A round trip through each subcommand on a small colored file."""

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
            self.assertEqual(quadrant_colors(image), [GREEN, YELLOW, RED, BLUE])

    def test_resample_angle_units_agree(self):
        self.ok("resample", self.fixture(), self.path("deg.bmp"), "--angle", "30deg")
        self.ok("resample", self.fixture(), self.path("rad.bmp"), "--angle", "0.5235987756rad")
        self.assertEqual(pixels(self.path("deg.bmp")), pixels(self.path("rad.bmp")))

    def test_resample_scale_and_window(self):
        # The default window leaves out the rows and columns the cubic kernel
        # cannot reach (its 4 x 4 footprint needs a neighbor on every side).
        self.ok("resample", self.fixture(), self.path("big.bmp"), "--scale", "2",
                "--method", "cubic")
        with Image.open(self.path("big.bmp")) as image:
            self.assertEqual(image.size, (72, 52))
            self.assertEqual(quadrant_colors(image), [RED, GREEN, BLUE, YELLOW])
        # A window inside the picture: W+1 x H+1 pixels at scale 1.
        self.ok("resample", self.fixture(), self.path("crop.bmp"), "--centre", "10,7",
                "--window", "6x4")
        size, values = pixels(self.path("crop.bmp"))
        self.assertEqual(size, (7, 5))
        self.assertEqual(set(values), {RED})

    def test_scaling_without_a_window_leaves_no_black_frame(self):
        flat = Image.new("RGB", (41, 30), (90, 120, 150))
        source = self.fixture("flat.bmp", flat)
        # Every output pixel is sampled, and only the few source pixels the
        # kernel's footprint cannot center on are lost, give or take one for
        # the window's symmetry about the center and the truncations.
        footprint = {"nearest": 1, "bilinear": 2, "quadratic": 3, "cubic": 4}
        for method in footprint:
            for scale in (2, 3, 1.5, 0.5):
                with self.subTest(method=method, scale=scale):
                    out = self.path(f"{method}-{scale}.bmp")
                    self.ok("resample", source, out, "--scale", scale, "--method", method)
                    got, values = pixels(out)
                    self.assertEqual(set(values), {(90, 120, 150)})
                    for axis, length in enumerate(flat.size):
                        self.assertGreaterEqual(got[axis],
                                                (length - footprint[method] - 1) * scale - 1)
                        self.assertLessEqual(got[axis], length * scale)
        # A window the user gives is taken as it is, black border and all.
        self.ok("resample", source, self.path("given.bmp"), "--scale", "2", "--window",
                "1000x1000")
        got, values = pixels(self.path("given.bmp"))
        self.assertEqual(got, (82, 60))
        self.assertIn((0, 0, 0), values)

    def test_trim_removes_the_black_margin(self):
        framed = Image.new("RGB", (60, 50))
        framed.paste(quadrants(), (7, 9))
        self.ok("trim", self.fixture(image=framed), self.path("out.bmp"))
        size, values = pixels(self.path("out.bmp"))
        self.assertEqual(size, (40, 28))  # 40 x 30 trimmed to multiples of 4
        self.assertNotIn((0, 0, 0), values)
        with Image.open(self.path("out.bmp")) as image:
            self.assertEqual(quadrant_colors(image), [RED, GREEN, BLUE, YELLOW])

    def test_sharpen_keeps_flat_areas_and_treats_the_frame_by_stencil(self):
        for stencil, frame_black in (("5", True), ("9", False)):
            with self.subTest(stencil=stencil):
                out = self.path(f"sharp{stencil}.bmp")
                self.ok("sharpen", self.fixture(), out, "--amount", "0.25", "--stencil", stencil)
                with Image.open(out) as image:
                    self.assertEqual(quadrant_colors(image), [RED, GREEN, BLUE, YELLOW])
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
        # The box must span the filters' 31 columns: a window of 30 around a
        # whole-pixel center does (columns 33 to 63, where the wave has its
        # trough), one of 29 does not.
        for window, measured in (("30x30", True), ("29x29", False), ("20x20", False)):
            with self.subTest(window=window):
                value = int(self.ok("sharpness", sharp, "--center", "48,32", "--window", window))
                self.assertEqual(value > 0, measured, value)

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
                    self.assertEqual([c[0] for c in quadrant_colors(image)], expected)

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

    def test_bilevel_diffusion_of_mid_gray_is_half_light(self):
        self.ok("bilevel", self.fixture(image=Image.new("RGB", (64, 64), (128, 128, 128))),
                self.path("out.bmp"), "--method", "diffusion")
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
        line = self.refusal(args, status, *fragments)
        self.assertFalse(os.path.exists(self.path("out.bmp")))
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".pixwell-")], [])
        return line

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
            # Decimal numbers only: strtod alone would read hexadecimal.
            (["resample", "in.bmp", "out.bmp", "--scale", "0x10"], "--scale 0x10: not a number"),
            (["resample", "in.bmp", "out.bmp", "--scale", "inf"], "not a number"),
            (["resample", "in.bmp", "out.bmp", "--scale", "1e999"], "out of range"),
            (["sharpen", "in.bmp", "out.bmp", "--amount", "1", "--amount", "2"],
             "--amount given twice"),
            (["resample", "in.bmp", "out.bmp", "--centre", "1,1", "--center", "2,2"],
             "--center given twice"),
            (["trim", "in.bmp", "out.bmp", "--force", "--force"], "--force given twice"),
            (["run", "in.bmp", "out.bmp", "--sharpen", "--stencil", "5", "--stencil", "9"],
             "--stencil given twice"),
            (["trim", "in.bmp", "out.bmp", "--jobs", "0"], "out of range"),
            (["trim", "in.bmp", "out.bmp", "--jobs", "1.5"], "whole number"),
            (["trim", "in.bmp", "out.bmp", "--jobs", "2", "--jobs", "3"], "--jobs given twice"),
            (["trim", "in.bmp", "in.bmp", "folder"], "would both be written to"),
            (["trim", "-", "in.bmp", "folder"], "standard input (-) cannot go into a folder"),
            (["trim", "in.bmp", "in.bmp", "-"], "standard output (-) takes one input"),
            (["sharpness", "-", "-"], "standard input (-) can be read only once"),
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

    def test_option_values_are_checked_before_the_output(self):
        self.fixture()
        with open(self.path("out.bmp"), "wb") as stream:
            stream.write(b"precious")
        result = run("resample", "in.bmp", "out.bmp", "--scale", "0", cwd=self.dir)
        self.assertEqual(result.returncode, 2)
        self.assertIn("--scale 0: out of range", result.stderr)
        with open(self.path("out.bmp"), "rb") as stream:
            self.assertEqual(stream.read(), b"precious")

    def test_numbers_that_underflow_are_numbers(self):
        self.ok("sharpen", self.fixture(), self.path("out.bmp"), "--amount", "1e-320")
        self.assertEqual(pixels(self.path("out.bmp")), pixels(self.path("in.bmp")))

    def test_endless_inputs_are_refused_at_once(self):
        for device in ("/dev/zero", "/dev/urandom"):
            with self.subTest(device=device):
                result = subprocess.run([PIXWELL, "info", device], capture_output=True,
                                        text=True, timeout=120)
                self.assertEqual(result.returncode, 1)
                self.assertIn(device + ": " + NOT_A_PICTURE, result.stderr)

    def test_a_picture_beyond_the_address_space_is_refused_as_memory(self):
        # 12000 x 12000 pixels stated in a small file: within the tool's limit
        # normally (then refused as truncated), beyond it in a 1 GiB space.
        header = struct.pack("<2sIHHIIiiHHIIiiII", b"BM", 0, 0, 0, 54, 40, 12000, 12000, 1, 24,
                             0, 0, 2835, 2835, 0, 0)
        with open(self.path("huge.bmp"), "wb") as stream:
            stream.write(header + bytes(64))
        self.refused(["trim", "huge.bmp", "out.bmp"], 1, "huge.bmp", "truncated")

        import resource

        def limit_address_space():
            resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))

        result = subprocess.run([PIXWELL, "trim", "huge.bmp", "out.bmp"], cwd=self.dir,
                                capture_output=True, text=True, preexec_fn=limit_address_space)
        if "Sanitizer" in result.stderr:
            self.skipTest("the sanitizers need more address space than the limit")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("huge.bmp: too large for the memory this process can use",
                      result.stderr)

    def test_help_for_the_tool_and_every_subcommand(self):
        self.assertIn("usage", self.ok("--help"))
        for command in ("info", "resample", "trim", "sharpen", "sharpness", "gray", "bilevel",
                        "run", "demo"):
            with self.subTest(command=command):
                text = self.ok(command, "--help")
                self.assertIn("usage: pixwell " + command, text)
                self.assertIn("example", text)


def read(path):
    with open(path, "rb") as stream:
        return stream.read()


class Folders(WorkDir):
    """Many inputs into a folder: each file on its own, the same bytes as
    one at a time, whatever the number of workers."""

    def inputs(self, count=6):
        names = []
        for index in range(count):
            names.append(self.fixture(f"in{index}.bmp", quadrants(40 + 4 * index, 30)))
        return names

    def test_many_inputs_give_the_files_of_one_at_a_time(self):
        sources = self.inputs()
        steps = ["--resample", "--angle", "7deg", "--sharpen", "--sharpness", "--trim"]
        self.ok("run", *sources, self.path("jobs"), *steps, "--jobs", "4")
        for source in sources:
            name = os.path.basename(source)
            with self.subTest(name=name):
                self.ok("run", source, self.path("one-" + name), *steps)
                self.assertEqual(read(os.path.join(self.path("jobs"), name)),
                                 read(self.path("one-" + name)))

    def test_the_output_is_a_folder_by_its_trailing_slash_or_when_it_is_one(self):
        source = self.fixture()
        os.mkdir(self.path("existing"))
        for out in ("new/", "existing"):
            with self.subTest(out=out):
                self.ok("gray", source, self.path(out))
                with Image.open(os.path.join(self.path(out), "in.bmp")) as image:
                    self.assertEqual(image.mode, "L")

    def test_a_failing_file_is_reported_and_the_others_are_written(self):
        good = self.inputs(2)
        with open(self.path("text.bmp"), "w") as stream:
            stream.write("not a picture")
        for jobs in ("1", "3"):
            with self.subTest(jobs=jobs):
                out = self.path("out" + jobs)
                result = run("sharpen", good[0], self.path("text.bmp"), good[1], out,
                             "--jobs", jobs)
                self.assertEqual(result.returncode, 1)
                lines = result.stderr.strip().splitlines()
                self.assertEqual(len(lines), 2, lines)
                self.assertTrue(
                    lines[0].startswith(f"pixwell: {self.path('text.bmp')}: " + NOT_A_PICTURE),
                    lines)
                self.assertEqual(lines[1], "pixwell sharpen: 1 of 3 files failed")
                self.assertEqual(sorted(os.listdir(out)), ["in0.bmp", "in1.bmp"])

    def test_sharpness_of_many_files_names_each(self):
        sources = self.inputs(3)
        lines = self.ok("sharpness", *sources, "--jobs", "2").splitlines()
        self.assertEqual(sorted(line.split(": ")[0] for line in lines), sorted(sources))
        # One file: the bare number, as before.
        self.assertRegex(self.ok("sharpness", sources[0]), r"^\d+\n$")

    def test_progress_is_shown_on_a_terminal_only(self):
        import pty
        sources = self.inputs(3)
        try:
            leader, follower = pty.openpty()
        except OSError as error:  # a root without /dev/pts
            self.skipTest(f"no terminal to be had: {error}")
        subprocess.run([PIXWELL, "trim", *sources, self.path("tty")], stdout=follower,
                       stderr=subprocess.DEVNULL, check=True)
        os.close(follower)
        shown = b""
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        os.close(leader)
        self.assertIn(b"[1/3] 0 failed", shown)
        piped = self.ok("trim", *sources, self.path("pipe"))
        self.assertNotIn("[1/3]", piped)
        self.assertNotIn("\r", piped)


class OutputRules(WorkDir):
    """Where an output goes: standard output, through links, straight into
    devices and fifos, and never over anything but a regular file."""

    def test_dash_is_standard_input_and_output(self):
        source = self.fixture()
        self.ok("sharpen", source, self.path("file.bmp"))
        with open(source, "rb") as stream:
            result = subprocess.run([PIXWELL, "sharpen", "-", "-"], stdin=stream,
                                    capture_output=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, read(self.path("file.bmp")))
        self.assertIn(b"wrote -", result.stderr)

    def test_a_link_is_written_through_to_its_target(self):
        source = self.fixture()
        os.mkdir(self.path("real"))
        cases = [("existing", b"old bytes", True), ("dangling", None, False)]
        for name, old, needs_force in cases:
            with self.subTest(case=name):
                target = os.path.join(self.path("real"), name + ".bmp")
                link = self.path(name + "-link.bmp")
                if old is not None:
                    with open(target, "wb") as stream:
                        stream.write(old)
                os.symlink(os.path.join("real", name + ".bmp"), link)
                if needs_force:
                    result = run("gray", source, link)
                    self.assertEqual(result.returncode, 1)
                    self.assertIn("already exists", result.stderr)
                    self.assertEqual(read(target), old)
                self.ok("gray", source, link, *(["--force"] if needs_force else []))
                self.assertTrue(os.path.islink(link))
                with Image.open(target) as image:
                    self.assertEqual((image.mode, image.size), ("L", (40, 30)))
                self.assertEqual([n for n in os.listdir(self.path("real")) if "pixwell" in n],
                                 [])

    def test_devices_and_fifos_are_written_as_they_are(self):
        source = self.fixture()
        self.ok("gray", source, self.path("file.bmp"))
        self.ok("gray", source, "/dev/null")
        self.assertTrue(os.path.exists("/dev/null") and not os.path.isfile("/dev/null"))
        # A link only the system can follow, to a pipe here; --force changes
        # nothing about that.
        result = subprocess.run([PIXWELL, "gray", source, "/dev/stdout", "--force"],
                                capture_output=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, read(self.path("file.bmp")))
        self.assertIn(b"wrote /dev/stdout", result.stderr)
        self.assertTrue(os.path.islink("/dev/stdout"))
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        reader = subprocess.Popen(["cat", fifo], stdout=subprocess.PIPE)
        self.ok("gray", source, fifo)
        received, _ = reader.communicate(timeout=60)
        self.assertEqual(received, read(self.path("file.bmp")))
        self.assertFalse(os.path.isfile(fifo))

    def test_force_replaces_nothing_but_a_regular_file(self):
        source = self.fixture()
        os.makedirs(os.path.join(self.path("out"), "in.bmp"))
        result = run("gray", source, self.path("out"), "--force")
        self.assertEqual(result.returncode, 1)
        self.assertIn("in.bmp: is a directory", result.stderr)
        self.assertTrue(os.path.isdir(os.path.join(self.path("out"), "in.bmp")))

    def test_a_name_as_long_as_the_system_allows(self):
        name = "n" * (255 - len(".bmp")) + ".bmp"
        self.ok("trim", self.fixture(), self.path(name))
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(["in.bmp", name]))

    def test_a_replaced_file_keeps_its_permissions(self):
        out = self.path("out.bmp")
        with open(out, "wb") as stream:
            stream.write(b"old")
        os.chmod(out, 0o640)
        self.ok("trim", self.fixture(), out, "--force")
        self.assertEqual(os.stat(out).st_mode & 0o777, 0o640)


class Version(WorkDir):
    def test_version_is_one_line(self):
        self.assertRegex(self.ok("--version"), r"^pixwell \d+\.\d+\.\d+\n$")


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
        # The color ramp starts red: the chart went through with red and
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
