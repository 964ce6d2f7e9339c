#!/usr/bin/python3
"""Writes the skew benchmark's pages: generated A4 pages (skew_pages.py) as
PNM files with a listing of "NAME DEGREES LINE_LIKE" lines.

  skew_bench_pages.py FOLDER [--per-kind N] [--dpi 300] [--limit 7]

Angles are uniform in -limit..+limit degrees (Leptonica's default sweep is
+-7), with 0 and 0.1 among them."""
import argparse
import os
import random
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import skew_pages  # noqa: E402

KINDS = ["text", "columns", "letter", "table", "text+photo", "picture+caption", "border",
         "noise", "jpeg", "bilevel", "photo"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--per-kind", type=int, default=2)
    parser.add_argument("--dpi", type=int, default=300)
    parser.add_argument("--limit", type=float, default=7.0)
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    rng = random.Random(7)
    with open(os.path.join(args.folder, "pages.txt"), "w") as listing:
        for kind in KINDS:
            for index in range(args.per_kind):
                degrees = [0.0, 0.1][index] if index < 2 and kind == "text" else \
                    round(rng.uniform(-args.limit, args.limit), 3)
                pixels, line_like = skew_pages.make_page(kind, args.dpi, degrees, 1000 + index)
                name = f"{kind.replace('+', '_')}_{index}.pnm"
                Image.fromarray(np.ascontiguousarray(pixels)).save(
                    os.path.join(args.folder, name), format="PPM")
                listing.write(f"{name} {degrees} {int(line_like)}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
