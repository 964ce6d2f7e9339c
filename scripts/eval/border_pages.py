#!/usr/bin/python3
"""Accuracy of the tolerant border box on generated scans, next to ImageMagick.

Pages of known extent are drawn (paper with lighting gradients, lines of
text, dark photos near the page edge), framed on none to four sides by a dark
border (noise, gradients, dust), blurred and often JPEG-compressed. For each
page the library's FindContentBox, the tool's `trim --fuzz [F%]` (its border
level taken from the page's edges) and `convert -fuzz F% -trim` are scored:
  within 2 px   every side of the box within 2 px of the page's true edge
  ink cut       some text or photo pixel lies outside the box
  no-border crop  a page without a border lost any line

  scripts/eval/border_pages.py LIBRARY [--pages N] [--seed S] [--thresholds 128,...]
                               [--fuzz 15,...] [--keep DIR]
"""
import argparse
import ctypes
import io
import os
import subprocess
import sys
import tempfile

import cv2
import numpy as np
from PIL import Image

WIDTH, HEIGHT = 1240, 1754  # A4 at 150 dpi


def draw_page(rng):
    """Returns (gray or color uint8 picture, true page box, ink box, has_border)."""
    sides = [0, 0, 0, 0]  # left, top, right, bottom
    kind = rng.random()
    if kind < 0.2:
        pass  # no border
    else:
        count = int(rng.integers(1, 5))
        for side in rng.choice(4, size=count, replace=False):
            sides[side] = int(rng.integers(6, 160))
    width, height = WIDTH, HEIGHT
    left, top = sides[0], sides[1]
    right, bottom = width - sides[2], height - sides[3]

    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    # Paper: a lighting gradient across the page and a little grain.
    angle = rng.uniform(0, 2 * np.pi)
    ramp = (np.cos(angle) * x / width + np.sin(angle) * y / height)
    paper = rng.uniform(225, 250) - rng.uniform(0, 45) * (ramp - ramp.min()) / (np.ptp(ramp) + 1e-6)
    picture = paper + rng.normal(0, rng.uniform(2, 7), (height, width))

    ink = np.zeros((height, width), bool)
    # Lines of text: runs of short dark strokes inside the page margins.
    margin = int(rng.integers(20, 110))
    line_height = int(rng.integers(10, 22))
    row = top + margin
    while row + line_height < bottom - margin:
        col = left + margin
        end = right - margin - int(rng.integers(0, 300))
        while col < end:
            word = int(rng.integers(15, 90))
            ink[row:row + line_height - 4, col:min(col + word, end)] = rng.random() < 0.9
            col += word + int(rng.integers(8, 20))
        row += line_height + int(rng.integers(6, 18))
    # Thin out the strokes so a text line is mostly paper, as real text is.
    ink &= rng.random((height, width)) < 0.45
    # Dark photos a few pixels from the page's edge, on a third of the pages.
    photo = np.zeros((height, width), bool)
    if rng.random() < 0.35:
        for _ in range(int(rng.integers(1, 3))):
            gap = int(rng.integers(2, 30))
            pw = int(rng.integers(100, int(0.65 * (right - left))))
            ph = int(rng.integers(100, int(0.6 * (bottom - top))))
            side = int(rng.integers(0, 4))
            if side == 0:
                px, py = left + gap, int(rng.integers(top + gap, bottom - ph - gap))
            elif side == 1:
                px, py = int(rng.integers(left + gap, right - pw - gap)), top + gap
            elif side == 2:
                px, py = right - gap - pw, int(rng.integers(top + gap, bottom - ph - gap))
            else:
                px, py = int(rng.integers(left + gap, right - pw - gap)), bottom - gap - ph
            photo[py:py + ph, px:px + pw] = True
    picture[ink] = rng.uniform(10, 70)
    if photo.any():
        texture = rng.uniform(15, 70) + 25 * np.sin(x / rng.uniform(9, 40)) * np.cos(y / rng.uniform(9, 40))
        picture[photo] = texture[photo] + rng.normal(0, 10, int(photo.sum()))
    ink |= photo

    # The border: dark, with a gradient along it, noise and dust.
    border = np.ones((height, width), bool)
    border[top:bottom, left:right] = False
    if border.any():
        level = rng.uniform(10, 80) + rng.uniform(0, 40) * (y / height if rng.random() < 0.5 else x / width)
        dark = level + rng.normal(0, rng.uniform(3, 18), (height, width))
        dust = rng.random((height, width)) < rng.uniform(0, 0.01)
        dark[dust] = rng.uniform(150, 255)
        picture[border] = dark[border]

    picture = np.clip(picture, 0, 255).astype(np.uint8)
    picture = cv2.GaussianBlur(picture, (0, 0), rng.uniform(0.5, 1.3))
    color = rng.random() < 0.5
    if color:
        tint = np.array([rng.uniform(0.92, 1.0), 1.0, rng.uniform(0.92, 1.0)])
        picture = np.clip(picture[..., None] * tint, 0, 255).astype(np.uint8)
    if rng.random() < 0.6:
        buffer = io.BytesIO()
        Image.fromarray(picture).save(buffer, "JPEG", quality=int(rng.integers(40, 92)))
        picture = np.array(Image.open(io.BytesIO(buffer.getvalue())))
    ys, xs = np.nonzero(ink)
    ink_box = (int(xs.min()), int(ys.min()), int(xs.max()) + 1, int(ys.max()) + 1)
    return picture, (left, top, right, bottom), ink_box, any(sides)


class Library:
    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib.CreatePixwell.restype = ctypes.c_void_p
        self.lib.DestroyPixwell.argtypes = [ctypes.c_void_p]
        self.lib.SetBitmap.argtypes = [ctypes.c_void_p] + [ctypes.c_int32] * 4 + [ctypes.c_char_p]
        self.lib.FindContentBox.argtypes = [ctypes.c_void_p, ctypes.c_int32] + [
            ctypes.POINTER(ctypes.c_int32)] * 4

    def box(self, picture, threshold):
        image = self.lib.CreatePixwell()
        height, width = picture.shape[:2]
        channels = 1 if picture.ndim == 2 else picture.shape[2]
        rows = np.ascontiguousarray(picture)
        self.lib.SetBitmap(image, width, height, width * channels, channels, rows.tobytes())
        values = [ctypes.c_int32() for _ in range(4)]
        result = self.lib.FindContentBox(image, threshold, *[ctypes.byref(v) for v in values])
        self.lib.DestroyPixwell(image)
        left, top, w, h = (v.value for v in values)
        return result, (left, top, left + w, top + h)


def tool_box(picture, fuzz, library_path):
    """The box `pixwell trim --fuzz` crops to (fuzz: percent or "auto"), by
    the Python package's copy of the tool's rule."""
    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "bindings", "python"))
    import pixwell
    from pixwell.batch import border_levels, trim_level
    with pixwell.Image.from_array(picture, library_path) as image:
        levels = trim_level(border_levels(image), fuzz if fuzz == "auto"
                            else int(fuzz * 255 / 100 + 0.5))
        box = None if levels is None else image.content_box(levels)
    if box is None:
        return (0, 0, picture.shape[1], picture.shape[0])
    left, top, width, height = box
    return (left, top, left + width, top + height)


def magick_box(path, fuzz):
    out = subprocess.run(["/usr/bin/convert", path, "-fuzz", f"{fuzz}%", "-format", "%@", "info:"],
                         check=True, capture_output=True, text=True).stdout.strip()
    size, x, y = out.split("+")
    w, h = (int(v) for v in size.split("x"))
    return (int(x), int(y), int(x) + w, int(y) + h)


def score(box, page, ink, bordered, full):
    within = all(abs(a - b) <= 2 for a, b in zip(box, page))
    cut = box[0] > ink[0] or box[1] > ink[1] or box[2] < ink[2] or box[3] < ink[3]
    cropped = (not bordered) and box != full
    return within, cut, cropped


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("library")
    parser.add_argument("--pages", type=int, default=200)
    parser.add_argument("--seed", type=int, default=22)
    parser.add_argument("--thresholds", default="38,64,96,128,160")
    parser.add_argument("--fuzz", default="15,30")
    parser.add_argument("--keep")
    args = parser.parse_args()
    library = Library(args.library)
    thresholds = [int(t) for t in args.thresholds.split(",")]
    fuzzes = [int(f) for f in args.fuzz.split(",")]
    tool_fuzzes = ["auto"] + fuzzes + [50]
    methods = ([f"library threshold {t}" for t in thresholds] +
               ["pixwell trim --fuzz" if f == "auto" else f"pixwell trim --fuzz {f}%"
                for f in tool_fuzzes] +
               [f"convert -fuzz {f}% -trim" for f in fuzzes])
    tallies = {m: [0, 0, 0, 0] for m in methods}  # within, cut, cropped, results 1
    bordered_pages = 0
    rng = np.random.default_rng(args.seed)
    with tempfile.TemporaryDirectory() as scratch:
        folder = args.keep or scratch
        os.makedirs(folder, exist_ok=True)
        for index in range(args.pages):
            picture, page, ink, bordered = draw_page(rng)
            bordered_pages += bordered
            full = (0, 0, picture.shape[1], picture.shape[0])
            path = os.path.join(folder, f"page{index:03d}.png")
            Image.fromarray(picture).save(path)
            for t in thresholds:
                result, box = library.box(picture, t)
                tally = tallies[f"library threshold {t}"]
                for k, flag in enumerate(score(box, page, ink, bordered, full)):
                    tally[k] += flag
                tally[3] += result == 1
            for f in tool_fuzzes:
                box = tool_box(picture, f, args.library)
                tally = tallies["pixwell trim --fuzz" if f == "auto" else f"pixwell trim --fuzz {f}%"]
                for k, flag in enumerate(score(box, page, ink, bordered, full)):
                    tally[k] += flag
            for f in fuzzes:
                box = magick_box(path, f)
                tally = tallies[f"convert -fuzz {f}% -trim"]
                for k, flag in enumerate(score(box, page, ink, bordered, full)):
                    tally[k] += flag
            if not args.keep:
                os.remove(path)
    pages = args.pages
    print(f"{pages} pages of {WIDTH} x {HEIGHT} ({bordered_pages} with a border, "
          f"{pages - bordered_pages} without), seed {args.seed}")
    print(f"| method | box within 2 px | pages with ink cut | border-less pages cropped |")
    print(f"|---|---|---|---|")
    for m in methods:
        within, cut, cropped, _ = tallies[m]
        print(f"| {m} | {within}/{pages} ({100 * within / pages:.1f}%) | {cut} | "
              f"{cropped}/{pages - bordered_pages} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
