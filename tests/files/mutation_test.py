"""Damaged files, made by mutating small sound BMP, PNG, TIFF and JPEG files
with a fixed seed, through the tool: no mutant that Pillow refuses for damage
in its picture data or its color map may come out as a good page, and none
may crash the tool or hang it. The tool's path comes in PIXWELL.

As a test it runs a few hundred mutants; run as a script it takes --count and
--seed for a longer run and prints its figures:

    /usr/bin/python3 tests/files/mutation_test.py --count 10000 --seed 7
"""

import argparse
import concurrent.futures
import io
import os
import random
import struct
import subprocess
import sys
import tempfile
import unittest
import warnings
import zlib

from PIL import Image, ImageDraw

PIXWELL = os.environ.get("PIXWELL", "pixwell")
# A mutant that still decodes may state a large picture: the tool's own
# limits refuse it, and this keeps a slow one from holding up the run.
TIMEOUT_SECONDS = 60


def drawing(width=48, height=32):
    """Text-like strokes on a light ground with a colored patch."""
    image = Image.new("RGB", (width, height), (236, 232, 220))
    draw = ImageDraw.Draw(image)
    for row in range(4, height - 4, 7):
        draw.line([(3, row), (width - 4, row + 1)], fill=(20, 20, 30), width=2)
    draw.rectangle([width // 2, 2, width - 3, height // 3], fill=(200, 40, 60))
    return image


def save(image, format_name, **options):
    stream = io.BytesIO()
    image.save(stream, format_name, **options)
    return stream.getvalue()


def imagemagick(data, suffix, *options):
    """The file rewritten by ImageMagick with these options."""
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "in.png")
        target = os.path.join(folder, "out" + suffix)
        with open(source, "wb") as stream:
            stream.write(data)
        # No dates: the same fixtures, so the same mutants, on every run.
        subprocess.run(["/usr/bin/convert", source, *options, "-define",
                        "png:exclude-chunk=date,time", target], check=True)
        with open(target, "rb") as stream:
            return stream.read()


def fixtures():
    """Small sound files of the kinds the readers take: name, bytes."""
    color = drawing()
    gray = color.convert("L")
    palette = color.convert("P", palette=Image.ADAPTIVE, colors=16)
    png = save(color, "PNG")
    pages = [palette, palette.transpose(Image.FLIP_LEFT_RIGHT), palette.rotate(180)]
    multi = io.BytesIO()
    pages[0].save(multi, "TIFF", save_all=True, append_images=pages[1:])
    return [
        ("rgb.bmp", save(color, "BMP")),
        ("palette.bmp", save(palette, "BMP")),
        ("rle8.bmp", imagemagick(save(palette, "PNG"), ".bmp", "-compress", "RLE", "-type",
                                 "Palette")),
        ("rgb.png", png),
        ("palette.png", save(palette, "PNG")),
        ("gray16.png", imagemagick(save(gray, "PNG"), ".png", "-depth", "16")),
        ("interlaced.png", imagemagick(png, ".png", "-interlace", "PNG")),
        ("strips-lzw.tif", save(color, "TIFF", compression="tiff_lzw")),
        ("strips-raw.tif", imagemagick(png, ".tif", "-compress", "none", "-define",
                                       "tiff:rows-per-strip=4")),
        ("tiles.tif", imagemagick(png, ".tif", "-define", "tiff:tile-geometry=16x16",
                                  "-compress", "zip")),
        ("palette.tif", save(palette, "TIFF")),
        ("pages.tif", multi.getvalue()),
        ("baseline.jpg", save(color, "JPEG", quality=85)),
        ("progressive.jpg", save(color, "JPEG", quality=85, progressive=True)),
        ("gray.jpg", save(gray, "JPEG", quality=85)),
    ]


def mutate(data, rng):
    """One damage of a kind files meet: bits flipped, bytes overwritten or
    zeroed, a cut, a piece removed or repeated. Returns the kind and bytes."""
    data = bytearray(data)
    kind = rng.choice(["flip", "bytes", "zeros", "cut", "remove", "repeat"])
    at = rng.randrange(len(data))
    if kind == "flip":
        for _ in range(rng.randint(1, 4)):
            spot = rng.randrange(len(data))
            data[spot] ^= 1 << rng.randrange(8)
    elif kind == "bytes":
        for offset in range(rng.randint(1, 4)):
            if at + offset < len(data):
                data[at + offset] = rng.choice([0, 0xFF, 0x7F, 0x80, rng.randrange(256)])
    elif kind == "zeros":
        length = rng.randint(1, 64)
        data[at:at + length] = bytes(len(data[at:at + length]))
    elif kind == "cut":
        del data[max(8, at):]
    elif kind == "remove":
        del data[at:at + rng.randint(1, 32)]
    else:
        piece = data[at:at + rng.randint(1, 32)]
        data[at:at] = piece
    return kind, bytes(data)


def pillow_refuses(data):
    """Pillow's verdict on every page of the file: None when it decodes them
    all, else its reason. Its default strictness: a cut picture is refused."""
    Image.MAX_IMAGE_PIXELS = 1 << 26
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            with Image.open(io.BytesIO(data)) as image:
                for frame in range(getattr(image, "n_frames", 1)):
                    image.seek(frame)
                    image.load()
                    if image.mode == "P" and image.palette is not None:
                        # Indices past the palette: their color was never stored.
                        entries = len(image.palette.getdata()[1]) // len(image.palette.mode)
                        if max(image.getdata()) >= max(entries, 1):
                            return "an index past the palette"
    except Exception as error:  # Pillow's refusals take many types
        return f"{type(error).__name__}: {error}"
    return None


def pillow_damage_is_in_the_picture(reason):
    """Whether Pillow's refusal is about the picture's data or color map, not
    about a file it cannot take (a kind it does not decode, a limit)."""
    outside = ("cannot identify", "not supported", "unsupported", "decompression bomb",
               "unknown", "too large")
    return not any(word in reason.lower() for word in outside)


def run_tool(data, name, folder):
    """The tool's verdict: 'written' (exit 0 and an output), 'refused' (exit
    1, nothing written), or what went wrong; its message; the output."""
    source = os.path.join(folder, name)
    target = os.path.join(folder, "out-" + name + ".tif")
    with open(source, "wb") as stream:
        stream.write(data)
    try:
        result = subprocess.run([PIXWELL, "gray", source, target], capture_output=True,
                                timeout=TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired:
        return "timeout", "", None
    written = os.path.exists(target)
    output = None
    if written:
        with open(target, "rb") as stream:
            output = stream.read()
    message = result.stderr.decode(errors="replace").strip()
    for path in (source, target):
        if os.path.exists(path):
            os.remove(path)
    if result.returncode == 0 and written:
        return "written", message, output
    if result.returncode == 1 and not written:
        return "refused", message, None
    return f"exit {result.returncode}{' with a file left' if written else ''}", message, None


def mutation_run(count, seed, jobs=4, keep=None):
    """Mutates the fixtures `count` times from `seed`; returns the figures and
    the mutants that broke the rule (written to the folder `keep` if given)."""
    rng = random.Random(seed)
    sources = fixtures()
    mutants = []
    for index in range(count):
        name, data = sources[index % len(sources)]
        kind, damaged = mutate(data, rng)
        mutants.append((f"{index:05d}-{kind}-{name}", damaged, name))
    figures = {"mutants": count, "pillow refused": 0, "tool refused": 0, "tool wrote": 0,
               "both refused": 0, "written whole where pillow refused": 0,
               "written where pillow refused": 0, "crashes or hangs": 0}
    faults = []
    with tempfile.TemporaryDirectory() as folder, \
            concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        # What the sound files give: a mutant that gives the same pages lost
        # nothing, whatever Pillow makes of the field it hit.
        sound = {}
        for name, data in sources:
            verdict, message, output = run_tool(data, name, folder)
            if verdict != "written":
                raise AssertionError(f"the sound {name} is not read: {message}")
            sound[name] = output
        verdicts = pool.map(lambda mutant: run_tool(mutant[1], mutant[0], folder), mutants)
        for (name, data, source), (verdict, message, output) in zip(mutants, verdicts):
            reason = pillow_refuses(data)
            figures["pillow refused"] += reason is not None
            figures["tool refused"] += verdict == "refused"
            figures["tool wrote"] += verdict == "written"
            figures["both refused"] += reason is not None and verdict == "refused"
            if verdict not in ("written", "refused"):
                figures["crashes or hangs"] += 1
                faults.append((name, verdict, message))
            elif verdict == "written" and reason is not None and output == sound[source]:
                figures["written whole where pillow refused"] += 1
            elif verdict == "written" and reason is not None and \
                    pillow_damage_is_in_the_picture(reason):
                figures["written where pillow refused"] += 1
                faults.append((name, "written; Pillow: " + reason, message))
            if keep and faults and faults[-1][0] == name:
                with open(os.path.join(keep, name), "wb") as stream:
                    stream.write(data)
    return figures, faults


class Mutants(unittest.TestCase):
    def test_no_damaged_picture_is_written_and_nothing_crashes(self):
        figures, faults = mutation_run(count=300, seed=20270104)
        print(figures, file=sys.stderr)
        self.assertGreater(figures["both refused"], 0, figures)
        self.assertGreater(figures["tool wrote"], 0, figures)
        self.assertEqual(faults, [], figures)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--count", type=int, default=10000)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--keep", help="a folder for the mutants that broke the rule")
    arguments = parser.parse_args()
    figures, faults = mutation_run(arguments.count, arguments.seed, arguments.jobs,
                                   arguments.keep)
    for key, value in figures.items():
        print(f"{key}: {value}")
    for name, verdict, message in faults:
        print(f"{name}: {verdict} | {message}")
    return 1 if faults else 0


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1].startswith("--"):
        sys.exit(main())
    unittest.main()
