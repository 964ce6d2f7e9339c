#!/usr/bin/python3
"""The cleaning evaluation: scanned pages with known text (clean_pages.py),
cleaned by each contestant, read by tesseract, scored per kind of page.

  clean_eval.py [--set tune|report] [--pages N] [--kinds K,...] [--seed-base S]
                [--jobs N] [--pixwell PATH] [--contestants raw,readme,...]
                [--cleaner NAME=TEMPLATE]... [--angle NAME=SIGN:REGEX]...
                [--keep DIR] [--table-out FILE] [--json-out FILE] [--dpi D]
                [--timing-pages N] [--timing-rounds R]

A contestant is a command line: {in} is the scan, {out} the file it writes
(a .png path; 1-bit or gray). Built in: raw (the scan itself), readme (the
README's recipe with this tree's pixwell), im (ImageMagick with
-lat 25x25+10%), im-better, leptonica (deskew + Sauvola) and
leptonica-bgnorm (deskew, background normalisation, a global threshold).
Each --cleaner adds one.

Per page: the character error rate of tesseract's reading (edit distance /
reference length after collapsing whitespace); text cut (a word of the known
text outside the output, found by registering the output on the page's
known ink); words lost (a word left with under a tenth of its ink); dark
edge lines (a row or column within 40 px of an edge more than 20% below
128); skew error where the contestant prints the angle it applied; ink
F-measure on faint pages; wall time of the command. The TUNE and REPORT
sets draw their pages from disjoint seeds. docs/cleaning-eval.md has more.
"""
import argparse
import json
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
import zlib

import cv2
import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import clean_pages  # noqa: E402

try:
    import Levenshtein
except ImportError:  # the plain version below gives the same numbers, slower
    Levenshtein = None

EDGE_BAND = 40
EDGE_DARK_SHARE = 0.20

# An angle printed as "... -1.2345deg": the pixwell tool's sign, clockwise
# as seen, the opposite of the pages' counterclockwise truth.
PIXWELL_ANGLE = (-1.0, r"([-+]?\d+(?:\.\d+)?)deg")

LEPTONICA_PROGRAM = r"""
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <leptonica/allheaders.h>
/* clean IN OUT sauvola HALF_WINDOW FACTOR | clean IN OUT bgnorm: deskew,
   then 1 bit; prints the angle applied. */
int main(int argc, char** argv) {
    if (argc != 4 && argc != 6) return 2;
    setMsgSeverity(L_SEVERITY_NONE);
    PIX* input = pixRead(argv[1]);
    if (!input) return 1;
    PIX* gray = pixConvertTo8(input, 0);
    l_float32 angle = 0, confidence = 0;
    PIX* straight = pixFindSkewAndDeskew(gray, 2, &angle, &confidence);
    if (!straight) return 1;
    PIX* bits = NULL;
    if (strcmp(argv[3], "sauvola") == 0) {
        if (argc != 6) return 2;
        if (pixSauvolaBinarize(straight, atoi(argv[4]), (l_float32)atof(argv[5]), 1,
                               NULL, NULL, NULL, &bits)) return 1;
    } else {
        PIX* flat = pixBackgroundNormSimple(straight, NULL, NULL);
        if (!flat) return 1;
        l_int32 threshold = 0;
        pixSplitDistributionFgBg(flat, 0.1f, 1, &threshold, NULL, NULL, NULL);
        bits = pixThresholdToBinary(flat, threshold);
        pixDestroy(&flat);
    }
    if (!bits) return 1;
    /* A clone of the input means the page was left as it was (too little
       confidence or too small an angle): the angle applied is then 0. */
    if (pixGetData(straight) == pixGetData(gray)) angle = 0;
    printf("angle %.4f confidence %.2f\n", angle, confidence);
    pixWrite(argv[2], bits, IFF_PNG);
    pixDestroy(&bits);
    pixDestroy(&straight);
    pixDestroy(&gray);
    pixDestroy(&input);
    return 0;
}
"""


def default_pixwell():
    return os.path.join(ROOT, "build", "release", "tools", "pixwell", "pixwell")


def builtin_contestants(pixwell, leptonica):
    """name -> (template or None for the scan itself, (sign, angle regex) or None)."""
    im_angle = (1.0, r"^\s*([-+]?\d+(?:\.\d+)?)\s*$")
    table = {
        "raw": (None, None),
        "readme": (shlex.quote(pixwell) + " run {in} {out} --trim --fuzz 50% --deskew "
                   "--bilevel --method adaptive",
                   (-1.0, r"deskew [^(]*?(?:-> [^(]*\(([-+]?\d+(?:\.\d+)?)deg|left as it is)")),
        "im": ("/usr/bin/convert {in} -fuzz 15% -trim +repage -deskew 40% "
               "-print '%[deskew:angle]\\n' +repage -lat 25x25+10% {out}", im_angle),
        # Gray first, a white fill for the turn, a light blur against noise and
        # a threshold below the local mean: the best of a few on the tune set.
        "im-better": ("/usr/bin/convert {in} -colorspace Gray -fuzz 15% -trim +repage "
                      "-background white -deskew 40% -print '%[deskew:angle]\\n' +repage "
                      "-blur 0x0.8 -lat 41x41-6% {out}", im_angle),
    }
    if leptonica:
        # Leptonica's angle is the page's turn, counterclockwise as seen.
        angle = (1.0, r"angle ([-+]?\d+(?:\.\d+)?)")
        table["leptonica"] = (shlex.quote(leptonica) + " {in} {out} sauvola 30 0.15", angle)
        table["leptonica-bgnorm"] = (shlex.quote(leptonica) + " {in} {out} bgnorm", angle)
    return table


def build_leptonica(folder):
    source = os.path.join(folder, "leptonica_clean.c")
    with open(source, "w") as out:
        out.write(LEPTONICA_PROGRAM)
    program = os.path.join(folder, "leptonica_clean")
    try:
        subprocess.run(["cc", "-O2", source, "-o", program, "-llept"], check=True,
                       capture_output=True)
    except (OSError, subprocess.CalledProcessError) as error:
        print("leptonica contestants left out: %s" % error, file=sys.stderr)
        return None
    return program


# --- scores -----------------------------------------------------------------

def normalise(text):
    text = (text.replace("\u201c", '"').replace("\u201d", '"').replace("\u2018", "'")
            .replace("\u2019", "'").replace("\u2014", "-").replace("\u2013", "-")
            .replace("\ufb01", "fi").replace("\ufb02", "fl"))
    return " ".join(text.split())


def edit_distance(a, b):
    if Levenshtein is not None:
        return Levenshtein.distance(a, b)
    previous = list(range(len(b) + 1))
    for i, char in enumerate(a, 1):
        current = [i]
        for j, other in enumerate(b, 1):
            current.append(min(previous[j] + 1, current[j - 1] + 1,
                               previous[j - 1] + (char != other)))
        previous = current
    return previous[-1]


def character_error_rate(reference, reading):
    reference, reading = normalise(reference), normalise(reading)
    return edit_distance(reference, reading) / max(1, len(reference))


def ocr(path):
    env = dict(os.environ, OMP_THREAD_LIMIT="1")
    try:
        process = subprocess.run(["tesseract", path, "-", "--psm", "3"], capture_output=True,
                                 text=True, env=env, timeout=COMMAND_SECONDS)
    except subprocess.TimeoutExpired:
        return ""
    return process.stdout if process.returncode == 0 else ""


def dark_edge_lines(gray):
    """How many rows and columns within the edge band are mostly dark."""
    dark = gray < 128
    band_rows = min(EDGE_BAND, dark.shape[0])
    band_cols = min(EDGE_BAND, dark.shape[1])
    rows = np.concatenate([dark[:band_rows], dark[-band_rows:]]).mean(axis=1)
    cols = np.concatenate([dark[:, :band_cols], dark[:, -band_cols:]], axis=1).mean(axis=0)
    return int(np.count_nonzero(rows > EDGE_DARK_SHARE) + np.count_nonzero(cols > EDGE_DARK_SHARE))


def register(reference, output):
    """The 2 x 3 transform from scan to output coordinates (a turn, a shift),
    found from matched corners of the known ink and the output; None when no
    consistent transform is found."""
    factor = 0.5
    small_reference = cv2.resize(reference, None, fx=factor, fy=factor,
                                 interpolation=cv2.INTER_AREA)
    small_output = cv2.resize(output, None, fx=factor, fy=factor, interpolation=cv2.INTER_AREA)
    orb = cv2.ORB_create(nfeatures=6000)
    keys_a, descriptors_a = orb.detectAndCompute(small_reference, None)
    keys_b, descriptors_b = orb.detectAndCompute(small_output, None)
    if descriptors_a is None or descriptors_b is None:
        return None
    matches = cv2.BFMatcher(cv2.NORM_HAMMING, crossCheck=True).match(descriptors_a,
                                                                      descriptors_b)
    if len(matches) < 20:
        return None
    source = np.float32([keys_a[m.queryIdx].pt for m in matches]) / factor
    target = np.float32([keys_b[m.trainIdx].pt for m in matches]) / factor
    matrix, inliers = cv2.estimateAffinePartial2D(source, target, method=cv2.RANSAC,
                                                  ransacReprojThreshold=4.0, maxIters=4000)
    if matrix is None or int(inliers.sum()) < 30:
        return None
    scale = float(np.hypot(matrix[0, 0], matrix[1, 0]))
    if abs(scale - 1.0) > 0.01:
        return None
    # The outputs neither scale nor shear: keep the turn and refit the shift.
    angle = np.arctan2(matrix[1, 0], matrix[0, 0])
    rotation = np.array([[np.cos(angle), -np.sin(angle)], [np.sin(angle), np.cos(angle)]])
    kept = inliers.ravel() == 1
    shift = (target[kept] - source[kept] @ rotation.T).mean(axis=0)
    return np.hstack([rotation, shift[:, None]])


def words_lost(page, matrix, shape, output_dark):
    """(words cut, words erased) of the known text: cut when a corner of the
    word's box falls outside the output, erased when under a tenth of its
    ink is dark there (a binarization that drops it, or paint over it)."""
    height, width = shape
    dark_sum = cv2.integral(output_dark.astype(np.uint8))
    cut = erased = 0
    for word in page["words"]:
        corners = np.hstack([np.array(word["corners"]), np.ones((4, 1))]) @ matrix.T
        left, top = corners[:, 0].min(), corners[:, 1].min()
        right, bottom = corners[:, 0].max(), corners[:, 1].max()
        if left < -2 or top < -2 or right > width + 2 or bottom > height + 2:
            cut += 1
        elif word["ink"] >= 20 and box_sum(dark_sum, left, top, right, bottom) < 0.1 * word["ink"]:
            erased += 1
    return cut, erased


def box_sum(integral, x0, y0, x1, y1):
    height, width = integral.shape[0] - 1, integral.shape[1] - 1
    a, b = int(min(height, max(0, np.floor(y0)))), int(min(width, max(0, np.floor(x0))))
    c, d = int(min(height, max(0, np.ceil(y1)))), int(min(width, max(0, np.ceil(x1))))
    return int(integral[c, d] - integral[a, d] - integral[c, b] + integral[a, b])


def f_measure(found, truth):
    hits = np.count_nonzero(found & truth)
    if hits == 0:
        return 0.0
    precision, recall = hits / np.count_nonzero(found), hits / np.count_nonzero(truth)
    return 2 * precision * recall / (precision + recall)


def ink_f(page, matrix, output_dark):
    """Ink F-measure of the output against the known ink carried into the
    output's frame, best over shifts of a pixel (registration is that good)."""
    height, width = output_dark.shape
    truth = cv2.warpAffine(page["ink"].astype(np.uint8), matrix, (width, height),
                           flags=cv2.INTER_NEAREST) > 0
    best = 0.0
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            shifted = np.roll(truth, (dy, dx), axis=(0, 1))
            best = max(best, f_measure(output_dark, shifted))
    return best


OPENCV_GRID = [(method, block, c)
               for method in (cv2.ADAPTIVE_THRESH_GAUSSIAN_C, cv2.ADAPTIVE_THRESH_MEAN_C)
               for block in (15, 25, 41, 61) for c in (4, 8, 12, 20)]


def opencv_scores(page):
    """Ink F of OpenCV's adaptive thresholds on the scan, for every setting of the grid."""
    return [f_measure(cv2.adaptiveThreshold(page["scan"], 255, method, cv2.THRESH_BINARY,
                                            block, c) == 0, page["ink"])
            for method, block, c in OPENCV_GRID]


def opencv_label(index):
    method, block, c = OPENCV_GRID[index]
    name = "Gaussian" if method == cv2.ADAPTIVE_THRESH_GAUSSIAN_C else "mean"
    return "%s, block %d, C %d" % (name, block, c)


# --- one page ----------------------------------------------------------------

def run_contestant(template, scan_path, out_path):
    command = template.replace("{in}", shlex.quote(scan_path)).replace(
        "{out}", shlex.quote(out_path))
    env = dict(os.environ, MAGICK_THREAD_LIMIT="1", OMP_THREAD_LIMIT="1")
    start = time.perf_counter()
    code, log = run_bounded(command, env, shell=True)
    return code, log, time.perf_counter() - start


COMMAND_SECONDS = 300


def run_bounded(command, env, shell=False):
    """(exit code, stdout + stderr) of a command given COMMAND_SECONDS at
    most; one that takes longer is ended with all it started, and fails."""
    process = subprocess.Popen(command, shell=shell, env=env, text=True,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               start_new_session=True)
    try:
        out, err = process.communicate(timeout=COMMAND_SECONDS)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        out, err = process.communicate()
        return -1, out + err + "\n(stopped after %d s)" % COMMAND_SECONDS
    return process.returncode, out + err


def parse_angle(rule, log):
    if rule is None:
        return None
    sign, pattern = rule
    found = list(re.finditer(pattern, log, re.MULTILINE))
    if not found:
        return None
    # A match without the angle is a page left as it was: turned by 0.
    value = found[-1].group(1)
    return sign * float(value) if value is not None else 0.0


def start_worker():
    # The default end on SIGTERM: the pool's exit stops its workers so. One
    # OpenCV thread each: the pages already run side by side.
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    cv2.setNumThreads(1)


def score_page(task):
    kind, index, seed, dpi, contestants, keep = task
    page = clean_pages.make_page(kind, seed, dpi)
    reference_text = "\n".join(page["text"])
    reference_picture = np.where(page["ink"], 0, 255).astype(np.uint8)
    results = {}
    folder = tempfile.mkdtemp(prefix="clean-eval-")
    try:
        stem = "%s-%03d" % (kind, index)
        scan_path = clean_pages.save_scan(page, os.path.join(folder, stem))
        for name, (template, angle_rule) in contestants.items():
            row = dict(kind=kind, index=index, seed=seed, failed=False)
            if template is None:
                out_path, log, elapsed, code = scan_path, "", 0.0, 0
            else:
                out_path = os.path.join(folder, "%s.%s.png" % (stem, name))
                code, log, elapsed = run_contestant(template, scan_path, out_path)
            row["time"] = elapsed
            if code != 0 or not os.path.exists(out_path):
                row.update(failed=True, cer=1.0, cut=len(page["words"]), erased=0, edges=0,
                           registered=False, skew_error=None, ink_f=None)
                results[name] = row
                continue
            row["cer"] = character_error_rate(reference_text, ocr(out_path))
            picture = Image.open(out_path)
            bilevel = picture.mode == "1"
            gray = np.asarray(picture.convert("L"))
            if not bilevel:
                bilevel = np.count_nonzero((gray != 0) & (gray != 255)) == 0
            row["edges"] = dark_edge_lines(gray)
            # A 1-bit page written white on black is judged as its negative (a dim
            # gray page with a dark bed is not such a page).
            oriented = 255 - gray if bilevel and gray.mean() < 128 else gray
            # The output's ink: its dark pixels, or on a gray output what a
            # local threshold calls ink (the registration's picture too).
            dark = (oriented < 128) if bilevel else cv2.adaptiveThreshold(
                oriented, 255, cv2.ADAPTIVE_THRESH_GAUSSIAN_C, cv2.THRESH_BINARY, 61, 10) == 0
            if template is None:
                matrix = np.array([[1.0, 0, 0], [0, 1.0, 0]])
            else:
                matrix = register(reference_picture, np.where(dark, 0, 255).astype(np.uint8))
            row["registered"] = matrix is not None
            row["cut"], row["erased"] = (words_lost(page, matrix, gray.shape, dark)
                                         if matrix is not None else (None, None))
            angle = parse_angle(angle_rule, log)
            row["skew_error"] = abs(angle - page["angle"]) if angle is not None else None
            row["ink_f"] = (ink_f(page, matrix, dark)
                            if kind == "faint" and bilevel and matrix is not None else None)
            results[name] = row
        if kind == "faint":
            results["_opencv"] = opencv_scores(page)
        keep_files(folder, keep)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return kind, index, results


def keep_files(folder, keep):
    """Copies the pictures and outputs of one page into `keep` (when given)."""
    if keep:
        os.makedirs(keep, exist_ok=True)
        for file in os.listdir(folder):
            shutil.copy(os.path.join(folder, file), keep)


# --- the table ---------------------------------------------------------------

def fmt_percent(value):
    return "%.2f%%" % (100 * value)


def worst_against_raw(name, rows_by_name):
    """The most, in points, by which one of the contestant's pages reads worse
    than the picture itself; "-" for the picture itself or without it."""
    raw = {r["index"]: r["cer"] for r in rows_by_name.get("raw", [])}
    if not raw or name == "raw":
        return "-"
    return "%+.2f pt" % (100 * max(r["cer"] - raw[r["index"]] for r in rows_by_name[name]))


def summarise(kind, names, rows_by_name, opencv):
    lines = ["### %s (%d pages)" % (kind, len(rows_by_name[names[0]])), "",
             "| contestant | mean CER | median CER | worst vs raw | text cut | words lost "
             "| dark edges | skew median / p95 (deg) | ink F | s / page |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    for name in names:
        rows = rows_by_name[name]
        cers = [r["cer"] for r in rows]
        worst_text = worst_against_raw(name, rows_by_name)
        cut_known = [r for r in rows if r["cut"] is not None]
        cut = sum(1 for r in cut_known if r["cut"] > 0)
        unknown = len(rows) - len(cut_known)
        cut_text = "%d" % cut + (" (+%d unregistered)" % unknown if unknown else "")
        lost = sum(1 for r in cut_known if r["erased"] > 0)
        edges = sum(1 for r in rows if r["edges"] > 0)
        skews = [r["skew_error"] for r in rows if r["skew_error"] is not None]
        skew_text = ("%.3f / %.3f" % (np.median(skews), np.percentile(skews, 95))
                     if skews else "-")
        if skews and len(skews) < len(rows):
            skew_text += " (%d unread)" % (len(rows) - len(skews))
        inks = [r["ink_f"] for r in rows if r["ink_f"] is not None]
        ink_text = "%.3f" % np.mean(inks) if inks else "-"
        failed = sum(1 for r in rows if r["failed"])
        label = name + (" (%d failed)" % failed if failed else "")
        lines.append("| %s | %s | %s | %s | %s | %d | %d | %s | %s | %.2f |" % (
            label, fmt_percent(np.mean(cers)), fmt_percent(np.median(cers)), worst_text,
            cut_text, lost, edges, skew_text, ink_text, np.mean([r["time"] for r in rows])))
    if opencv:
        scores = np.array(opencv)
        best = int(np.argmax(scores.mean(axis=0)))
        lines.append("| OpenCV adaptive, best of grid (%s) | - | - | - | - | - | - | - | %.3f | - |"
                     % (opencv_label(best), scores[:, best].mean()))
    return "\n".join(lines) + "\n"


def timing_table(contestants, tasks, count, rounds, reference):
    """Seconds per page of each contestant's command, one page at a time
    (nothing else of this run going), over `count` pages spread across the
    kinds: minimum and median of `rounds` rounds, and each median over the
    reference contestant's (the first command-line one when None)."""
    chosen = tasks[::max(1, len(tasks) // count)][:count]
    folder = tempfile.mkdtemp(prefix="clean-eval-time-")
    try:
        scans = [clean_pages.save_scan(clean_pages.make_page(kind, seed, dpi),
                                       os.path.join(folder, "%s-%03d" % (kind, index)))
                 for kind, index, seed, dpi, _, _ in chosen]
        figures = command_timings({name: template for name, (template, _) in
                                   contestants.items()}, scans, rounds)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return timing_rows(figures, reference, "### Time per page, one at a time (%d pages: %s; "
                       "%d rounds)" % (len(scans), ", ".join(t[0] for t in chosen), rounds),
                       "page")


def command_timings(templates, pictures, rounds):
    """name -> (minimum, median) over `rounds` rounds of the mean seconds a
    command takes per picture, one picture at a time; None templates are
    left out, and nothing is timed without a picture."""
    figures = {}
    if not pictures:
        return figures
    for name, template in templates.items():
        if template is None:
            continue
        per_round = []
        for _ in range(rounds):
            total = 0.0
            for picture in pictures:
                out_path = picture + "." + name + ".png"
                if os.path.exists(out_path):
                    os.remove(out_path)  # a tool may refuse to replace a file
                code, _, elapsed = run_contestant(template, picture, out_path)
                if code != 0:
                    raise SystemExit("timing: %s failed on %s" % (name, picture))
                total += elapsed
            per_round.append(total / len(pictures))
        figures[name] = (min(per_round), float(np.median(per_round)))
    return figures


def timing_rows(figures, reference, title, unit):
    """The timing table: each median also over the reference's (the first
    command's when the reference was not timed)."""
    if not figures:
        return ""
    first = reference if reference in figures else next(iter(figures))
    lines = [title, "", "| contestant | min s / %s | median s / %s | median / %s |" % (
        unit, unit, first), "|---|---|---|---|"]
    for name, (low, middle) in figures.items():
        lines.append("| %s | %.3f | %.3f | %.2f |" % (name, low, middle,
                                                     middle / figures[first][1]))
    return "\n".join(lines) + "\n"


def parse_named(values, what):
    named = {}
    for value in values:
        name, sep, rest = value.partition("=")
        if not sep or not name:
            raise SystemExit("%s wants NAME=VALUE, got %r" % (what, value))
        named[name] = rest
    return named


def add_run_options(parser, pictures, picture):
    """The options the evaluations share: more contestants, where the
    pictures and the results go."""
    parser.add_argument("--cleaner", action="append", default=[],
                        help="NAME=TEMPLATE, {in} and {out} replaced; repeatable")
    parser.add_argument("--keep", help="copy %s and outputs into this folder" % pictures)
    parser.add_argument("--table-out", help="write the tables to this file too")
    parser.add_argument("--json-out", help="write every %s's scores to this file" % picture)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--set", choices=("tune", "report"), default="tune")
    parser.add_argument("--pages", type=int, default=3, help="pages per kind")
    parser.add_argument("--kinds", default=",".join(clean_pages.KINDS))
    parser.add_argument("--seed-base", type=int, default=0)
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--dpi", type=int, default=300)
    parser.add_argument("--pixwell", default=default_pixwell())
    parser.add_argument("--contestants", default="raw,readme,im,im-better,leptonica,leptonica-bgnorm",
                        help="built-in contestants to run (the --cleaner ones are added)")
    parser.add_argument("--angle", action="append", default=[],
                        help="NAME=SIGN:REGEX, the angle a cleaner prints (last match, "
                             "times SIGN); default for cleaners: pixwell's 'Ndeg', sign -1")
    add_run_options(parser, "scans", "page")
    parser.add_argument("--timing-pages", type=int, default=0,
                        help="then time every command on N pages, one at a time")
    parser.add_argument("--timing-rounds", type=int, default=3)
    args = parser.parse_args()
    # Ended from outside: leave through the pool's exit, which stops the workers.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

    kinds = [k for k in args.kinds.split(",") if k]
    for kind in kinds:
        if kind not in clean_pages.KINDS:
            raise SystemExit("unknown kind %r (kinds: %s)" % (kind, ",".join(clean_pages.KINDS)))
    build_folder = tempfile.mkdtemp(prefix="clean-eval-build-")
    try:
        return evaluate(args, kinds, build_folder)
    finally:
        shutil.rmtree(build_folder, ignore_errors=True)


def evaluate(args, kinds, build_folder):
    wanted = [c for c in args.contestants.split(",") if c]
    leptonica = build_leptonica(build_folder) if any(
        c.startswith("leptonica") for c in wanted) else None
    builtin = builtin_contestants(args.pixwell, leptonica)
    contestants = {}
    for name in wanted:
        if name not in builtin:
            if name.startswith("leptonica"):
                continue
            raise SystemExit("unknown contestant %r (built in: %s)" % (name, ",".join(builtin)))
        if name == "readme" and not shutil.which(args.pixwell):
            print("readme left out: no pixwell at %s (--pixwell)" % args.pixwell,
                  file=sys.stderr)
            continue
        contestants[name] = builtin[name]
    angles = parse_named(args.angle, "--angle")
    for name, template in parse_named(args.cleaner, "--cleaner").items():
        rule = PIXWELL_ANGLE
        if name in angles:
            sign, _, pattern = angles[name].partition(":")
            rule = (float(sign), pattern)
        contestants[name] = (template, rule)

    tasks = []
    for kind in kinds:
        for index in range(args.pages):
            # Even seeds for the tune set, odd for the report set: disjoint by
            # construction, whatever the hash gives.
            seed = (zlib.crc32(("%s %d %s %d" % (args.set, args.seed_base, kind,
                                                 index)).encode()) & 0x3FFFFFFF) * 2 + (
                args.set == "report")
            tasks.append((kind, index, seed, args.dpi, contestants, args.keep))
    started = time.time()
    results = []
    with multiprocessing.Pool(max(1, args.jobs), initializer=start_worker) as pool:
        for done, result in enumerate(pool.imap_unordered(score_page, tasks), 1):
            results.append(result)
            print("  %d/%d pages (%s %d)" % (done, len(tasks), result[0], result[1]),
                  file=sys.stderr)

    names = list(contestants)
    text = ["## Cleaning evaluation: %s set, %d pages per kind, seed base %d, %d dpi\n" % (
        args.set, args.pages, args.seed_base, args.dpi)]
    all_rows = {name: [] for name in names}
    for kind in kinds:
        rows_by_name = {name: [] for name in names}
        opencv = []
        for _, index, page_results in sorted(results_for(results, kind),
                                             key=lambda r: r[1]):
            for name in names:
                rows_by_name[name].append(page_results[name])
                all_rows[name].append(dict(page_results[name], index=(kind, index)))
            if "_opencv" in page_results:
                opencv.append(page_results["_opencv"])
        text.append(summarise(kind, names, rows_by_name, opencv))
    if len(kinds) > 1:
        text.append(summarise("all kinds", names, all_rows, None))
    text.append("s / page: wall time of the command, %d pages at a time on a shared machine "
                "(%.0f s in all).\n" % (args.jobs, time.time() - started))
    if args.timing_pages > 0:
        cleaners = list(parse_named(args.cleaner, "--cleaner"))
        text.append(timing_table(contestants, tasks, args.timing_pages, args.timing_rounds,
                                 cleaners[0] if cleaners else None))
    pages = [dict(page_results[name], contestant=name) for _, _, page_results in
             sorted(results, key=lambda r: (kinds.index(r[0]), r[1]))
             for name in names]
    write_results(args, "\n".join(text), dict(set=args.set, seed_base=args.seed_base,
                                              dpi=args.dpi, contestants=names, pages=pages))
    return 0


def write_results(args, table, scores):
    """Prints the tables, and writes them and the scores where the options say."""
    print(table)
    if args.table_out:
        with open(args.table_out, "w") as out:
            out.write(table)
    if args.json_out:
        with open(args.json_out, "w") as out:
            json.dump(scores, out, indent=1)


def results_for(results, kind):
    return [r for r in results if r[0] == kind]


if __name__ == "__main__":
    sys.exit(main())
