#!/usr/bin/python3
"""Accuracy of MeasureSkew on generated pages: median and 95th percentile
error (degrees) and failures per kind of page, and ms per page.

  skew_eval.py LIBRARY [--pages N] [--dpi 200,300] [--range 15] [--save DIR]

A failure on a line-like page is confidence 0 or an error above 0.5 degree;
on a photo or a blank page it is any confidence above 0. --save writes the
pages as PNG with their angles in pages.txt (for the Leptonica benchmark).
"""
import argparse
import ctypes
import math
import os
import random
import sys
import time
import zlib

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import skew_pages  # noqa: E402


def load(library):
    lib = ctypes.CDLL(library)
    lib.CreatePixwell.restype = ctypes.c_void_p
    lib.DestroyPixwell.argtypes = [ctypes.c_void_p]
    lib.SetBitmap.argtypes = [ctypes.c_void_p] + [ctypes.c_int32] * 4 + [ctypes.c_void_p]
    lib.MeasureSkew.argtypes = [ctypes.c_void_p, ctypes.c_float,
                                ctypes.POINTER(ctypes.c_float), ctypes.POINTER(ctypes.c_int32)]
    return lib


def measure(lib, pixels, range_degrees):
    image = lib.CreatePixwell()
    pixels = np.ascontiguousarray(pixels)
    height, width = pixels.shape[:2]
    channels = 1 if pixels.ndim == 2 else pixels.shape[2]
    lib.SetBitmap(image, width, height, width * channels, channels, pixels.ctypes.data)
    angle, confidence = ctypes.c_float(), ctypes.c_int32()
    start = time.perf_counter()
    result = lib.MeasureSkew(image, math.radians(range_degrees), ctypes.byref(angle),
                             ctypes.byref(confidence))
    elapsed = time.perf_counter() - start
    lib.DestroyPixwell(image)
    assert result == 0, result
    return math.degrees(angle.value), confidence.value, elapsed


def angles(count, limit, rng):
    fixed = [0.0, 0.1, -0.1, 0.3, -0.3, 0.05, limit - 0.5, -(limit - 0.5)]
    return [fixed[i] if i < len(fixed) else round(rng.uniform(-limit, limit), 3)
            for i in range(count)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("library")
    parser.add_argument("--pages", type=int, default=8, help="pages per kind and dpi")
    parser.add_argument("--dpi", default="200,300")
    parser.add_argument("--range", type=float, default=15.0)
    parser.add_argument("--kinds", default=",".join(skew_pages.KINDS))
    parser.add_argument("--save")
    args = parser.parse_args()
    lib = load(args.library)
    rng = random.Random(20)
    listing = open(os.path.join(args.save, "pages.txt"), "w") if args.save else None
    rows, all_errors, times = [], [], []
    for kind in args.kinds.split(","):
        errors, failures, count = [], 0, 0
        for dpi in [int(d) for d in args.dpi.split(",")]:
            for index, degrees in enumerate(angles(args.pages, args.range, rng)):
                seed = zlib.crc32(f"{kind} {dpi} {index}".encode()) & 0xFFFFFFF
                pixels, line_like = skew_pages.make_page(kind, dpi, degrees, seed)
                found, confidence, elapsed = measure(lib, pixels, args.range)
                if dpi == 300 and pixels.ndim == 2:
                    times.append(elapsed)
                count += 1
                if line_like:
                    error = abs(found - degrees)
                    errors.append(error)
                    if confidence == 0 or error > 0.5:
                        failures += 1
                        print(f"  fail {kind} {dpi} dpi {degrees:+.3f}: {found:+.4f} "
                              f"conf {confidence}", file=sys.stderr)
                elif confidence > 0:
                    failures += 1
                    print(f"  fail {kind} {dpi} dpi: confidence {confidence}", file=sys.stderr)
                if listing:
                    name = f"{kind.replace('+', '_')}_{dpi}_{index}.png"
                    Image.fromarray(pixels).save(os.path.join(args.save, name))
                    listing.write(f"{name} {degrees} {int(line_like)}\n")
        all_errors += errors
        rows.append((kind, count, errors, failures))
    print("| kind | pages | median error (deg) | 95th percentile | failures |")
    print("|---|---|---|---|---|")
    for kind, count, errors, failures in rows:
        if errors:
            print(f"| {kind} | {count} | {np.median(errors):.4f} | "
                  f"{np.percentile(errors, 95):.4f} | {failures} |")
        else:
            print(f"| {kind} | {count} | - | - | {failures} |")
    total_failures = sum(r[3] for r in rows)
    print(f"| all | {sum(r[1] for r in rows)} | {np.median(all_errors):.4f} | "
          f"{np.percentile(all_errors, 95):.4f} | {total_failures} |")
    if times:
        print(f"\nms per 300-dpi gray page (in-process, shared machine): median "
              f"{1000 * np.median(times):.2f}, min {1000 * min(times):.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
