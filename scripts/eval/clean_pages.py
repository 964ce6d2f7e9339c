"""Scanned A4 text pages with known text, for the cleaning evaluation.

A sheet of paper is typeset (paragraphs of English words in one of several
fonts at 7 to 12 pt, a heading, sometimes a photo-like picture block), then
degraded as a scanner or a poor copy degrades it: laid on a dark scanner bed
and turned, lit unevenly or dimly, faint ink, blur, sensor noise and JPEG.
Each page is drawn from its seed alone, so a set of seeds is a set of pages.

The truth of a page: its text (lines in reading order), the box of every
word on the scan, the turn of the paper, the corners of the paper on the
scan, and the ink mask (True where a glyph is) in scan coordinates.
"""
import io
import math
import os

import cv2
import numpy as np
from PIL import Image, ImageDraw, ImageFont

FONT_FILES = [
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf",
    "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf",
    "/usr/share/fonts/opentype/urw-base35/C059-Roman.otf",
    "/usr/share/fonts/opentype/urw-base35/P052-Roman.otf",
    "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
]
# Thin strokes, for the faint pages: what a light toner setting leaves.
LIGHT_FONT_FILES = [
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-ExtraLight.ttf",
    "/usr/share/fonts/opentype/urw-base35/URWBookman-Light.otf",
]
BOLD_FONT_FILES = [
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSerif-Bold.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
]

WORDS = """
the of and to in is that for it as was with be by on not he this are or his from
at which but have an they you were her she there been one all we their has would
when if so no will more out up into do any your what some them other than then now
only its time these two may first new like our over such after most also made
between many before must through back years where much should well people down
work year because long even here life both under never same another while last
might great since against right found world still public each those take part
water house city report market council letter order account payment balance
received attached please regards thank invoice number date address reference total
amount within days office meeting budget project results during following board
members committee service customer delivery contract period quarter review annual
value price cost change rate level policy system program general local national
north south river station street garden school church hospital library museum
morning evening summer winter monday friday september october december january
paper print scanner machine record copy document section chapter table figure
small large early later higher lower central common certain recent several recent
available important different possible similar special private social political
developed increased provided required described included reported considered
""".split()

A4_INCHES = (8.27, 11.69)


def _font(path, size):
    return ImageFont.truetype(path, size)


def available_fonts(files):
    return [path for path in files if os.path.exists(path)]


def _sentence(rng):
    count = int(rng.integers(5, 16))
    words = []
    for index in range(count):
        roll = rng.random()
        if roll < 0.05:
            word = str(int(rng.integers(2, 2030)))
        elif roll < 0.07:
            word = "%d.%02d" % (int(rng.integers(1, 900)), int(rng.integers(0, 100)))
        else:
            word = WORDS[int(rng.integers(0, len(WORDS)))]
        if index == 0:
            word = word[0].upper() + word[1:]
        if index < count - 1 and rng.random() < 0.08:
            word += ","
        words.append(word)
    words[-1] += "." if rng.random() < 0.9 else ";"
    return words


def _photo(rng, width, height):
    """A photo-like gray block: a sky-to-ground gradient, smooth shapes at a
    few scales, soft-edged objects and a little grain."""
    yy = np.linspace(0, 1, height, dtype=np.float32)[:, None]
    top, bottom = float(rng.uniform(150, 235)), float(rng.uniform(30, 140))
    field = np.repeat(top + (bottom - top) * yy, width, axis=1)
    for scale, weight in ((160, 40.0), (40, 18.0), (10, 5.0)):
        small = rng.normal(0, 1, (height // scale + 2, width // scale + 2)).astype(np.float32)
        field += weight * cv2.resize(small, (width, height), interpolation=cv2.INTER_CUBIC)
    for _ in range(int(rng.integers(2, 7))):
        center = (int(rng.integers(0, width)), int(rng.integers(0, height)))
        axes = (int(rng.integers(width // 12, width // 3)),
                int(rng.integers(height // 12, height // 3)))
        shape = np.zeros((height, width), np.float32)
        cv2.ellipse(shape, center, axes, float(rng.uniform(0, 180)), 0, 360, 1.0, -1)
        shape = cv2.GaussianBlur(shape, (0, 0), float(rng.uniform(2, 12)))
        field = field * (1 - shape) + float(rng.uniform(15, 240)) * shape
    field += rng.normal(0, 3, (height, width)).astype(np.float32)
    return np.clip(field, 0, 255)


def typeset(rng, width, height, dpi, sizes_pt, pictures, fonts):
    """The sheet: ink coverage (0..1), picture tones (NaN where no picture),
    the text lines, and each word's box (x0, y0, x1, y1, line index)."""
    coverage = Image.new("L", (width, height), 0)
    draw = ImageDraw.Draw(coverage)
    tone = np.full((height, width), np.nan, np.float32)
    scale = dpi / 300.0
    margin_x = int(rng.integers(int(170 * scale), int(330 * scale)))
    margin_y = int(rng.integers(int(170 * scale), int(300 * scale)))
    right = width - int(rng.integers(int(170 * scale), int(330 * scale)))
    bottom = height - margin_y
    body_path = fonts[int(rng.integers(0, len(fonts)))]
    size_px = max(8, int(round(float(rng.uniform(*sizes_pt)) * dpi / 72.0)))
    body = _font(body_path, size_px)
    leading = int(size_px * float(rng.uniform(1.15, 1.45)))
    lines, boxes = [], []

    def put_line(words, font, y):
        x = margin_x
        space = draw.textlength(" ", font=font)
        for word in words:
            x0, y0, x1, y1 = draw.textbbox((x, y), word, font=font)
            boxes.append((max(0, int(x0)), max(0, int(y0)), min(width, int(math.ceil(x1))),
                          min(height, int(math.ceil(y1))), len(lines)))
            draw.text((x, y), word, fill=255, font=font)
            x += draw.textlength(word, font=font) + space
        lines.append(" ".join(words))

    y = margin_y
    bold = available_fonts(BOLD_FONT_FILES) or fonts
    heading = _font(bold[int(rng.integers(0, len(bold)))], int(size_px * rng.uniform(1.5, 2.1)))
    title = [w[0].upper() + w[1:] for w in _sentence(rng)[:int(rng.integers(2, 6))]]
    title[-1] = title[-1].rstrip(".,;")
    put_line(title, heading, y)
    y += int(heading.size * 1.8)
    picture_slots = list(pictures)
    while y + leading < bottom:
        if picture_slots and rng.random() < (0.8 if y > margin_y + 4 * leading else 0.3):
            fraction = picture_slots.pop(0)  # of the text block's height
            block_height = int(fraction * (bottom - margin_y))
            if y + block_height > bottom:
                block_height = bottom - y
            if block_height > 60 * scale:
                block_width = int((right - margin_x) * rng.uniform(0.5, 1.0))
                x0 = margin_x + int(rng.integers(0, right - margin_x - block_width + 1))
                tone[y:y + block_height, x0:x0 + block_width] = _photo(rng, block_width,
                                                                       block_height)
                y += block_height + leading
                continue
        # A paragraph: sentences filled into lines.
        paragraph = []
        for _ in range(int(rng.integers(2, 7))):
            paragraph += _sentence(rng)
        line = []
        while paragraph and y + leading < bottom:
            word = paragraph[0]
            candidate = line + [word]
            if margin_x + draw.textlength(" ".join(candidate), font=body) <= right or not line:
                line = candidate
                paragraph.pop(0)
                if paragraph:
                    continue
            put_line(line, body, y)
            line = []
            y += leading
        y += int(leading * rng.uniform(0.4, 1.0))
    return np.asarray(coverage, np.float32) / 255.0, tone, lines, boxes


def _gain_field(rng, width, height, falloff, shadow):
    """Light across the scan: 1 where brightest, 1 - falloff where darkest."""
    yy, xx = np.mgrid[0:height, 0:width].astype(np.float32)
    angle = rng.uniform(0, 2 * np.pi)
    ramp = np.cos(angle) * xx / width + np.sin(angle) * yy / height
    ramp = (ramp - ramp.min()) / max(float(np.ptp(ramp)), 1e-6)
    # A curved falloff (a lamp's end, a book's gutter) rather than a straight slope.
    ramp = ramp ** float(rng.uniform(1.0, 2.2))
    r = np.hypot((xx - width * rng.uniform(0.3, 0.7)) / width,
                 (yy - height * rng.uniform(0.3, 0.7)) / height)
    vignette = r ** 2 / max(float((r ** 2).max()), 1e-6)
    loss = 0.7 * ramp + 0.3 * vignette
    loss = loss / max(float(loss.max()), 1e-6)
    gain = 1.0 - falloff * loss
    if shadow > 0:
        cx, cy = rng.uniform(0.2, 0.8) * width, rng.uniform(0.2, 0.8) * height
        gain -= shadow * np.exp(-(((xx - cx) / (rng.uniform(0.15, 0.4) * width)) ** 2 +
                                  ((yy - cy) / (rng.uniform(0.04, 0.1) * height)) ** 2))
    return gain


# A kind of page: ranges the generator draws from. Every kind is lightly blurred
# and noisy, as every scan is; each stresses one thing, and "mixed" all at once.
BASE = dict(sizes=(8.0, 12.0), ink=(10, 45), paper=(228, 250), falloff=(0.0, 0.08),
            shadow=0.0, blur=(0.6, 1.0), noise=(2.0, 4.0), jpeg=None, skew=0.4,
            bed=False, pictures=0.15, picture_heavy=False, light_fonts=False, color=0.0)
KINDS = {
    "clean": dict(),
    "bed": dict(bed=True, skew=5.0),
    "dim": dict(sizes=(7.0, 11.0), ink=(40, 90), paper=(150, 200), falloff=(0.40, 0.65),
                blur=(0.8, 1.6), noise=(3.0, 8.0), jpeg=(15, 40), skew=1.0),
    "uneven": dict(falloff=(0.25, 0.5), shadow=0.3),
    "faint": dict(sizes=(6.5, 8.5), ink=(120, 175), paper=(210, 240), blur=(0.8, 1.3),
                  skew=0.0, pictures=0.0, light_fonts=True),
    "blur": dict(blur=(1.6, 2.4)),
    "noise": dict(noise=(12.0, 24.0)),
    "jpeg": dict(jpeg=(15, 40)),
    "pictures": dict(picture_heavy=True, bed=True, skew=4.0),
    "mixed": dict(sizes=(7.0, 12.0), ink=(20, 90), paper=(160, 245), falloff=(0.1, 0.6),
                  shadow=0.2, blur=(0.7, 1.8), noise=(2.0, 14.0), jpeg=(15, 60),
                  skew=5.0, bed=None, pictures=0.3, color=0.4),
}


def _uniform(rng, span):
    return float(rng.uniform(span[0], span[1]))


def make_page(kind, seed, dpi=300):
    """A dict: 'scan' (uint8 gray, or RGB for a color scan), 'jpeg' (quality or None), 'text' (lines),
    'words' (dicts: 'corners' on the scan, 'line', 'ink' pixels), 'angle' (degrees, counter-
    clockwise as seen), 'paper' (4 corners on the scan), 'ink' (bool mask)."""
    params = dict(BASE, **KINDS[kind])
    rng = np.random.default_rng(seed)
    width, height = int(round(A4_INCHES[0] * dpi)), int(round(A4_INCHES[1] * dpi))
    scale = dpi / 300.0
    fonts = available_fonts(FONT_FILES)
    if params["light_fonts"]:
        fonts = fonts + available_fonts(LIGHT_FONT_FILES) * 2
    bed = params["bed"] if params["bed"] is not None else bool(rng.random() < 0.6)
    pictures = []
    if params["picture_heavy"]:
        pictures = [float(rng.uniform(0.2, 0.35)) for _ in range(int(rng.integers(1, 3)))]
    elif rng.random() < params["pictures"]:
        pictures = [float(rng.uniform(0.12, 0.25))]
    coverage, tone, lines, words = typeset(rng, width, height, dpi, params["sizes"],
                                           pictures, fonts)

    paper_level = _uniform(rng, params["paper"])
    ink_level = _uniform(rng, params["ink"])
    texture = rng.normal(0, 1, (height // 24 + 2, width // 24 + 2)).astype(np.float32)
    sheet = paper_level + 2.5 * cv2.resize(texture, (width, height),
                                           interpolation=cv2.INTER_CUBIC)
    # Ink tone varies a little along the strokes (toner, pressure).
    ink = ink_level + rng.normal(0, 5, (height // 4 + 1, width // 4 + 1)).astype(np.float32)
    ink = cv2.resize(ink, (width, height), interpolation=cv2.INTER_LINEAR)
    sheet = sheet * (1.0 - coverage) + ink * coverage
    has_picture = ~np.isnan(tone)
    sheet[has_picture] = (sheet[has_picture] * tone[has_picture] / 255.0)

    angle = float(rng.uniform(-params["skew"], params["skew"])) if params["skew"] else 0.0
    if bed:
        # The bed shows on every side the paper does not reach; the paper lies
        # anywhere on it, turned.
        pad = [int(rng.integers(int(20 * scale), int(160 * scale))) for _ in range(4)]
        scan_width, scan_height = width + pad[0] + pad[2], height + pad[1] + pad[3]
        center = (pad[0] + width / 2.0, pad[1] + height / 2.0)
    else:
        scan_width, scan_height = width, height
        center = (width / 2.0, height / 2.0)
    matrix = cv2.getRotationMatrix2D((width / 2.0, height / 2.0), angle, 1.0)
    matrix[0, 2] += center[0] - width / 2.0
    matrix[1, 2] += center[1] - height / 2.0
    size = (scan_width, scan_height)
    if bed:
        turned = cv2.warpAffine(sheet, matrix, size, flags=cv2.INTER_LINEAR,
                                borderMode=cv2.BORDER_CONSTANT, borderValue=0)
        alpha = cv2.warpAffine(np.ones_like(sheet), matrix, size, flags=cv2.INTER_LINEAR,
                               borderMode=cv2.BORDER_CONSTANT, borderValue=0)
        bed_level = float(rng.uniform(12, 70))
        noise = rng.normal(0, 1, (scan_height // 32 + 2, scan_width // 32 + 2)).astype(np.float32)
        bed_picture = bed_level + 6.0 * cv2.resize(noise, size, interpolation=cv2.INTER_CUBIC)
        # The paper's edge casts a thin shadow on the bed.
        edge = cv2.GaussianBlur(alpha, (0, 0), 4 * scale)
        bed_picture *= 1.0 - 0.4 * np.clip(edge * 2, 0, 1)
        scan = turned * alpha + bed_picture * (1.0 - alpha)
    else:
        # A sheet filling the scan: a turn brings in paper, never bed.
        scan = cv2.warpAffine(sheet, matrix, size, flags=cv2.INTER_LINEAR,
                              borderMode=cv2.BORDER_REFLECT)
    ink_mask = cv2.warpAffine(coverage, matrix, size, flags=cv2.INTER_LINEAR,
                              borderMode=cv2.BORDER_CONSTANT, borderValue=0) >= 0.5

    falloff = _uniform(rng, params["falloff"])
    if falloff > 0 or params["shadow"] > 0:
        scan = scan * _gain_field(rng, scan_width, scan_height, falloff,
                                  params["shadow"] * float(rng.random()))
    blur = _uniform(rng, params["blur"]) * scale
    if blur > 0:
        scan = cv2.GaussianBlur(scan, (0, 0), blur)
    scan = scan + rng.normal(0, _uniform(rng, params["noise"]),
                             scan.shape).astype(np.float32)
    scan = np.clip(scan + 0.5, 0, 255).astype(np.uint8)
    quality = int(rng.integers(params["jpeg"][0], params["jpeg"][1] + 1)) \
        if params["jpeg"] else None
    if params["color"] > 0 and rng.random() < params["color"]:
        # A color scan: paper a little yellow, each channel with its own noise.
        tint = np.array([1.0, rng.uniform(0.95, 0.99), rng.uniform(0.85, 0.95)], np.float32)
        scan = scan[:, :, None].astype(np.float32) * tint + rng.normal(
            0, 2.0, scan.shape + (3,)).astype(np.float32)
        scan = np.clip(scan + 0.5, 0, 255).astype(np.uint8)
    encoded = None
    if quality is not None:
        data = io.BytesIO()
        Image.fromarray(scan).save(data, "JPEG", quality=quality, dpi=(dpi, dpi))
        encoded = data.getvalue()
        scan = np.asarray(Image.open(io.BytesIO(encoded)))

    corners = np.array([[0, 0, 1], [width, 0, 1], [width, height, 1], [0, height, 1]],
                       np.float64) @ matrix.T
    # A word: its corners on the scan (the turned box) and its ink, counted on
    # the sheet where the box holds that word's glyphs alone.
    # The box is the word's ink itself, not the font's metrics (side bearings
    # would make a crop tight to the ink look like a cut).
    sheet_ink = coverage >= 0.5
    word_boxes = []
    for x0, y0, x1, y1, line in words:
        rows, cols = np.nonzero(sheet_ink[y0:y1, x0:x1])
        if rows.size:
            x0, x1 = x0 + int(cols.min()), x0 + int(cols.max()) + 1
            y0, y1 = y0 + int(rows.min()), y0 + int(rows.max()) + 1
        points = np.array([[x0, y0, 1], [x1, y0, 1], [x1, y1, 1], [x0, y1, 1]],
                          np.float64) @ matrix.T
        word_boxes.append(dict(corners=points.tolist(), line=line, ink=int(rows.size)))
    return dict(scan=scan, jpeg=quality, encoded=encoded, text=lines,
                words=word_boxes, angle=angle,
                paper=corners.tolist(), ink=ink_mask, bed=bed, dpi=dpi,
                pictures=len(pictures))


def save_scan(page, path_stem):
    """Writes the scan as a scanner would (JPEG when the page is JPEG-degraded,
    else PNG) with its resolution; returns the path."""
    dpi = (page["dpi"], page["dpi"])
    image = Image.fromarray(page["scan"])
    if page["jpeg"] is not None:
        path = path_stem + ".jpg"
        with open(path, "wb") as out:
            out.write(page["encoded"])
    else:
        path = path_stem + ".png"
        image.save(path, "PNG", dpi=dpi)
    return path

