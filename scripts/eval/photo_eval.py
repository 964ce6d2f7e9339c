#!/usr/bin/python3
"""The phone-photo evaluation: synthetic photos of pages on tables with known
text and corners (photo_pages.py), made into documents by each contestant,
read by tesseract, scored.

  photo_eval.py [--set tune|report] [--count N] [--seed-base S] [--jobs N]
                [--pixwell PATH] [--contestants raw,clean,opencv,im,...]
                [--cleaner NAME=TEMPLATE]... [--finder NAME=TEMPLATE]...
                [--size WxH] [--keep DIR] [--table-out FILE] [--json-out FILE]
                [--timing-photos N] [--timing-rounds R]

A contestant is a command line ({in} the photo as the phone stored it,
{out} the .png it writes) or one of the built-in ones: raw (the photo as a
viewer shows it, turned upright), clean (`pixwell clean`), opencv (the
tutorials' document-scanner recipe, below) and ImageMagick's chains
(im-lat: the issue's `-lat 25x25+10%`; im: the best of a few on the TUNE
set).

Per photo: the character error rate of tesseract's reading, as the cleaning
evaluation computes it; the table left at the edges (the share of dark
pixels in the output's outer 1% frame, and dark edge lines as the cleaning
evaluation counts them); the contestant's wall time. Per corner finder
(`pixwell page` when the tool has it, the recipe's contour, each --finder):
the largest distance of a found corner from the true one over the page's
diagonal, 0.5% or less counting as right. docs/photo-eval.md has more.
"""
import argparse
import multiprocessing
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import cv2
import numpy as np
from PIL import Image, ImageOps

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import clean_eval  # noqa: E402
import photo_pages  # noqa: E402

CORNER_TOLERANCE = 0.005
percent = clean_eval.fmt_percent
FRAME_SHARE = 0.01

# The ImageMagick chains tried on the TUNE set (the first is the line,
# upright first as any photo tool does); `im` names the one that won.
IM_CHAINS = {
    "im-lat": "-auto-orient -colorspace Gray -lat 25x25+10%",
    "im-lat-dark": "-auto-orient -colorspace Gray -blur 0x1 -lat 61x61-8%",
    "im-lat-deskew": "-auto-orient -colorspace Gray -blur 0x1 -lat 61x61-8% "
                     "-background white -deskew 40% +repage",
    "im-lat41-deskew": "-auto-orient -colorspace Gray -blur 0x1 -lat 41x41-6% "
                       "-background white -deskew 40% +repage",
    "im-trim": "-auto-orient -colorspace Gray -fuzz 30% -trim +repage -background white "
               "-deskew 40% +repage -blur 0x1 -lat 61x61-8%",
    "im-divide": "-auto-orient -colorspace Gray ( +clone -scale 5% -statistic Maximum 5x5 "
                 "-blur 0x2 -resize 2000% ) -compose Divide_Src -composite -threshold 70%",
    "im-lat101-deskew": "-auto-orient -colorspace Gray -blur 0x1 -lat 101x101-10% "
                        "-background white -deskew 40% +repage",
    "im-blur2-lat101-deskew": "-auto-orient -colorspace Gray -blur 0x2 -lat 101x101-10% "
                              "-background white -deskew 40% +repage",
    "im-lat151-deskew": "-auto-orient -colorspace Gray -blur 0x1 -lat 151x151-12% "
                        "-background white -deskew 40% +repage",
    "im-lat101-deskew80": "-auto-orient -colorspace Gray -blur 0x1 -lat 101x101-10% "
                          "-background white -deskew 80% +repage",
    "im-divide-deskew": "-auto-orient -colorspace Gray ( +clone -scale 5% -statistic Maximum "
                        "5x5 -blur 0x2 -resize 2000% ) -compose Divide_Src -composite "
                        "-threshold 70% -background white -deskew 40% +repage",
}
IM_BEST = "im-lat101-deskew"


def im_template(chain):
    words = [shlex.quote(word) if word in ("(", ")") else word for word in chain.split()]
    return "/usr/bin/convert {in} " + " ".join(words) + " {out}"


def builtin_contestants(pixwell):
    """name -> a command template, or None for the ones run here (raw, opencv)."""
    table = {"raw": None, "clean": shlex.quote(pixwell) + " clean {in} {out}", "opencv": None}
    table["im"] = im_template(IM_CHAINS[IM_BEST])
    for name, chain in IM_CHAINS.items():
        table[name] = im_template(chain)
    return table


# --- the OpenCV document-scanner recipe ----------------------------------------

SCANNER_HEIGHT = 500  # the picture's height while its edges are looked for
SCANNER_BLOCK, SCANNER_OFFSET = 11, 10  # the local threshold's window and offset
# "opencv" runs the settings above; "opencv-B-C" a window of B and an offset of C.
OPENCV_NAME = re.compile(r"^opencv(?:-(\d+)-(\d+))?$")


def order_corners(points):
    """Top-left, top-right, bottom-right, bottom-left: by the sum and the
    difference of the coordinates, as the recipe orders them."""
    points = np.asarray(points, np.float64).reshape(4, 2)
    sums, differences = points.sum(axis=1), points[:, 1] - points[:, 0]
    return np.array([points[np.argmin(sums)], points[np.argmin(differences)],
                     points[np.argmax(sums)], points[np.argmax(differences)]])


def scanner_quad(picture):
    """The largest contour of the edge map that a polygon of four corners
    fits, in the picture's coordinates; None when there is none."""
    ratio = picture.shape[0] / float(SCANNER_HEIGHT)
    small = cv2.resize(picture, (int(round(picture.shape[1] / ratio)), SCANNER_HEIGHT),
                       interpolation=cv2.INTER_AREA)
    gray = cv2.GaussianBlur(cv2.cvtColor(small, cv2.COLOR_BGR2GRAY), (5, 5), 0)
    edges = cv2.Canny(gray, 75, 200)
    contours, _ = cv2.findContours(edges, cv2.RETR_LIST, cv2.CHAIN_APPROX_SIMPLE)
    for contour in sorted(contours, key=cv2.contourArea, reverse=True)[:5]:
        approx = cv2.approxPolyDP(contour, 0.02 * cv2.arcLength(contour, True), True)
        if len(approx) == 4:
            return order_corners(approx.reshape(4, 2) * ratio)
    return None


def four_point_warp(picture, corners):
    top_left, top_right, bottom_right, bottom_left = corners
    width = int(max(np.linalg.norm(bottom_right - bottom_left),
                    np.linalg.norm(top_right - top_left)))
    height = int(max(np.linalg.norm(top_right - bottom_right),
                     np.linalg.norm(top_left - bottom_left)))
    target = np.float32([[0, 0], [width - 1, 0], [width - 1, height - 1], [0, height - 1]])
    matrix = cv2.getPerspectiveTransform(np.float32(corners), target)
    return cv2.warpPerspective(picture, matrix, (width, height))


def opencv_scanner(in_path, out_path, block=SCANNER_BLOCK, offset=SCANNER_OFFSET):
    """The recipe: edges, the largest four-corner contour, the page warped
    upright, a local threshold. The tutorials stop when no four-corner
    contour is found; here the whole picture goes on instead. Returns the
    corners found (None for none)."""
    picture = cv2.imread(in_path)  # turned upright as its EXIF orientation says
    corners = scanner_quad(picture)
    page = four_point_warp(picture, corners) if corners is not None else picture
    gray = cv2.cvtColor(page, cv2.COLOR_BGR2GRAY)
    bits = cv2.adaptiveThreshold(gray, 255, cv2.ADAPTIVE_THRESH_GAUSSIAN_C, cv2.THRESH_BINARY,
                                 block, offset)
    cv2.imwrite(out_path, bits)
    return corners


# --- scores -----------------------------------------------------------------------

def corner_error(found, truth):
    """The largest distance between a found and a true corner, over the mean
    of the true page's diagonals."""
    found, truth = np.asarray(found, np.float64), np.asarray(truth, np.float64)
    diagonal = (np.linalg.norm(truth[2] - truth[0]) + np.linalg.norm(truth[3] - truth[1])) / 2
    return float(np.linalg.norm(found - truth, axis=1).max() / diagonal)


def frame_dark_share(gray):
    """The share of dark pixels (below 128) in the outer 1% of each side."""
    height, width = gray.shape
    band_x = max(1, int(round(FRAME_SHARE * width)))
    band_y = max(1, int(round(FRAME_SHARE * height)))
    frame = np.ones_like(gray, bool)
    frame[band_y:height - band_y, band_x:width - band_x] = False
    return float(np.count_nonzero(gray[frame] < 128) / np.count_nonzero(frame))


PAGE_LINE = re.compile(r":\s+((?:-?\d+(?:\.\d+)?,-?\d+(?:\.\d+)?\s+){4})confidence\s+(\d+)")


def parse_page(log):
    """The corners and confidence `pixwell page` printed, or (None, None).
    A confidence of 0 is the tool's "no page here"."""
    found = PAGE_LINE.search(log)
    if not found:
        return None, None
    corners = [[float(v) for v in pair.split(",")] for pair in found.group(1).split()]
    return corners, int(found.group(2))


def has_page_command(pixwell):
    try:
        return subprocess.run([pixwell, "page", "--help"], capture_output=True,
                              timeout=30).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


# --- one photo --------------------------------------------------------------------

def score_photo(task):
    index, seed, size, contestants, finder_templates, keep = task
    photo = photo_pages.make_photo(seed, size)
    reference_text = "\n".join(photo["text"])
    folder = tempfile.mkdtemp(prefix="photo-eval-")
    results = dict(_truth=dict(seed=seed, width=photo["width"], height=photo["height"],
                               orientation=photo["orientation"], table=photo["table"]))
    try:
        stem = "photo-%03d" % index
        photo_path = photo_pages.save_photo(photo, os.path.join(folder, stem))
        del photo["image"]
        finders = {}
        for name, template in finder_templates.items():
            code, log, elapsed = clean_eval.run_contestant(template, photo_path, "")
            corners, confidence = parse_page(log) if code == 0 else (None, None)
            finders[name] = (corners, confidence, elapsed)
        for name, template in contestants.items():
            row = dict(index=index, seed=seed, failed=False)
            out_path = os.path.join(folder, "%s.%s.png" % (stem, name))
            code = 0
            if name == "raw":
                ImageOps.exif_transpose(Image.open(photo_path)).save(out_path)
                elapsed = 0.0
            elif OPENCV_NAME.match(name):
                start = time.perf_counter()
                setting = [int(v) for v in OPENCV_NAME.match(name).groups() if v]
                corners = opencv_scanner(photo_path, out_path, *setting)
                elapsed = time.perf_counter() - start
                if name == "opencv":
                    finders[name] = (corners.tolist() if corners is not None else None,
                                     None, elapsed)
            else:
                code, _, elapsed = clean_eval.run_contestant(template, photo_path, out_path)
            row["time"] = elapsed
            if code != 0 or not os.path.exists(out_path):
                row.update(failed=True, cer=1.0, frame=None, edges=None)
                results[name] = row
                continue
            row["cer"] = clean_eval.character_error_rate(reference_text, clean_eval.ocr(out_path))
            gray = np.asarray(Image.open(out_path).convert("L"))
            row["frame"] = frame_dark_share(gray)
            row["edges"] = clean_eval.dark_edge_lines(gray)
            results[name] = row
        results["_finders"] = {
            name: dict(corners=corners, confidence=confidence, time=elapsed,
                       error=corner_error(corners, photo["corners"])
                       if corners and confidence != 0 else None)
            for name, (corners, confidence, elapsed) in finders.items()}
        clean_eval.keep_files(folder, keep)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return index, results


# --- the tables -------------------------------------------------------------------

def ocr_table(names, rows_by_name):
    lines = ["| contestant | mean CER | median CER | worst vs raw | table at the edges "
             "(mean / worst) | photos with dark edge lines | s / photo |",
             "|---|---|---|---|---|---|---|"]
    for name in names:
        rows = rows_by_name[name]
        cers = [r["cer"] for r in rows]
        worst = clean_eval.worst_against_raw(name, rows_by_name)
        frames = [r["frame"] for r in rows if r["frame"] is not None]
        frame = "%s / %s" % (percent(np.mean(frames)), percent(max(frames))) if frames else "-"
        edges = sum(1 for r in rows if r["edges"])
        failed = sum(1 for r in rows if r["failed"])
        label = name + (" (%d failed)" % failed if failed else "")
        lines.append("| %s | %s | %s | %s | %s | %d | %.2f |" % (
            label, percent(np.mean(cers)), percent(np.median(cers)), worst, frame, edges,
            np.mean([r["time"] for r in rows])))
    return "\n".join(lines) + "\n"


def corner_table(finders_by_name):
    lines = ["| corner finder | within 0.5% of the diagonal | median error | worst error "
             "| no page found | s / photo |", "|---|---|---|---|---|---|"]
    for name, rows in finders_by_name.items():
        errors = [r["error"] for r in rows if r["error"] is not None]
        right = sum(1 for e in errors if e <= CORNER_TOLERANCE)
        missing = len(rows) - len(errors)
        lines.append("| %s | %d / %d (%.0f%%) | %s | %s | %d | %.2f |" % (
            name, right, len(rows), 100.0 * right / len(rows),
            percent(np.median(errors)) if errors else "-",
            percent(max(errors)) if errors else "-", missing,
            np.mean([r["time"] for r in rows])))
    return "\n".join(lines) + "\n"


def breakdown_table(names, rows_by_name, truths):
    """Mean CER per table kind, for 12-megapixel and smaller photos, and for
    photos stored sideways or upright (the photos' count in each heading)."""
    groups = [(kind, [t["table"] == kind for t in truths]) for kind in photo_pages.TABLES]
    twelve = [t["width"] * t["height"] == 4032 * 3024 for t in truths]
    turned = [t["orientation"] != 1 for t in truths]
    groups += [("12 MP", twelve), ("smaller", [not x for x in twelve]),
               ("EXIF-turned", turned), ("stored upright", [not x for x in turned])]
    groups = [(label, member) for label, member in groups if any(member)]
    lines = ["| contestant | " + " | ".join("%s (%d)" % (label, sum(member))
                                            for label, member in groups) + " |",
             "|---" * (len(groups) + 1) + "|"]
    for name in names:
        cers = np.array([r["cer"] for r in rows_by_name[name]])
        lines.append("| %s | " % name + " | ".join(
            percent(cers[np.array(member)].mean()) for _, member in groups) + " |")
    return "\n".join(lines) + "\n"


TWELVE_MP = ((4032, 3024), (3024, 4032))


def timing_seeds(seeds, count):
    """(seed, size) of the photos timed: the set's first `count` photos drawn
    at 12 MP, then, where the set has fewer (a small or --size run), its other
    photos drawn at 12 MP in the orientation of their drawn size (None: the
    drawn size)."""
    twelve = [(seed, None) for seed in seeds if photo_pages.drawn_size(seed) in TWELVE_MP]
    others = [(seed, TWELVE_MP[0] if photo_pages.drawn_size(seed)[0] >
               photo_pages.drawn_size(seed)[1] else TWELVE_MP[1])
              for seed in seeds if photo_pages.drawn_size(seed) not in TWELVE_MP]
    return (twelve + others)[:count]


def timing_table(contestants, seeds, count, rounds):
    """Each command's seconds per photo, one photo at a time, on `count`
    12-megapixel photos of the set (timing_seeds); over `clean`'s median."""
    chosen = timing_seeds(seeds, count)
    folder = tempfile.mkdtemp(prefix="photo-eval-time-")
    try:
        photos = [photo_pages.save_photo(photo_pages.make_photo(seed, size),
                                         os.path.join(folder, "%d" % seed))
                  for seed, size in chosen]
        figures = clean_eval.command_timings(contestants, photos, rounds)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return clean_eval.timing_rows(figures, "clean", "### Time per 12-megapixel photo, one at a "
                                  "time (%d photos, %d rounds)" % (len(photos), rounds), "photo")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--set", choices=("tune", "report"), default="tune")
    parser.add_argument("--count", type=int, default=10, help="photos")
    parser.add_argument("--seed-base", type=int, default=0)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--pixwell", default=clean_eval.default_pixwell())
    parser.add_argument("--contestants", default="raw,clean,opencv,im-lat,im",
                        help="built-in contestants (the --cleaner ones are added); "
                             "built in: raw, clean, opencv, opencv-B-C, im, " +
                             ", ".join(IM_CHAINS))
    parser.add_argument("--finder", action="append", default=[],
                        help="NAME=TEMPLATE, a corner finder printing as `pixwell page` "
                             "does ({in} replaced); repeatable")
    parser.add_argument("--size", help="WxH of every upright photo instead of the drawn sizes")
    clean_eval.add_run_options(parser, "photos, truths", "photo")
    parser.add_argument("--timing-photos", type=int, default=0,
                        help="then time every command on N 12-megapixel photos of the set, "
                             "one at a time")
    parser.add_argument("--timing-rounds", type=int, default=3)
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

    builtin = builtin_contestants(args.pixwell)
    has_tool = shutil.which(args.pixwell) is not None
    contestants = {}
    for name in (c for c in args.contestants.split(",") if c):
        if OPENCV_NAME.match(name):
            contestants[name] = None
            continue
        if name not in builtin:
            raise SystemExit("unknown contestant %r (built in: %s)" % (name, ",".join(builtin)))
        if name == "clean" and not has_tool:
            print("clean left out: no pixwell at %s (--pixwell)" % args.pixwell, file=sys.stderr)
            continue
        contestants[name] = builtin[name]
    contestants.update(clean_eval.parse_named(args.cleaner, "--cleaner"))
    finders = {}
    if has_tool and has_page_command(args.pixwell):
        finders["pixwell page"] = shlex.quote(args.pixwell) + " page {in}"
    else:
        print("corner column of `pixwell page` left out: %s has no page command"
              % args.pixwell, file=sys.stderr)
    finders.update(clean_eval.parse_named(args.finder, "--finder"))
    size = tuple(int(v) for v in args.size.split("x")) if args.size else None

    seeds = photo_pages.photo_seeds(args.set, args.count, args.seed_base)
    tasks = [(index, seed, size, contestants, finders, args.keep)
             for index, seed in enumerate(seeds)]
    started = time.time()
    results = []
    with multiprocessing.Pool(max(1, args.jobs), initializer=clean_eval.start_worker) as pool:
        for done, result in enumerate(pool.imap_unordered(score_photo, tasks), 1):
            results.append(result)
            print("  %d/%d photos" % (done, len(tasks)), file=sys.stderr)
    elapsed = time.time() - started
    results.sort(key=lambda r: r[0])

    names = list(contestants)
    rows_by_name = {name: [r[name] for _, r in results] for name in names}
    finder_names = list(results[0][1]["_finders"]) if results else []
    finders = {name: [r["_finders"][name] for _, r in results] for name in finder_names}
    truths = [r["_truth"] for _, r in results]
    sizes = {}
    for t in truths:
        key = "%d x %d" % (t["width"], t["height"])
        sizes[key] = sizes.get(key, 0) + 1
    text = ["## Phone-photo evaluation: %s set, %d photos, seed base %d\n" % (
        args.set, len(results), args.seed_base),
        "Photos: %s; %d stored sideways or upside down (EXIF orientation); tables: %s.\n" % (
            ", ".join("%d at %s" % (n, k) for k, n in sorted(sizes.items())),
            sum(1 for t in truths if t["orientation"] != 1),
            ", ".join("%s %d" % (kind, sum(1 for t in truths if t["table"] == kind))
                      for kind in photo_pages.TABLES)),
        "### Text\n", ocr_table(names, rows_by_name)]
    if finders:
        text += ["### Corners\n", corner_table(finders)]
    text += ["### Mean CER by kind of photo\n", breakdown_table(names, rows_by_name, truths)]
    text.append("s / photo: wall time of the command, %d photos at a time on a shared "
                "machine; %.0f s in all: %.1f s of wall time per photo for the whole "
                "evaluation (drawing, every contestant, every reading).\n" % (
                    args.jobs, elapsed, elapsed / max(1, len(results))))
    if args.timing_photos > 0:
        text.append(timing_table(contestants, seeds, args.timing_photos, args.timing_rounds))
    clean_eval.write_results(args, "\n".join(text), dict(
        set=args.set, seed_base=args.seed_base, contestants=names,
        photos=[dict(truth=r["_truth"], finders=r["_finders"], scores={n: r[n] for n in names})
                for _, r in results]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
