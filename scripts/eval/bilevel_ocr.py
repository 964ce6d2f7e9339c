#!/usr/bin/python3
"""Which 1-bit method reads best: the character error rate (CER) of
tesseract on text pages of known words, made 1-bit by each candidate.

Pages are drawn at 300 dpi from seeds, one set per kind: ordinary, dim
(low contrast, light falling off, heavy JPEG), uneven light (a strong
shadow across the page), faint small text, large bold text, blurred. Each page is made 1-bit
by the library's binarizations (through the Python package) and the error
diffusion, and read by `tesseract IMG - --psm 3`; the gray page itself is
read too. The CER is the edit distance between the text read and the text
drawn (spaces collapsed) over the drawn text's length.

  PIXWELL_LIBRARY=lib scripts/eval/bilevel_ocr.py [--seeds 0-3] [--jobs 6] [--dpi 300]
                                  [--kinds dim,...] [--only TEXT] [--keep DIR]
"""
import argparse
import concurrent.futures
import io
import os
import statistics
import subprocess
import sys
import tempfile

import Levenshtein
import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "bindings", "python"))
import pixwell  # noqa: E402

WORDS = """the of and to in is was that for on with as by at from this be are or an
have not which one had but all their were there been has more when who will no if out
so said what up its about than into them can only other new some could time these two
may then do first any my now such like our over man me even most made after also did
many before must through back years where much your way well down should because each
just those people how too little state good very make world still own see men work long
get here between both life being under never day same another know while last might us
great old year off come since against go came right used take three small number every
found water house place around paper letter morning river garden window station winter
summer market village evening distance mountain harbour question silence reason answer
printer scanner record office account public history council report figure measure
balance journey message picture doctor student teacher language kitchen machine""".split()

FONTS = ["/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
         "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf",
         "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
         "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"]

BOLD_FONTS = ["/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
              "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"]

WIDTH, HEIGHT = 1500, 1200
DPI = 300

# Per kind: point sizes, paper level, ink level, light falloff (share of the
# paper level lost across the page), shadow band, blur radius, noise, JPEG.
KINDS = {
    "ordinary": dict(points=(10, 12), paper=(225, 245), ink=(15, 45), falloff=(0.0, 0.15),
                     shadow=0.0, blur=(0.5, 0.9), noise=(2, 5), jpeg=(70, 90)),
    "dim": dict(points=(7, 11), paper=(110, 170), ink=(45, 90), falloff=(0.40, 0.65),
                shadow=0.0, blur=(0.9, 1.6), noise=(4, 8), jpeg=(15, 40)),
    "uneven": dict(points=(10, 12), paper=(225, 245), ink=(20, 50), falloff=(0.2, 0.4),
                   shadow=0.6, blur=(0.5, 0.9), noise=(2, 5), jpeg=(50, 80)),
    "faint": dict(points=(6.5, 8), paper=(225, 245), ink=(145, 190), falloff=(0.0, 0.15),
                  shadow=0.0, blur=(0.5, 1.0), noise=(2, 5), jpeg=(60, 85)),
    "large": dict(points=(18, 28), paper=(215, 240), ink=(20, 60), falloff=(0.1, 0.4),
                  shadow=0.0, blur=(0.6, 1.2), noise=(2, 5), jpeg=(50, 80), bold=True),
    "blurred": dict(points=(8, 11), paper=(215, 240), ink=(30, 70), falloff=(0.0, 0.2),
                    shadow=0.0, blur=(2.0, 3.0), noise=(2, 5), jpeg=(40, 80)),
}

# name -> pixwell.binarize keyword arguments (None: the gray page itself).
CANDIDATES = {
    "gray (no 1 bit)": None,
    "diffusion": dict(method="diffusion"),
    "fixed 128": dict(method="threshold", threshold=128),
    "otsu": dict(method="otsu"),
    "adaptive w21 k0.5": dict(method="adaptive", window=21, strength=0.5),
    "adaptive w61 k0.3": dict(method="adaptive", window=61, strength=0.3),
    "adaptive w61 k0.2 R128": dict(method="adaptive", window=61, strength=0.2,
                                   dynamic_range=128),
}
for _window in (31, 41, 51, 61, 81, 101):
    for _strength in (0.1, 0.15, 0.2, 0.25):
        CANDIDATES[f"adaptive w{_window} k{_strength}"] = dict(
            method="adaptive", window=_window, strength=_strength)


def draw_page(kind, seed, dpi=DPI):
    """(gray uint8 page, the text drawn)."""
    style = KINDS[kind]
    rng = np.random.default_rng([seed, list(KINDS).index(kind)])
    points = rng.uniform(*style["points"])
    fonts = BOLD_FONTS if style.get("bold") else FONTS
    font = ImageFont.truetype(fonts[seed % len(fonts)], int(round(points * dpi / 72)))
    width, height = WIDTH * dpi // DPI, HEIGHT * dpi // DPI
    canvas = Image.new("L", (width, height), 0)
    draw = ImageDraw.Draw(canvas)
    margin = 90 * dpi // DPI
    line_height = int(font.size * 1.45)
    lines = []
    y = margin
    while y + line_height < height - margin:
        words = []
        while True:
            candidate = " ".join(words + [str(rng.choice(WORDS))])
            if draw.textlength(candidate, font=font) > width - 2 * margin - rng.uniform(0, 200):
                break
            words = candidate.split()
        draw.text((margin, y), " ".join(words), fill=255, font=font)
        lines.append(" ".join(words))
        y += line_height
    coverage = np.asarray(canvas, np.float32) / 255.0

    yy, xx = np.mgrid[0:height, 0:width].astype(np.float32)
    angle = rng.uniform(0, 2 * np.pi)
    ramp = np.cos(angle) * xx / width + np.sin(angle) * yy / height
    ramp = (ramp - ramp.min()) / (np.ptp(ramp) + 1e-6)
    light = 1.0 - rng.uniform(*style["falloff"]) * ramp
    if style["shadow"]:
        # A soft dark band, as the fold of a book or a hand's shadow.
        centre = rng.uniform(0.3, 0.7) * width
        band = np.exp(-((xx - centre) / (rng.uniform(80, 200) * dpi / DPI)) ** 2)
        light *= 1.0 - style["shadow"] * band
    paper = rng.uniform(*style["paper"])
    ink = rng.uniform(*style["ink"])
    page = (paper * (1 - coverage) + ink * coverage) * light
    picture = Image.fromarray(np.clip(page, 0, 255).astype(np.uint8))
    picture = picture.filter(ImageFilter.GaussianBlur(rng.uniform(*style["blur"]) * dpi / DPI))
    page = np.asarray(picture, np.float32) + rng.normal(0, rng.uniform(*style["noise"]),
                                                       (height, width))
    picture = Image.fromarray(np.clip(page, 0, 255).astype(np.uint8))
    buffer = io.BytesIO()
    picture.save(buffer, "JPEG", quality=int(rng.integers(*style["jpeg"])))
    return np.asarray(Image.open(io.BytesIO(buffer.getvalue())).convert("L")), " ".join(lines)


def read_text(path):
    env = dict(os.environ, OMP_THREAD_LIMIT="1")
    out = subprocess.run(["tesseract", path, "-", "--psm", "3"], capture_output=True,
                         text=True, env=env, check=True).stdout
    return " ".join(out.split())


def score(job):
    kind, seed, keep, dpi = job
    gray, truth = draw_page(kind, seed, dpi)
    errors = {}
    with tempfile.TemporaryDirectory() as folder:
        for name, settings in CANDIDATES.items():
            if settings is None:
                picture = Image.fromarray(gray)
            else:
                bits = pixwell.binarize(gray, **settings)
                picture = Image.fromarray(pixwell.unpack_bits(bits, gray.shape[1], 255)).convert("1")
            path = os.path.join(keep or folder, f"{kind}-{seed}-{name.replace(' ', '_')}.png")
            picture.save(path)
            errors[name] = Levenshtein.distance(read_text(path), truth) / len(truth)
    return kind, seed, errors


def seed_list(text):
    seeds = []
    for part in text.split(","):
        low, _, high = part.partition("-")
        seeds += list(range(int(low), int(high or low) + 1))
    return seeds


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seeds", default="0-3")
    parser.add_argument("--kinds", default=",".join(KINDS))
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--dpi", type=int, default=DPI, help="the pages' resolution")
    parser.add_argument("--only", help="the candidates whose names contain one of these texts (comma-separated)")
    parser.add_argument("--keep")
    args = parser.parse_args()
    kinds = args.kinds.split(",")
    if args.only:
        wanted = args.only.split(",")
        for name in [name for name in CANDIDATES if CANDIDATES[name] is not None and
                     not any(text in name for text in wanted)]:
            del CANDIDATES[name]
    jobs = [(kind, seed, args.keep, args.dpi) for kind in kinds for seed in seed_list(args.seeds)]
    results = {}
    with concurrent.futures.ProcessPoolExecutor(args.jobs) as pool:
        for kind, seed, errors in pool.map(score, jobs):
            results[(kind, seed)] = errors
    print(f"CER in %, mean (median) over seeds {args.seeds} per kind")
    print("| method | " + " | ".join(kinds) + " | all: mean | all: median | worst |")
    print("|---" * (len(kinds) + 4) + "|")
    for name in CANDIDATES:
        cells = []
        every = []
        for kind in kinds:
            values = [results[(kind, s)][name] * 100 for s in seed_list(args.seeds)]
            every += values
            cells.append(f"{statistics.mean(values):.2f} ({statistics.median(values):.2f})")
        print(f"| {name} | " + " | ".join(cells) +
              f" | {statistics.mean(every):.2f} | {statistics.median(every):.2f} | "
              f"{max(every):.1f} |")


if __name__ == "__main__":
    main()
