"""The pixwell tool's file formats: PNG, TIFF, JPEG and every kind of BMP
file written by Pillow and ImageMagick go in, each output format comes out
readable by both, the resolution survives exactly, and TIFF pages are
processed one by one. The tool's path comes in PIXWELL."""

import os
import resource
import struct
import subprocess
import sys
import unittest
import zlib

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The shared four-color picture, the scratch folder with its `ok` and the
# ImageMagick call.
from cli_test import WorkDir as CliWorkDir, imagemagick, quadrant_colors, quadrants  # noqa: E402

PIXWELL = os.environ.get("PIXWELL", "pixwell")


def run(*args, cwd=None, limit_bytes=None):
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (limit_bytes, limit_bytes))
    return subprocess.run([PIXWELL, *map(str, args)], capture_output=True, text=True, cwd=cwd,
                          preexec_fn=limit if limit_bytes else None)


def rgb_pixels(path, frame=0):
    with Image.open(path) as image:
        image.seek(frame)
        return image.size, list(image.convert("RGB").getdata())


def imagemagick_pixels(path):
    """The pixels as ImageMagick decodes them, 8-bit RGB."""
    size = subprocess.run(["identify", "-format", "%w %h", path + "[0]"], check=True,
                          capture_output=True, text=True).stdout.split()
    data = subprocess.run(["convert", path + "[0]", "-depth", "8", "rgb:-"], check=True,
                          capture_output=True).stdout
    return (int(size[0]), int(size[1])), [tuple(data[i:i + 3]) for i in range(0, len(data), 3)]


def largest_difference(first, second):
    (size1, pixels1), (size2, pixels2) = first, second
    assert size1 == size2, (size1, size2)
    return max(abs(a - b) for p, q in zip(pixels1, pixels2) for a, b in zip(p, q))


def bmp_pels_per_metre(path):
    with open(path, "rb") as stream:
        return struct.unpack_from("<ii", stream.read(46), 38)


def png_phys(path):
    with open(path, "rb") as stream:
        data = stream.read()
    at = 8
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        if kind == b"pHYs":
            return struct.unpack_from(">IIB", data, at + 8)
        at += 12 + length
    return None


def resolution_of(path):
    """The resolution as the file states it, in its own unit."""
    with open(path, "rb") as stream:
        magic = stream.read(4)
    if magic[:2] == b"BM":
        return ("metre",) + bmp_pels_per_metre(path)
    if magic == b"\x89PNG":
        x, y, unit = png_phys(path) or (0, 0, 0)
        return ("metre" if unit == 1 else "none", x, y)
    with Image.open(path) as image:
        if image.format == "TIFF":
            unit = {2: "inch", 3: "cm"}.get(image.tag_v2.get(296, 2), "none")
            return (unit, float(image.tag_v2.get(282, 0)), float(image.tag_v2.get(283, 0)))
        unit = {1: "inch", 2: "cm"}.get(image.info.get("jfif_unit"), "none")
        x, y = image.info.get("jfif_density", (0, 0))
        return (unit, x, y)


def pels_per_metre(resolution):
    unit, x, y = resolution
    scale = {"metre": 1.0, "inch": 1 / 0.0254, "cm": 100.0}.get(unit, 0.0)
    return (round(x * scale), round(y * scale))


def write_bmp_with_ppm(image, path, ppm):
    image.save(path)
    with open(path, "r+b") as stream:
        stream.seek(38)
        stream.write(struct.pack("<ii", *ppm))


class WorkDir(CliWorkDir):
    def assertSamePixels(self, first, second, message=""):
        """Size and pixels equal; names the first differing pixel (a full
        list difference would take minutes to print)."""
        self.assertEqual(first[0], second[0], message)
        for index, (a, b) in enumerate(zip(first[1], second[1])):
            if a != b:
                x, y = index % first[0][0], index // first[0][0]
                self.fail(f"{message} pixel {x},{y}: {a} != {b}")
        self.assertEqual(len(first[1]), len(second[1]), message)

    def refused(self, args, status, *fragments):
        line = self.refusal(args, status, *fragments)
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith("out")], [])
        return line


class Inputs(WorkDir):
    """Files of every kind that Pillow and ImageMagick write load the right
    way up in their colors: a window copy shows the same pixels in both."""

    def lossless_inputs(self):
        base = quadrants()
        source = self.path("source.png")
        base.save(source)
        pillow = {
            "pillow-rgb.png": base,
            "pillow-rgba.png": base.convert("RGBA"),
            "pillow-gray.png": base.convert("L"),
            "pillow-palette.png": base.convert("P", palette=Image.ADAPTIVE, colors=4),
            "pillow-1bit.png": base.convert("1"),
            "pillow-rgb.tif": base,
            "pillow-lzw.tif": base,
            "pillow-gray.tif": base.convert("L"),
            "pillow-palette.tif": base.convert("P", palette=Image.ADAPTIVE, colors=4),
            "pillow-g4.tif": base.convert("1"),
        }
        for name, image in pillow.items():
            options = {"compression": "tiff_lzw"} if "lzw" in name else {}
            if "g4" in name:
                options = {"compression": "group4"}
            image.save(self.path(name), **options)
        magick = {
            "im-interlaced.png": ["-interlace", "PNG"],
            "im-48bit.png": ["-depth", "16"],
            "im-16bit-gray.png": ["-colorspace", "Gray", "-depth", "16"],
            "im-zip.tif": ["-compress", "zip"],
            "im-g4.tif": ["-monochrome", "-compress", "group4"],
            "im-rle8.bmp": ["-type", "Palette", "-compress", "RLE", "BMP3:"],
            "im-565.bmp": ["-define", "bmp:subtype=RGB565", "BMP:"],
            "im-alpha-bitfields.bmp": ["-alpha", "on", "BMP:"],
        }
        for name, options in magick.items():
            prefix = options[-1] if options[-1].endswith(":") else ""
            arguments = options[:-1] if prefix else options
            imagemagick(source, *arguments, prefix + self.path(name))
        return list(pillow) + list(magick)

    def test_every_lossless_file_copies_exactly(self):
        for name in self.lossless_inputs():
            for extension in ("png", "bmp"):
                with self.subTest(name=name, output=extension):
                    out = self.path(f"copy-{name}.{extension}")
                    self.ok("resample", self.path(name), out, "--method", "copy")
                    # Readers round 16-bit samples and 5- or 6-bit fields in
                    # different ways: one step either way is allowed there,
                    # against ImageMagick (Pillow clips 16-bit gray).
                    if "16bit" in name or "565" in name:
                        expected = imagemagick_pixels(self.path(name))
                        for reader in (rgb_pixels, imagemagick_pixels):
                            self.assertLessEqual(largest_difference(reader(out), expected), 1)
                        continue
                    expected = rgb_pixels(self.path(name))
                    self.assertSamePixels(rgb_pixels(out), expected, "Pillow")
                    self.assertSamePixels(imagemagick_pixels(out), expected, "ImageMagick")

    def test_run_length_and_bit_field_files_are_decoded_by_the_tool(self):
        self.lossless_inputs()
        for name, compression in (("im-rle8.bmp", "RLE8"), ("im-565.bmp", "bit fields"),
                                  ("im-alpha-bitfields.bmp", "bit fields")):
            with self.subTest(name=name):
                self.assertIn(compression, self.ok("info", self.path(name)))

    def test_jpeg_files_decode_as_their_writers_read_them(self):
        base = quadrants()
        base.save(self.path("pillow.jpg"), quality=95)
        base.convert("L").save(self.path("pillow-gray.jpg"))
        imagemagick(self.path("pillow.jpg"), "-colorspace", "CMYK", self.path("im-cmyk.jpg"))
        imagemagick(self.path("pillow.jpg"), "-interlace", "JPEG", self.path("im-progressive.jpg"))
        for name, tolerance in (("pillow.jpg", 0), ("pillow-gray.jpg", 0),
                                ("im-progressive.jpg", 0), ("im-cmyk.jpg", 3)):
            with self.subTest(name=name):
                out = self.path("copy-" + name + ".png")
                self.ok("resample", self.path(name), out, "--method", "copy")
                difference = largest_difference(rgb_pixels(out), rgb_pixels(self.path(name)))
                self.assertLessEqual(difference, tolerance)

    def test_the_content_decides_not_the_name(self):
        quadrants().save(self.path("really-a-png.bmp"), format="PNG")
        out = self.path("out.bmp")
        self.ok("resample", self.path("really-a-png.bmp"), out, "--method", "copy")
        self.assertSamePixels(rgb_pixels(out), rgb_pixels(self.path("really-a-png.bmp")))

    def test_damaged_files_of_each_format_are_refused(self):
        quadrants().save(self.path("good.png"))
        quadrants().save(self.path("good.tif"))
        quadrants().save(self.path("good.jpg"))
        for name in ("good.png", "good.tif", "good.jpg"):
            with open(self.path(name), "rb") as stream:
                data = stream.read()
            cut = "cut-" + name
            with open(self.path(cut), "wb") as stream:
                stream.write(data[:len(data) // 3])
            for command in ("resample", "gray"):
                with self.subTest(name=cut, command=command):
                    self.refused([command, cut, "out.png"], 1, cut)


    def test_associated_alpha_gives_the_colour_an_unassociated_alpha_gives(self):
        """Colour stored multiplied by an associated alpha comes out as the
        same colour stored with an unassociated one (alpha dropped), not as
        that colour darkened; where alpha is 0 the colour is lost (black)."""
        colours = [(200, 100, 50), (10, 250, 128), (255, 255, 255), (0, 0, 0), (90, 30, 160),
                   (255, 0, 77)]
        alphas = [128, 255, 64, 0, 1, 200]

        def multiplied(value, alpha):
            return (value * alpha + 127) // 255

        for kind, photometric, take in (("rgb", 2, lambda c: c), ("gray", 1, lambda c: c[:1])):
            colour_of = [take(c) for c in colours]
            plain = [c + (a,) for c, a in zip(colour_of, alphas)]
            premultiplied = [tuple(multiplied(v, a) for v in c) + (a,)
                             for c, a in zip(colour_of, alphas)]
            for name, extra, pixels in (("unassociated", 2, plain),
                                        ("associated", 1, premultiplied)):
                with open(self.path(f"{kind}-{name}.tif"), "wb") as stream:
                    stream.write(alpha_tiff(photometric, extra, pixels, 3))
                self.ok("resample", f"{kind}-{name}.tif", self.path(f"{kind}-{name}.png"),
                        "--method", "copy")
            with self.subTest(kind=kind):
                unassociated = rgb_pixels(self.path(f"{kind}-unassociated.png"))
                associated = rgb_pixels(self.path(f"{kind}-associated.png"))
                as_rgb = [tuple(c) * (3 // len(c)) for c in colour_of]
                self.assertEqual(unassociated[1], as_rgb)
                expected = [c if a else (0, 0, 0) for c, a in zip(as_rgb, alphas)]
                # Rounding once each way: within 255 / (2 alpha) of the colour,
                # at most 1 for alphas from 128.
                for (got, want, alpha) in zip(associated[1], expected, alphas):
                    limit = 0 if alpha in (0, 255) else (255 + 2 * alpha - 1) // (2 * alpha)
                    self.assertLessEqual(max(abs(g - w) for g, w in zip(got, want)), limit,
                                         (got, want, alpha))

    def test_palette_pngs_look_up_every_depth_and_refuse_indices_past_the_map(self):
        """Palette rows are looked up by the reader itself: 1 to 8 bits,
        interlaced or not, a gray palette as gray; a pixel whose index lies
        past the palette's last entry has no stored color and refuses the
        file (libpng would show it black)."""
        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + \
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

        def palette_png(indices, palette):
            rows = b"".join(b"\0" + bytes(row) for row in indices)
            header = struct.pack(">IIBBBBB", len(indices[0]), len(indices), 8, 3, 0, 0, 0)
            return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + \
                chunk(b"PLTE", bytes(v for color in palette for v in color)) + \
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")

        colors = quadrants(37, 23).convert("P", palette=Image.ADAPTIVE, colors=4)
        gray = Image.linear_gradient("L").resize((37, 23)).convert("P")
        colors.save(self.path("two-bit.png"), bits=2)
        colors.convert("1").convert("P").save(self.path("one-bit.png"), bits=1)
        colors.save(self.path("eight-bit.png"))
        gray.save(self.path("gray-palette.png"))
        subprocess.run(["/usr/bin/convert", self.path("eight-bit.png"), "-interlace", "PNG",
                        "PNG8:" + self.path("interlaced.png")], check=True)
        for name in ("two-bit.png", "one-bit.png", "eight-bit.png", "gray-palette.png",
                     "interlaced.png"):
            with self.subTest(name=name):
                out = "copy-" + name.replace(".png", ".bmp")
                self.ok("resample", name, self.path(out), "--method", "copy")
                self.assertSamePixels(rgb_pixels(self.path(out)), rgb_pixels(self.path(name)))
        palette = [(255, 0, 0), (0, 255, 0)]
        with open(self.path("inside.png"), "wb") as stream:
            stream.write(palette_png([[0, 1, 0], [1, 0, 1]], palette))
        with open(self.path("past.png"), "wb") as stream:
            stream.write(palette_png([[0, 1, 0], [1, 2, 1]], palette))
        self.ok("resample", "inside.png", self.path("inside.bmp"), "--method", "copy")
        self.assertEqual(rgb_pixels(self.path("inside.bmp"))[1],
                         [palette[i] for i in (0, 1, 0, 1, 0, 1)])
        self.refused(["gray", "past.png", "out.png"], 1, "past.png", "color map")

    def test_palette_pages_whose_color_map_cannot_be_read_are_refused(self):
        """libtiff reads such a page as gray index values with only a
        warning; the page named is the damaged one."""
        good = palette_tiff([{}, {}])
        with open(self.path("good.tif"), "wb") as stream:
            stream.write(good)
        self.ok("resample", "good.tif", self.path("good-page.tif"), "--method", "copy")
        with Image.open(self.path("good-page.tif")) as written:
            written.seek(1)
            self.assertEqual(written.convert("RGB").getpixel((3, 1)), (112, 0, 143))
        for name, data in (("cut.tif", good[:-100]),
                           ("past-the-end.tif", palette_tiff([{}, {"offset": 1 << 20}])),
                           ("short-count.tif", palette_tiff([{}, {"count": 765}]))):
            with self.subTest(name=name):
                with open(self.path(name), "wb") as stream:
                    stream.write(data)
                for command in ("gray", "resample", "info"):
                    args = [command, name] + ([] if command == "info" else ["out.tif"])
                    self.refused(args, 1, name + ": page 2", "color map cannot be read")

    def test_pages_whose_sample_tags_cannot_be_read_are_refused(self):
        """libtiff ignores a tag of the wrong type with only a warning and goes
        on with a default: a min-is-white page would come out inverted."""
        entries = [(256, 3, 1, 4), (257, 3, 1, 2), (258, 3, 1, 8), (259, 3, 1, 1),
                   (278, 3, 1, 2)]
        pixels = bytes(range(0, 80, 10))
        for name, photometric in (("good.tif", (262, 3, 1, 0)),
                                  ("ascii-photometric.tif", (262, 2, 1, 0))):
            with open(self.path(name), "wb") as stream:
                stream.write(one_strip_tiff(entries + [photometric], pixels))
        self.ok("gray", "good.tif", self.path("good.png"))
        with Image.open(self.path("good.png")) as written:
            self.assertEqual(list(written.getdata()), [255 - v for v in pixels])
        for command in ("gray", "info"):
            args = [command, "ascii-photometric.tif"] + ([] if command == "info" else ["out.png"])
            self.refused(args, 1, "ascii-photometric.tif: page 1", "PhotometricInterpretation")

    def test_strip_tables_that_point_at_other_bytes_are_refused(self):
        """A strip table whose count grew points its offset at other bytes
        (libtiff takes the first values without a word); a strip that starts
        inside the file's header is a damaged offset."""
        gray = [(256, 3, 1, 4), (257, 3, 1, 2), (258, 3, 1, 8), (259, 3, 1, 1),
                (262, 3, 1, 1), (278, 3, 1, 2)]
        pixels = bytes(range(0, 80, 10))
        count = len(gray) + 2
        strip_at = 8 + 2 + 12 * count + 4

        def tiff(offsets):
            entries = sorted(gray + [offsets, (279, 4, 1, len(pixels))])
            return b"II*\0" + struct.pack("<IH", 8, count) + b"".join(
                struct.pack("<HHII", *entry) for entry in entries) + bytes(4) + pixels + bytes(8)

        cases = [("good.tif", (273, 4, 1, strip_at), None),
                 # Two offsets "at" the strip: the table is read from the pixels.
                 ("grown-count.tif", (273, 4, 2, strip_at), "states 2 values for 1 strips"),
                 ("offset-in-header.tif", (273, 4, 1, 4), "inside the file's header")]
        for name, offsets, reason in cases:
            with self.subTest(name=name):
                with open(self.path(name), "wb") as stream:
                    stream.write(tiff(offsets))
                if reason is None:
                    self.ok("gray", name, self.path("good.png"))
                    with Image.open(self.path("good.png")) as written:
                        self.assertEqual(written.tobytes(), pixels)
                else:
                    self.refused(["gray", name, "out.png"], 1, name + ": page 1", reason)

    def test_sound_files_of_kinds_not_decoded_are_unsupported_not_damaged(self):
        quadrants(16, 16).save(self.path("eight.jpg"), quality=90)
        with open(self.path("eight.jpg"), "rb") as stream:
            jpeg = bytearray(stream.read())
        frame = jpeg.index(b"\xff\xc0")
        twelve = bytearray(jpeg)
        twelve[frame + 4] = 12
        lossless = bytearray(jpeg)
        lossless[frame + 1] = 0xC3
        gray = [(256, 3, 1, 16), (257, 3, 1, 16), (262, 3, 1, 1), (278, 3, 1, 16)]
        cases = [
            ("twelve.jpg", twelve, "data precision 12"),
            ("lossless.jpg", lossless, "SOF type 0xc3"),
            # The old layout: the whole JPEG file as the strip.
            ("old-style.tif", one_strip_tiff(
                gray + [(258, 3, 1, 8), (259, 3, 1, 6), (513, 4, 1, 8 + 2 + 12 * 9 + 4),
                        (514, 4, 1, len(jpeg))], bytes(jpeg)), "old-style JPEG compression"),
        ]
        for name, data, reason in cases:
            with self.subTest(name=name):
                with open(self.path(name), "wb") as stream:
                    stream.write(data)
                line = self.refused(["gray", name, "out.png"], 1, name, reason)
                self.assertNotIn("damaged", line)


def huge_png(path, side):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + \
            struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", side, side, 8, 0, 0, 0, 0)
    with open(path, "wb") as stream:
        stream.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                     chunk(b"IDAT", zlib.compress(b"\0" * 16)) + chunk(b"IEND", b""))


def huge_jpeg(path, side):
    quadrants().save(path)
    with open(path, "rb") as stream:
        data = bytearray(stream.read())
    frame = data.index(b"\xff\xc0")
    struct.pack_into(">HH", data, frame + 5, side, side)
    with open(path, "wb") as stream:
        stream.write(data)


def huge_tiff(path, side):
    """An uncompressed 8-bit gray TIFF header that states side x side pixels
    and holds one strip of 16 bytes."""
    entries = [(256, 4, side), (257, 4, side), (258, 3, 8), (259, 3, 1), (262, 3, 1),
               (273, 4, 8 + 2 + 12 * 8 + 4), (278, 4, side), (279, 4, 16)]
    directory = struct.pack("<H", len(entries)) + b"".join(
        struct.pack("<HHII", tag, kind, 1, value) for tag, kind, value in entries) + \
        struct.pack("<I", 0)
    with open(path, "wb") as stream:
        stream.write(b"II*\0" + struct.pack("<I", 8) + directory + bytes(16))


def palette_tiff(pages):
    """A little-endian 8-bit palette TIFF of 4 x 2 pixels per page, indices
    0 to 7; each page's strip, then its directory, then its color map (red
    16 * index up to 255, green 0, blue 255 less red, in 16-bit levels), so a cut
    at the end falls inside the last page's color map. `pages` is a list of
    dicts that may change the map's stated count or offset."""
    data = bytearray(b"II*\0" + bytes(4))
    link = 4
    for page in pages:
        strip = len(data)
        data += bytes(range(8))
        directory = len(data)
        struct.pack_into("<I", data, link, directory)
        color_map = directory + 2 + 8 * 12 + 4
        entries = [(256, 3, 1, 4), (257, 3, 1, 2), (258, 3, 1, 8), (259, 3, 1, 1),
                   (262, 3, 1, 3), (273, 4, 1, strip), (279, 4, 1, 8),
                   (320, 3, page.get("count", 768), page.get("offset", color_map))]
        data += struct.pack("<H", len(entries)) + b"".join(
            struct.pack("<HHII", *entry) for entry in entries)
        link = len(data)
        data += bytes(4)
        levels = [257 * min(255, 16 * i) for i in range(256)]
        data += struct.pack("<768H", *levels, *([0] * 256), *[65535 - v for v in levels])
    return bytes(data)


def alpha_tiff(photometric, extra_sample, pixels, width):
    """A little-endian 8-bit TIFF of one strip whose pixels are tuples of
    colour samples and an alpha, with ExtraSamples `extra_sample` (1
    associated, 2 unassociated)."""
    samples = len(pixels[0])
    strip = bytes(value for pixel in pixels for value in pixel)
    count = 11
    directory_end = 8 + 2 + 12 * count + 4
    # Two 16-bit counts fit in the entry itself; more lie after the directory.
    inline = samples <= 2
    bits_at = 8 | 8 << 16 if inline else directory_end
    strip_at = directory_end + (0 if inline else 2 * samples)
    entries = [(256, 3, 1, width), (257, 3, 1, len(pixels) // width),
               (258, 3, samples, bits_at), (259, 3, 1, 1), (262, 3, 1, photometric),
               (273, 4, 1, strip_at), (277, 3, 1, samples),
               (278, 3, 1, len(pixels) // width), (279, 4, 1, len(strip)),
               (284, 3, 1, 1), (338, 3, 1, extra_sample)]
    assert len(entries) == count
    return b"II*\0" + struct.pack("<IH", 8, count) + b"".join(
        struct.pack("<HHII", *entry) for entry in entries) + bytes(4) + \
        (b"" if inline else struct.pack("<%dH" % samples, *([8] * samples))) + strip


def one_strip_tiff(entries, strip):
    """A little-endian TIFF of one directory with these (tag, type, count,
    value) entries, its one strip (offset and length added) after it."""
    entries = sorted(entries + [(273, 4, 1, 8 + 2 + 12 * (len(entries) + 2) + 4),
                                (279, 4, 1, len(strip))])
    return b"II*\0" + struct.pack("<IH", 8, len(entries)) + b"".join(
        struct.pack("<HHII", *entry) for entry in entries) + bytes(4) + strip


def tiled_tiff(tile_side, compression, tile):
    """A 16 x 16 8-bit gray TIFF of one tile, stored as `tile`."""
    entries = [(256, 3, 1, 16), (257, 3, 1, 16), (258, 3, 1, 8), (259, 3, 1, compression),
               (262, 3, 1, 1), (322, 4, 1, tile_side), (323, 4, 1, tile_side),
               (324, 4, 1, 8 + 2 + 12 * 9 + 4), (325, 4, 1, len(tile))]
    return b"II*\0" + struct.pack("<IH", 8, len(entries)) + b"".join(
        struct.pack("<HHII", *entry) for entry in entries) + bytes(4) + tile


class Limits(WorkDir):
    """Pictures past the tool's 2^28 pixels are described by info and refused
    by the commands before their rows are allocated."""

    @unittest.skipIf(os.environ.get("PIXWELL_SANITIZED") in ("ON", "1", "TRUE"),
                     "the sanitizers need more address space than the limit")
    def test_huge_pictures_are_refused_before_decoding(self):
        for name, write in (("huge.png", huge_png), ("huge.jpg", huge_jpeg),
                            ("huge.tif", huge_tiff)):
            with self.subTest(name=name):
                write(self.path(name), 30000)
                described = run("info", name, cwd=self.dir, limit_bytes=300 << 20)
                self.assertEqual(described.returncode, 0, described.stderr)
                self.assertIn("30000 x 30000 pixels", described.stdout)
                result = run("resample", name, "out.png", cwd=self.dir, limit_bytes=300 << 20)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("too large", result.stderr)
                self.assertEqual(os.listdir(self.dir), [name])
                os.remove(self.path(name))

    def test_tiles_the_file_cannot_fill_are_refused_before_they_are_allocated(self):
        """A 65536-pixel square tile would take 4 GiB for a 16 x 16
        picture; a 1024-pixel one needs more bytes than are stored."""
        sanitized = os.environ.get("PIXWELL_SANITIZED") in ("ON", "1", "TRUE")
        limit = None if sanitized else 300 << 20
        cases = [("huge-tiles.tif", tiled_tiff(65536, 8, zlib.compress(bytes(38000))),
                  "tiles of 65536 x 65536 pixels"),
                 ("short-tile.tif", tiled_tiff(1024, 1, bytes(256)), "too few")]
        for name, data, reason in cases:
            with self.subTest(name=name):
                with open(self.path(name), "wb") as stream:
                    stream.write(data)
                result = run("gray", name, "out.png", cwd=self.dir, limit_bytes=limit)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(reason, result.stderr)
                os.remove(self.path(name))
                self.assertEqual(os.listdir(self.dir), [])
        with open(self.path("tiled.tif"), "wb") as stream:
            stream.write(tiled_tiff(16, 1, bytes(range(256))))
        self.ok("resample", "tiled.tif", self.path("out.png"), "--method", "copy")
        with Image.open(self.path("out.png")) as written:
            self.assertEqual(list(written.getdata()), list(range(256)))


SANITIZED = os.environ.get("PIXWELL_SANITIZED") in ("ON", "1", "TRUE")


class Memory(WorkDir):
    """The memory check follows what a job needs, and memory that runs out
    all the same ends the run with one line."""

    @unittest.skipIf(SANITIZED, "the sanitizers need more address space than the limit")
    def test_an_a3_page_at_600_dpi_is_worked_on_in_1_5_gib(self):
        """7016 x 9921 pixels: a clean needs about 0.5 GB, a cubic turn of
        the color page about 0.65 GB; the check once asked for 1.8 GB."""
        page = Image.new("L", (7016, 9921), 235)
        for top in range(600, 9300, 400):
            page.paste(30, (600, top, 6400, top + 60))
        page.save(self.path("a3-gray.png"), dpi=(600, 600))
        page.convert("RGB").save(self.path("a3-color.png"), dpi=(600, 600))
        del page
        for name in ("a3-gray.png", "a3-color.png"):
            for args in (["clean", name, "clean.tif"],
                         ["run", name, "turned.pdf", "--resample", "--angle", "2deg"]):
                with self.subTest(name=name, command=args[0]):
                    result = run(*args, "--force", cwd=self.dir, limit_bytes=1536 << 20)
                    self.assertEqual(result.returncode, 0, result.stderr)

    @unittest.skipIf(SANITIZED, "the sanitizers need more address space than the limit")
    def test_memory_running_out_is_a_one_line_refusal_and_leaves_nothing(self):
        pages = [quadrants(600, 800)] * 30
        pages[0].save(self.path("pages.tif"), save_all=True, append_images=pages[1:])
        os.makedirs(self.path("in"))
        for index in range(4):
            pages[0].save(self.path(f"in/p{index}.png"))
        calls = [["run", "pages.tif", "out.pdf", "--sharpen"],
                 ["run", "pages.tif", "out.tif", "--resample", "--angle", "3deg",
                  "--method", "bilinear"],
                 ["bilevel", "in", "pages.tif", "out.pdf"],
                 ["run", "in", "folder/", "-r", "--sharpen", "--jobs", "4"]]
        # From just above what the libraries need to load to enough for all.
        for megabytes in (28, 34, 40, 48, 56, 64, 80, 100, 130, 170):
            for args in calls:
                with self.subTest(megabytes=megabytes, args=args):
                    result = run(*args, "--force", cwd=self.dir, limit_bytes=megabytes << 20)
                    self.assertIn(result.returncode, (0, 1), result.stderr)
                    # The tool's own lines, one for each file refused.
                    for line in result.stderr.strip().splitlines():
                        self.assertTrue(line.startswith("pixwell"), result.stderr)
                    self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".")], [])


class Outputs(WorkDir):
    """Every output format and depth decodes in Pillow and ImageMagick."""

    def test_each_format_and_depth(self):
        source = self.path("in.png")
        quadrants().save(source)
        expected = rgb_pixels(source)
        cases = [  # command, extension, Pillow's mode, lossless
            ("resample", "png", "RGB", True), ("resample", "tif", "RGB", True),
            ("resample", "jpg", "RGB", False), ("resample", "bmp", "RGB", True),
            ("gray", "png", "L", True), ("gray", "tif", "L", True), ("gray", "jpg", "L", False),
            ("gray", "bmp", "L", True),
            ("bilevel", "png", "1", True), ("bilevel", "tif", "1", True),
            ("bilevel", "bmp", "1", True),
        ]
        bilevel_reference = None
        for command, extension, mode, lossless in cases:
            with self.subTest(command=command, extension=extension):
                out = self.path(f"out-{command}.{extension}")
                extra = ["--method", "copy"] if command == "resample" else []
                self.ok(command, source, out, *extra)
                with Image.open(out) as image:
                    self.assertEqual(image.size, (40, 30))
                    self.assertEqual(image.mode if mode != "RGB" else image.mode[:3], mode)
                    if extension == "tif" and command == "bilevel":
                        self.assertEqual(image.info.get("compression"), "group4")
                pillow, magick = rgb_pixels(out), imagemagick_pixels(out)
                self.assertLessEqual(largest_difference(pillow, magick), 0 if lossless else 2)
                if command == "resample" and lossless:
                    self.assertSamePixels(pillow, expected)
                elif command == "resample":
                    with Image.open(out) as image:
                        self.assertLessEqual(largest_difference(
                            (4, quadrant_colors(image)), (4, quadrant_colors(quadrants()))), 8)
                if command == "bilevel":
                    # The same black and white dots, whichever format holds them.
                    if bilevel_reference is None:
                        bilevel_reference = pillow
                    if lossless:
                        self.assertSamePixels(pillow, bilevel_reference)

    def test_gray_results_are_the_right_way_up_in_every_format(self):
        """Bottom-up BMP rows are converted in stored order; the other
        formats still show the top row first."""
        quadrants().save(self.path("bottom-up.bmp"))
        quadrants().save(self.path("top-down.png"))
        means = [sum(color) // 3 for color in quadrant_colors(quadrants())]
        for source in ("bottom-up.bmp", "top-down.png"):
            for extension in ("png", "tif", "jpg", "bmp"):
                with self.subTest(source=source, output=extension):
                    out = self.path(f"gray-{source}.{extension}")
                    self.ok("gray", self.path(source), out)
                    with Image.open(out) as image:
                        levels = [color[0] for color in quadrant_colors(image)]
                    tolerance = 2 if extension == "jpg" else 0
                    for level, mean in zip(levels, means):
                        self.assertLessEqual(abs(level - mean), tolerance, (levels, means))

    def test_format_option_overrides_the_name(self):
        source = self.path("in.png")
        quadrants().save(source)
        for option, expected in (("png", "PNG"), ("tiff", "TIFF"), ("jpeg", "JPEG"),
                                 ("bmp", "BMP")):
            with self.subTest(option=option):
                out = self.path("picture-" + option + ".dat")
                self.ok("trim", source, out, "--format", option)
                with Image.open(out) as image:
                    self.assertEqual(image.format, expected)

    def test_unknown_output_formats_are_usage_errors_before_reading(self):
        for args, fragment in ((["trim", "missing.png", "out.gif"], ".gif"),
                               (["trim", "missing.png", "out.png", "--format", "webp"], "webp"),
                               (["run", "missing.png", "out.xyz", "--trim"], ".xyz")):
            with self.subTest(args=args):
                self.refused(args, 2, fragment)


class Resolution(WorkDir):
    """The output states the input's resolution exactly, pass after pass."""

    def sources(self):
        base = quadrants()
        write_bmp_with_ppm(base, self.path("300dpi.bmp"), (11811, 11811))
        write_bmp_with_ppm(base, self.path("96dpi.bmp"), (3780, 3780))
        write_bmp_with_ppm(base, self.path("uneven.bmp"), (11811, 5905))
        base.save(self.path("300dpi.png"), dpi=(300, 300))
        base.save(self.path("300dpi.tif"), dpi=(300, 300))
        base.save(self.path("72dpi.jpg"), dpi=(72, 72))
        imagemagick(self.path("300dpi.png"), "-units", "PixelsPerCentimeter", "-density", "40",
                    self.path("40dpcm.tif"))
        return ["300dpi.bmp", "96dpi.bmp", "uneven.bmp", "300dpi.png", "300dpi.tif",
                "72dpi.jpg", "40dpcm.tif"]

    def test_every_format_keeps_the_pels_per_metre(self):
        for name in self.sources():
            stated = pels_per_metre(resolution_of(self.path(name)))
            for extension in ("bmp", "png", "tif", "jpg"):
                with self.subTest(name=name, output=extension):
                    out = self.path(f"{name}.{extension}")
                    self.ok("sharpen", self.path(name), out)
                    written = pels_per_metre(resolution_of(out))
                    if extension == "jpg":
                        # Whole dots per inch or per cm: the nearest to the source.
                        self.assertLessEqual(max(abs(a - b) for a, b in zip(written, stated)), 1)
                    else:
                        self.assertEqual(written, stated)

    def test_files_in_dots_per_inch_keep_their_number(self):
        self.sources()
        for name, expected in (("300dpi.tif", ("inch", 300.0, 300.0)),
                               ("72dpi.jpg", ("inch", 72, 72)),
                               ("40dpcm.tif", ("cm", 40.0, 40.0))):
            for extension in ("tif", "jpg"):
                with self.subTest(name=name, output=extension):
                    out = self.path(f"{name}.{extension}")
                    self.ok("trim", self.path(name), out)
                    self.assertEqual(resolution_of(out), expected)

    def test_every_command_and_many_passes_keep_it(self):
        self.sources()
        steps = [["resample", "--angle", "2deg"], ["sharpen"], ["trim"], ["gray"],
                 ["run", "--sharpen", "--trim"], ["resample", "--scale", "0.5"], ["bilevel"]]
        for name in ("300dpi.bmp", "96dpi.bmp"):
            with self.subTest(name=name):
                stated = bmp_pels_per_metre(self.path(name))
                current = self.path(name)
                for number, (command, *options) in enumerate(steps):
                    out = self.path(f"pass{number}-{name}")
                    self.ok(command, current, out, *options)
                    self.assertEqual(bmp_pels_per_metre(out), stated, command)
                    current = out

    def test_info_reports_the_stated_resolution(self):
        self.sources()
        for name, fragment in (("300dpi.bmp", "11811 x 11811 pixels per metre (300.00 x 300.00"),
                               ("uneven.bmp", "11811 x 5905 pixels per metre"),
                               ("300dpi.tif", "300 x 300 dpi"),
                               ("40dpcm.tif", "40 x 40 pixels per cm"),
                               ("72dpi.jpg", "72 x 72 dpi")):
            with self.subTest(name=name):
                self.assertIn(fragment, self.ok("info", self.path(name)))


class Pages(WorkDir):
    """Each page of a multi-page TIFF file is processed."""

    def pages(self):
        first = quadrants()
        second = Image.new("RGB", (24, 16), (0, 0, 0))
        second.paste(Image.new("RGB", (8, 8), (250, 250, 250)), (8, 4))
        third = quadrants(12, 20).convert("L")
        path = self.path("pages.tif")
        first.save(path, save_all=True, append_images=[second, third], dpi=(200, 200))
        return path, [first, second, third]

    def test_every_page_goes_through_the_steps(self):
        path, images = self.pages()
        out = self.path("out.tif")
        self.ok("run", path, out, "--trim", "--bilevel")
        with Image.open(out) as result:
            self.assertEqual(result.n_frames, 3)
            sizes = []
            for frame in range(3):
                result.seek(frame)
                sizes.append(result.size)
                self.assertEqual(result.mode, "1")
                self.assertEqual(result.info.get("compression"), "group4")
                self.assertEqual(tuple(float(v) for v in result.info["dpi"]), (200.0, 200.0))
        # The second page's black margin is gone; the others have none.
        self.assertEqual(sizes, [(40, 28), (8, 8), (12, 20)])

    def test_pages_keep_their_own_depth(self):
        path, images = self.pages()
        out = self.path("out.tif")
        self.ok("resample", path, out, "--method", "copy")
        for frame, image in enumerate(images):
            with self.subTest(frame=frame):
                self.assertSamePixels(rgb_pixels(out, frame),
                                      (image.size, list(image.convert("RGB").getdata())))
        self.assertIn("page 3: 12 x 20 pixels, TIFF, gray", self.ok("info", out))

    def test_several_pages_into_a_single_page_format_are_refused(self):
        path, _ = self.pages()
        for name in ("out.png", "out.jpg", "out.bmp"):
            with self.subTest(name=name):
                self.refused(["sharpen", path, name], 1, "3 pages", "TIFF")


def run_length_bmp(bits, width, height, runs, levels=(0, 60, 120, 180, 240)):
    """An RLE8 (bits 8) or RLE4 (bits 4) file of these runs, bottom-up,
    palette entries of red `levels`."""
    entries = 1 << bits
    palette = b"".join(bytes((0, 0, level, 0)) for level in levels) + \
        bytes(4 * (entries - len(levels)))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 1 if bits == 8 else 2,
                       len(runs), 3780, 3780, entries, 0)
    offset = 14 + len(info) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(runs), 0, 0, offset) + info + palette + \
        bytes(runs)


class BmpRules(WorkDir):
    """BMP files are judged the same way by every command."""

    def test_overstated_block_length_is_refused_by_every_command(self):
        quadrants().save(self.path("good.bmp"))
        with open(self.path("good.bmp"), "rb") as stream:
            good = stream.read()
        stated = len(good) - 54 + 4
        with open(self.path("overstated.bmp"), "wb") as stream:
            stream.write(good[:34] + struct.pack("<I", stated) + good[38:])
        for command in ("info", "gray", "bilevel", "sharpen", "trim", "resample", "run"):
            with self.subTest(command=command):
                args = [command, "overstated.bmp"] + ([] if command == "info" else ["out.bmp"])
                if command == "run":
                    args.append("--trim")
                self.refused(args, 1, "overstated.bmp", "truncated")

    def test_huge_info_header_sizes_do_not_wrap(self):
        image = quadrants().convert("P", palette=Image.ADAPTIVE, colors=4)
        image.save(self.path("palette.bmp"))
        with open(self.path("palette.bmp"), "rb") as stream:
            data = stream.read()
        for size in (0xFFFFFFF8, 0xFFFFFFFF, 0x80000000):
            with self.subTest(size=hex(size)):
                with open(self.path("huge.bmp"), "wb") as stream:
                    stream.write(data[:14] + struct.pack("<I", size) + data[18:])
                self.refused(["gray", "huge.bmp", "out.bmp"], 1, "damaged")

    def test_run_length_rows_match_the_uncompressed_file(self):
        source = self.path("source.png")
        quadrants(37, 23).save(source)
        imagemagick(source, "-colors", "12", "-type", "Palette", "BMP3:" + self.path("plain.bmp"))
        imagemagick(self.path("plain.bmp"), "-compress", "RLE", "BMP3:" + self.path("rle.bmp"))
        for command in ("gray", "bilevel", "resample"):
            with self.subTest(command=command):
                self.ok(command, self.path("plain.bmp"), self.path(f"{command}-plain.png"))
                self.ok(command, self.path("rle.bmp"), self.path(f"{command}-rle.png"))
                self.assertSamePixels(rgb_pixels(self.path(f"{command}-plain.png")),
                                      rgb_pixels(self.path(f"{command}-rle.png")))

    def test_hand_made_run_length_files(self):
        """Runs, literal pixels, end of line, a delta and an early end,
        against what the runs mean, in both encodings."""
        levels = (0, 60, 120, 180, 240)
        # 6 x 3, bottom-up: row 0 "1 1 1 2 3 4", row 1 "delta 2,0 then 4 4",
        # row 2 a run, then the end of the picture.
        cases = [
            ("rle8", 8, 1, bytes([3, 1, 0, 3, 2, 3, 4, 0, 0, 0,
                                  0, 2, 2, 0, 2, 4, 0, 0,
                                  2, 3, 0, 1]), [3, 3, 0, 0, 0, 0]),
            # Four bits: runs alternate the two halves of their byte.
            ("rle4", 4, 2, bytes([3, 0x11, 0, 3, 0x23, 0x40, 0, 0,
                                  0, 2, 2, 0, 2, 0x44, 0, 0,
                                  3, 0x34, 0, 1]), [3, 4, 3, 0, 0, 0]),
        ]
        for name, bits, compression, runs, top_row in cases:
            with self.subTest(name=name):
                with open(self.path(name + ".bmp"), "wb") as stream:
                    stream.write(run_length_bmp(bits, 6, 3, runs, levels))
                out = self.path(name + ".png")
                self.ok("resample", name + ".bmp", out, "--method", "copy")
                rows_from_top = [top_row, [0, 0, 4, 4, 0, 0], [1, 1, 1, 2, 3, 4]]
                expected = [(levels[i], 0, 0) for row in rows_from_top for i in row]
                self.assertSamePixels(rgb_pixels(out), ((6, 3), expected))


    def test_damaged_run_length_files_are_refused(self):
        """Runs that stop early, lack their end code or go past the last
        row; a height the data cannot reach is refused before its rows are
        allocated (7 x 33,554,685 would take 805 MB)."""
        row = [6, 0x21, 0, 0]  # one whole row, then end of line
        end = [0, 1]
        cases = [
            ("early-end", 8, 3, row + end, "ends at row 1 of 3"),
            ("cut-short", 8, 3, row + [6], "ends at row 1 of 3"),
            # The second row's end of line lost: the third row is empty.
            ("lost-end-of-line", 8, 3, row + [6, 0x21] + row + end, "ends at row 2 of 3"),
            ("no-end-code", 4, 3, row * 3, "no end of the picture code"),
            ("past-the-last-row", 4, 2, row * 2 + [2, 0x11] + end, "past the last row"),
            ("move-below", 8, 3, row + [0, 2, 0, 2] + end, "moves past the last row"),
            ("huge-height", 4, 33554685, row * 16 + [0, 2, 255, 255] * 12 + end,
             "33554685 rows stated"),
        ]
        for name, bits, height, runs, reason in cases:
            with self.subTest(name=name):
                with open(self.path(name + ".bmp"), "wb") as stream:
                    stream.write(run_length_bmp(bits, 6, height, runs))
                self.refused(["gray", name + ".bmp", "out.png"], 1, name + ".bmp", reason)
        # The same runs, whole: accepted.
        with open(self.path("whole.bmp"), "wb") as stream:
            stream.write(run_length_bmp(4, 6, 3, row * 3 + end))
        self.ok("gray", "whole.bmp", self.path("whole.png"))


class Info(WorkDir):
    def test_info_tells_depth_compression_orientation_and_profile(self):
        from PIL import ImageCms
        page = quadrants()
        profile = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
        exif = Image.Exif()
        exif[0x0112] = 6
        page.convert("1").save(self.path("fax.tif"), compression="group4")
        page.convert("1").save(self.path("one.png"))
        page.convert("L").save(self.path("gray.tif"), compression="tiff_lzw")
        page.convert("P").save(self.path("palette.png"))
        page.save(self.path("profiled.png"), icc_profile=profile)
        page.save(self.path("turned.jpg"), exif=exif)
        page.save(self.path("progressive.jpg"), progressive=True)
        for name, fragment in (
                ("fax.tif", "TIFF, 1-bit (1-bit min-is-black, CCITT G4), "),
                ("one.png", "PNG, 1-bit (1-bit gray, deflate), "),
                ("gray.tif", "TIFF, gray (8-bit min-is-black, LZW), "),
                ("palette.png", "PNG, color (8-bit palette, deflate), "),
                ("profiled.png", f"color (8-bit RGB, deflate), ICC profile of {len(profile)} bytes"),
                ("turned.jpg", "40 x 30 pixels, JPEG, color (8-bit YCbCr, JPEG), orientation 6"),
                ("progressive.jpg", "(8-bit YCbCr, progressive JPEG)")):
            with self.subTest(name=name):
                self.assertIn(fragment, self.ok("info", self.path(name)))
        # The 1-bit output of the tool is described as 1-bit too.
        self.ok("bilevel", self.path("gray.tif"), self.path("out.tif"))
        self.assertIn("TIFF, 1-bit (1-bit min-is-white, CCITT G4)",
                      self.ok("info", self.path("out.tif")))

    @unittest.skipIf(os.environ.get("PIXWELL_SANITIZED") in ("ON", "1", "TRUE"),
                     "the sanitizers need more address space than the limit")
    def test_info_reads_only_the_headers(self):
        """A 8000 x 6000 file is described within a 200 MB address space:
        its 144 MB of rows are never read into memory."""
        path = self.path("large.bmp")
        width, height = 8000, 6000
        block = width * 3 * height
        header = b"BM" + struct.pack("<IHHI", 54 + block, 0, 0, 54) + \
            struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, block, 11811, 11811, 0, 0)
        with open(path, "wb") as stream:
            stream.write(header)
            stream.truncate(54 + block)
        result = run("info", path, limit_bytes=200 << 20)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("8000 x 6000 pixels", result.stdout)
        self.assertIn("300.00 x 300.00 dpi", result.stdout)


if __name__ == "__main__":
    unittest.main()
