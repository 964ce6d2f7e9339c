#!/usr/bin/python3
"""Page orientation: MeasureOrientation against tesseract's --psm 0 report.

Pages with known text come from clean_pages.make_page (ordinary and degraded
scans of A4 text pages), plus pages drawn here: a letter (a few short
blocks), a table (ruled cells of figures and words), two columns, a photo
and a blank sheet. Each text page is turned by 0, 90, 180 and 270 degrees
clockwise (exact quarter turns) and both readers are asked which clockwise
turn makes it upright. Photos and blank pages have no answer: a reader
should say nothing there (confidence 0; tesseract: no report or its
confidence below its usual cut of 2).

Seeds 0..99 were used to tune the constants; report on others
(--seeds 1000:1010). Writes a Markdown table to stdout.

    scripts/eval/orient_eval.py --library build/src/libPixwellAPI.so \\
        --generator DIR_WITH_clean_pages.py --seeds 1000:1006 --jobs 6
"""
import argparse
import ctypes
import os
import re
import subprocess
import sys
import tempfile
import time
from multiprocessing import Pool

import numpy as np
from PIL import Image, ImageDraw, ImageFont

TURNS = (0, 90, 180, 270)
SCAN_KINDS = ("clean", "bed", "dim", "uneven", "faint", "blur", "noise", "jpeg", "pictures",
              "mixed")
DRAWN_KINDS = ("letter", "table", "columns")
EMPTY_KINDS = ("photo", "blank")
FONTS = [
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf",
]
WORDS = ("the of and to in is that for it as was with be by on not he this are or his from at "
         "which but have an they you were her she there been one all we their has would when "
         "will more if no out so said what up its about into than them can only other new "
         "some could time these two may then do first any my now such like our over man me "
         "even most made after also did many before must through back years where much your "
         "way well down should because each just those people Mr how too little state good "
         "very make world still own see men work long get here between both life being under "
         "never day same another know while last might us great old year off come since "
         "against go came right used take three Delivery Invoice Total Amount Page Report "
         "Quantity Number Account Budget").split()

A4_INCHES = (8.27, 11.69)
state = {}


def font(size_px, rng):
    path = [f for f in FONTS if os.path.exists(f)][int(rng.integers(0, 5)) % len(FONTS)]
    return ImageFont.truetype(path, max(6, int(size_px)))


def sentence(rng, count):
    return " ".join(WORDS[int(i)] for i in rng.integers(0, len(WORDS), count)).capitalize()


def sheet(dpi):
    width, height = int(A4_INCHES[0] * dpi), int(A4_INCHES[1] * dpi)
    page = Image.new("L", (width, height), 245)
    return page, ImageDraw.Draw(page), width, height


def text_block(draw, rng, face, x0, x1, y, lines, line_height):
    for _ in range(lines):
        words = []
        for _ in range(40):
            words.append(WORDS[int(rng.integers(0, len(WORDS)))])
            if draw.textlength(" ".join(words), font=face) > x1 - x0:
                words.pop()
                break
        draw.text((x0, y), " ".join(words).capitalize(), font=face, fill=25)
        y += line_height
    return y


def drawn_page(kind, rng, dpi):
    page, draw, width, height = sheet(dpi)
    size = float(rng.uniform(9, 12)) * dpi / 72.0
    face = font(size, rng)
    margin = int(dpi * 0.9)
    if kind == "letter":
        # A letterhead, an address, a date, a few short paragraphs, a name.
        y = margin
        draw.text((margin, y), sentence(rng, 3), font=font(size * 1.6, rng), fill=25)
        y += int(size * 3)
        y = text_block(draw, rng, face, margin, margin + width // 3, y, 4, int(size * 1.3))
        y += int(size * 2)
        for _ in range(int(rng.integers(2, 4))):
            y = text_block(draw, rng, face, margin, width - margin, y,
                           int(rng.integers(2, 5)), int(size * 1.35)) + int(size)
        text_block(draw, rng, face, margin, margin + width // 4, y + int(size), 2,
                   int(size * 1.3))
    elif kind == "table":
        draw.text((margin, margin), sentence(rng, 4), font=font(size * 1.4, rng), fill=25)
        columns = int(rng.integers(3, 6))
        rows = int(rng.integers(12, 30))
        cell_w = (width - 2 * margin) // columns
        cell_h = int(size * 1.8)
        top = margin + int(size * 3)
        for r in range(rows + 1):
            draw.line([(margin, top + r * cell_h), (margin + columns * cell_w, top + r * cell_h)],
                      fill=40, width=max(1, dpi // 150))
        for c in range(columns + 1):
            draw.line([(margin + c * cell_w, top), (margin + c * cell_w, top + rows * cell_h)],
                      fill=40, width=max(1, dpi // 150))
        for r in range(rows):
            for c in range(columns):
                text = WORDS[int(rng.integers(0, len(WORDS)))].capitalize() if c == 0 or \
                    rng.random() < 0.3 else f"{rng.integers(1, 99999):,}"
                draw.text((margin + c * cell_w + size * 0.4, top + r * cell_h + size * 0.35),
                          text, font=face, fill=25)
    else:  # two columns of text
        gap = int(dpi * 0.3)
        middle = width // 2
        draw.text((margin, margin), sentence(rng, 5), font=font(size * 1.5, rng), fill=25)
        top = margin + int(size * 3)
        lines = (height - margin - top) // int(size * 1.3)
        for x0, x1 in ((margin, middle - gap // 2), (middle + gap // 2, width - margin)):
            text_block(draw, rng, face, x0, x1, top, lines, int(size * 1.3))
    return np.asarray(page)


def photo_page(rng, dpi):
    """A photo-like picture filling the sheet: smooth regions, edges, texture."""
    width, height = int(A4_INCHES[0] * dpi), int(A4_INCHES[1] * dpi)
    import cv2
    coarse = rng.uniform(0, 255, (6, 5)).astype(np.float32)
    picture = cv2.resize(coarse, (width, height), interpolation=cv2.INTER_CUBIC)
    for _ in range(int(rng.integers(5, 15))):
        center = (int(rng.integers(0, width)), int(rng.integers(0, height)))
        axes = (int(rng.integers(width // 20, width // 4)), int(rng.integers(height // 20,
                                                                             height // 4)))
        cv2.ellipse(picture, center, axes, float(rng.uniform(0, 180)), 0, 360,
                    float(rng.uniform(0, 255)), -1)
    texture = rng.normal(0, 1, (height // 8, width // 8)).astype(np.float32)
    picture += 18 * cv2.resize(texture, (width, height), interpolation=cv2.INTER_LINEAR)
    picture = cv2.GaussianBlur(picture, (0, 0), 1.5 * dpi / 300)
    return np.clip(picture + rng.normal(0, 4, picture.shape), 0, 255).astype(np.uint8)


def blank_page(rng, dpi):
    width, height = int(A4_INCHES[0] * dpi), int(A4_INCHES[1] * dpi)
    level = float(rng.uniform(200, 250))
    return np.clip(level + rng.normal(0, 6, (height, width)), 0, 255).astype(np.uint8)


def make(kind, seed, dpi):
    rng = np.random.default_rng([seed, dpi, (DRAWN_KINDS + EMPTY_KINDS + SCAN_KINDS).index(kind)])
    if kind in SCAN_KINDS:
        return state["pages"].make_page(kind, seed, dpi)["scan"]
    if kind in DRAWN_KINDS:
        return drawn_page(kind, rng, dpi)
    return photo_page(rng, dpi) if kind == "photo" else blank_page(rng, dpi)


def init(library, generator):
    if generator:
        sys.path.insert(0, generator)
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import clean_pages
    state["pages"] = clean_pages
    lib = ctypes.CDLL(library)
    lib.CreatePixwell.restype = ctypes.c_void_p
    lib.SetBitmap.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32,
                              ctypes.c_int32, ctypes.c_void_p]
    lib.DestroyPixwell.argtypes = [ctypes.c_void_p]
    lib.MeasureOrientation.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int32),
                                       ctypes.POINTER(ctypes.c_int32)]
    state["lib"] = lib


def ours(array):
    lib = state["lib"]
    handle = lib.CreatePixwell()
    rows = np.ascontiguousarray(array if array.ndim == 2 else array[:, :, ::-1])
    step = 1 if rows.ndim == 2 else 3
    lib.SetBitmap(handle, rows.shape[1], rows.shape[0], rows.strides[0], step,
                  rows.ctypes.data)
    turn, confidence = ctypes.c_int32(0), ctypes.c_int32(0)
    best = None
    for _ in range(3):  # the fastest of three calls
        start = time.perf_counter()
        lib.MeasureOrientation(handle, ctypes.byref(turn), ctypes.byref(confidence))
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    lib.DestroyPixwell(handle)
    return turn.value, confidence.value, best


def tesseract(path):
    start = time.perf_counter()
    run = subprocess.run(["tesseract", path, "-", "--psm", "0"], capture_output=True, text=True)
    elapsed = time.perf_counter() - start
    text = run.stdout + run.stderr
    rotate = re.search(r"Rotate: (\d+)", text)
    confidence = re.search(r"Orientation confidence: ([0-9.]+)", text)
    if rotate is None:
        return None, 0.0, elapsed
    return int(rotate.group(1)), float(confidence.group(1)) if confidence else 0.0, elapsed


def task(job):
    kind, seed, dpi, with_tesseract = job
    scan = make(kind, seed, dpi)
    results = []
    turns = TURNS if kind not in EMPTY_KINDS else (0,)
    for turn in turns:
        page = np.ascontiguousarray(np.rot90(scan, -(turn // 90)))
        want = (360 - turn) % 360 if kind not in EMPTY_KINDS else None
        got, confidence, seconds = ours(page)
        row = dict(kind=kind, dpi=dpi, seed=seed, want=want, ours=got, confidence=confidence,
                   ours_s=seconds)
        if with_tesseract:
            with tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "page.png")
                Image.fromarray(page).save(path, dpi=(dpi, dpi))
                row["tess"], row["tess_conf"], row["tess_s"] = tesseract(path)
        results.append(row)
    return results


def summary(rows, confident, tess_cut):
    """(right, confident wrong, said something) for ours and tesseract."""
    text = [r for r in rows if r["want"] is not None]
    empty = [r for r in rows if r["want"] is None]
    out = {"pages": len(text) or len(empty)}
    if not rows:
        return out
    if text:
        out["ours_right"] = sum(r["ours"] == r["want"] and r["confidence"] > 0 for r in text)
        out["ours_bad"] = sum(r["ours"] != r["want"] and r["confidence"] >= confident
                              for r in text)
        out["ours_silent"] = sum(r["confidence"] == 0 for r in text)
        if "tess" in text[0]:
            out["tess_right"] = sum(r["tess"] == r["want"] for r in text)
            out["tess_bad"] = sum(r["tess"] is not None and r["tess"] != r["want"] and
                                  r["tess_conf"] >= tess_cut for r in text)
            out["tess_silent"] = sum(r["tess"] is None for r in text)
    else:
        out["ours_said"] = sum(r["confidence"] > 0 for r in empty)
        if "tess" in empty[0]:
            out["tess_said"] = sum(r["tess"] is not None and r["tess_conf"] >= tess_cut
                                   for r in empty)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", default="build/src/libPixwellAPI.so")
    parser.add_argument("--generator", default="",
                        help="folder holding clean_pages.py (default: this script's)")
    parser.add_argument("--seeds", default="1000:1004")
    parser.add_argument("--dpi", default="200,300")
    parser.add_argument("--kinds", default=",".join(SCAN_KINDS + DRAWN_KINDS + EMPTY_KINDS))
    parser.add_argument("--no-tesseract", action="store_true")
    parser.add_argument("--confident", type=int, default=500,
                        help="our confidence from which a wrong answer counts as confident")
    parser.add_argument("--tesseract-cut", type=float, default=2.0)
    parser.add_argument("--jobs", type=int, default=6)
    args = parser.parse_args()
    first, last = (int(v) for v in args.seeds.split(":"))
    jobs = [(kind, seed, int(dpi), not args.no_tesseract) for kind in args.kinds.split(",")
            for dpi in args.dpi.split(",") for seed in range(first, last)]
    with Pool(args.jobs, init, (os.path.abspath(args.library), args.generator)) as pool:
        rows = [row for batch in pool.imap(task, jobs) for row in batch]
    kinds = list(dict.fromkeys(r["kind"] for r in rows))
    print(f"Seeds {args.seeds}, {args.dpi} dpi; a confident wrong answer: ours at confidence "
          f">= {args.confident}, tesseract at orientation confidence >= {args.tesseract_cut}.\n")
    print("| pages | n | ours right | ours silent | ours confident wrong | tesseract right "
          "| tesseract silent | tesseract confident wrong |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    totals = {}
    for kind in kinds + ["all text pages"]:
        selected = [r for r in rows if (r["kind"] == kind if kind != "all text pages"
                                        else r["want"] is not None)]
        s = summary(selected, args.confident, args.tesseract_cut)
        if kind == "all text pages":
            totals = s
        if "ours_right" in s:
            print(f"| {kind} | {s['pages']} | {s['ours_right']} | {s['ours_silent']} | "
                  f"{s['ours_bad']} | {s.get('tess_right', '-')} | {s.get('tess_silent', '-')} "
                  f"| {s.get('tess_bad', '-')} |")
    print("\n| pages without text | n | ours: confidence above 0 | tesseract: a report at its "
          "cut |")
    print("|---|---:|---:|---:|")
    for kind in kinds:
        selected = [r for r in rows if r["kind"] == kind]
        s = summary(selected, args.confident, args.tesseract_cut)
        if "ours_said" in s:
            print(f"| {kind} | {s['pages']} | {s['ours_said']} | {s.get('tess_said', '-')} |")
    ours_times = sorted(r["ours_s"] for r in rows)
    print(f"\nTime per page, {len(rows)} pages: MeasureOrientation median "
          f"{1000 * ours_times[len(ours_times) // 2]:.1f} ms (min "
          f"{1000 * ours_times[0]:.1f} ms)", end="")
    if "tess_s" in rows[0]:
        tess_times = sorted(r["tess_s"] for r in rows)
        print(f"; tesseract --psm 0 (the whole program on a PNG) median "
              f"{1000 * tess_times[len(tess_times) // 2]:.0f} ms (min "
              f"{1000 * tess_times[0]:.0f} ms); ratio of medians "
              f"{tess_times[len(tess_times) // 2] / ours_times[len(ours_times) // 2]:.0f}x")
    else:
        print()
    wrong = [r for r in rows if r["want"] is not None and r["ours"] != r["want"] and
             r["confidence"] > 0]
    for r in wrong[:20]:
        print(f"<!-- wrong: {r['kind']} seed {r['seed']} {r['dpi']} dpi want {r['want']} "
              f"got {r['ours']} confidence {r['confidence']} -->")


if __name__ == "__main__":
    main()
