#!/usr/bin/python3
"""Synthetic phone photos of documents with known text and known corners.

A sheet is typeset as clean_pages.py typesets its scans (paragraphs of
English words in one of its fonts, a heading, sometimes a picture block),
printed on yellowish paper, laid on a table (wood, cloth or a plain dark or
mid surface) and photographed: the page seen at an angle (turned by 1 to 20
degrees in its plane and tilted, so its edges converge), light of a warm or
cool colour, vignetting, a soft shadow across part of the page, blur, sensor
noise and JPEG. Most photos are 12 MP (3024 x 4032 or 4032 x 3024), some
smaller; some are stored sideways with an EXIF orientation that turns them
upright. Each photo comes from its seed alone: even seeds are the TUNE set,
odd seeds the REPORT set (photo_seeds()).

  photo_pages.py [--set tune|report] [--count N] [--seed-base S] [--out DIR]
                 [--seed SEED ...] [--size WxH]

writes NAME.jpg and NAME.json per photo. The JSON holds the truth:
'corners', the paper's four corners in the upright picture (after the EXIF
orientation), clockwise from the page's top-left, in coordinates where the
picture spans 0..width and 0..height (pixel edges); 'text', the lines in
reading order; 'words', each word's box on the upright picture (four corners
and its line); 'width', 'height' of the upright picture; 'orientation', the
EXIF value stored (1 = none); and how the photo was drawn ('table', 'angle',
'tilt', 'light', 'shadow', 'blur', 'noise', 'jpeg').
"""
import argparse
import io
import json
import math
import os
import sys
import zlib

import cv2
import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import clean_pages  # noqa: E402

PAPER_INCHES = {"a4": clean_pages.A4_INCHES, "letter": (8.5, 11.0)}
# Phone cameras' sizes (landscape as stored by the sensor), with their share of
# the photos: mostly the full 12 MP, some smaller (a lower setting, a resize
# on sending).
SIZES = [((4032, 3024), 0.6), ((2592, 1944), 0.15), ((2016, 1512), 0.15), ((1600, 1200), 0.1)]
TABLES = ("wood", "cloth", "plain-dark", "plain-mid")
# EXIF orientation -> the transpose that turns the upright picture into the stored
# one (a viewer applies the inverse); 1 is stored upright.
STORED = {1: None, 3: Image.Transpose.ROTATE_180, 6: Image.Transpose.ROTATE_90,
          8: Image.Transpose.ROTATE_270}


def photo_seeds(which, count, seed_base=0):
    """The seeds of a set: a hash of the set, the base and the index, even for
    the TUNE set and odd for the REPORT set, so the two never share a photo."""
    return [(zlib.crc32(("photo %s %d %d" % (which, seed_base, index)).encode())
             & 0x3FFFFFFF) * 2 + (which == "report") for index in range(count)]


def _smooth_noise(rng, width, height, cell):
    """Noise of unit spread varying over about `cell` pixels."""
    small = rng.normal(0, 1, (height // cell + 2, width // cell + 2)).astype(np.float32)
    return cv2.resize(small, (width, height), interpolation=cv2.INTER_CUBIC)


def _wood(rng, width, height):
    base = np.array([rng.uniform(95, 200), 0, 0], np.float32)
    base[1] = base[0] * rng.uniform(0.62, 0.75)
    base[2] = base[0] * rng.uniform(0.38, 0.5)
    angle = rng.uniform(0, np.pi)
    yy, xx = np.mgrid[0:height, 0:width].astype(np.float32)
    across = -np.sin(angle) * xx + np.cos(angle) * yy
    period = rng.uniform(18, 60) * width / 4032.0 * 2
    # Grain lines bent by slow noise; streaks stretched along the grain.
    bend = 6.0 * _smooth_noise(rng, width, height, max(8, width // 12))
    rings = np.sin(2 * np.pi * (across / period + bend)) ** 2
    streak_cell = max(2, width // 1200)
    streak = rng.normal(0, 1, (max(2, height // streak_cell), 64)).astype(np.float32)
    streak = cv2.resize(streak, (int(width * 1.5), int(height * 1.5)),
                        interpolation=cv2.INTER_LINEAR)
    turn = cv2.getRotationMatrix2D((width * 0.75, height * 0.75), -np.degrees(angle) + 90, 1.0)
    turn[0, 2] -= width * 0.25
    turn[1, 2] -= height * 0.25
    streak = cv2.warpAffine(streak, turn, (width, height), borderMode=cv2.BORDER_REFLECT)
    # Planks: a dark seam every so often across the grain.
    plank = rng.uniform(0.18, 0.4) * max(width, height)
    seam = np.abs(((across / plank) % 1.0) - 0.5) > 0.497
    shade = 1.0 - 0.22 * rings + 0.05 * streak + 0.06 * _smooth_noise(rng, width, height,
                                                                       max(8, width // 6))
    shade[seam] *= 0.55
    return shade[:, :, None] * base


def _cloth(rng, width, height):
    hue = rng.integers(0, 5)
    base = [np.array(c, np.float32) for c in ((40, 60, 120), (120, 35, 40), (45, 90, 60),
                                              (110, 110, 115), (150, 130, 100))][hue]
    base = base * rng.uniform(0.7, 1.25)
    yy, xx = np.mgrid[0:height, 0:width].astype(np.float32)
    weave = rng.uniform(3, 8) * width / 4032.0 * 1.5 + 1.5
    threads = 0.5 * (np.sin(2 * np.pi * xx / weave) * np.sin(2 * np.pi * yy / weave) + 1)
    # Folds: slow light and dark swells.
    folds = _smooth_noise(rng, width, height, max(8, width // 5))
    shade = 1.0 - 0.2 * threads + 0.10 * folds + 0.04 * rng.normal(
        0, 1, (height, width)).astype(np.float32)
    return shade[:, :, None] * base


def _plain(rng, width, height, level):
    gray = rng.uniform(*level)
    tint = np.array([1.0, rng.uniform(0.9, 1.08), rng.uniform(0.85, 1.12)], np.float32)
    shade = 1.0 + 0.05 * _smooth_noise(rng, width, height, max(8, width // 4)) + 0.03 * \
        _smooth_noise(rng, width, height, max(2, width // 400))
    return shade[:, :, None] * (gray * tint)


def _table(rng, kind, width, height):
    if kind == "wood":
        return _wood(rng, width, height)
    if kind == "cloth":
        return _cloth(rng, width, height)
    if kind == "plain-dark":
        return _plain(rng, width, height, (18, 65))
    return _plain(rng, width, height, (80, 150))


def _page_corners(rng, page_width, page_height, width, height):
    """The paper's corners on the upright photo (pixel edges, clockwise from
    its top-left), its turn in the plane and its tilt (degrees): the page
    turned, tilted away from the camera, seen through a pinhole and framed
    with the table showing on every side."""
    angle = float(rng.uniform(1.0, 20.0)) * (1 if rng.random() < 0.5 else -1)
    tilt_x, tilt_y = float(rng.uniform(-28, 28)), float(rng.uniform(-16, 16))
    half = np.array([[-1, -1], [1, -1], [1, 1], [-1, 1]], np.float64) * \
        np.array([page_width, page_height]) / 2
    a = math.radians(angle)
    turn = np.array([[math.cos(a), -math.sin(a)], [math.sin(a), math.cos(a)]])
    points = np.hstack([half @ turn.T, np.zeros((4, 1))])
    ax, ay = math.radians(tilt_x), math.radians(tilt_y)
    about_x = np.array([[1, 0, 0], [0, math.cos(ax), -math.sin(ax)],
                        [0, math.sin(ax), math.cos(ax)]])
    about_y = np.array([[math.cos(ay), 0, math.sin(ay)], [0, 1, 0],
                        [-math.sin(ay), 0, math.cos(ay)]])
    points = points @ (about_y @ about_x).T
    # A phone held 1.1 to 1.8 page diagonals away.
    distance = float(rng.uniform(1.1, 1.8)) * math.hypot(page_width, page_height)
    seen = points[:, :2] / (points[:, 2:] + distance)[:, :1] * distance
    low, high = seen.min(axis=0), seen.max(axis=0)
    fill = float(rng.uniform(0.6, 0.92))
    margin = 0.02 * min(width, height)
    scale = fill * min((width - 2 * margin) / (high - low)[0],
                       (height - 2 * margin) / (high - low)[1])
    seen = (seen - low) * scale
    size = (high - low) * scale
    offset = [margin + rng.uniform(0, max(0.0, width - 2 * margin - size[0])),
              margin + rng.uniform(0, max(0.0, height - 2 * margin - size[1]))]
    return seen + np.array(offset), angle, (tilt_x, tilt_y)


def _sheet(rng, page_inches, dpi, with_picture):
    """The printed sheet in RGB (0..255 floats), its text lines and word boxes."""
    width, height = int(round(page_inches[0] * dpi)), int(round(page_inches[1] * dpi))
    fonts = clean_pages.available_fonts(clean_pages.FONT_FILES)
    pictures = [float(rng.uniform(0.12, 0.25))] if with_picture else []
    coverage, tone, lines, words = clean_pages.typeset(rng, width, height, dpi, (9.0, 13.0),
                                                       pictures, fonts)
    # Paper a little yellow, with a faint texture; ink near black.
    level = float(rng.uniform(225, 250))
    paper = np.array([level, level * rng.uniform(0.95, 0.99), level * rng.uniform(0.82, 0.95)],
                     np.float32)
    texture = 1.0 + 0.012 * _smooth_noise(rng, width, height, max(4, int(dpi // 12)))
    ink = np.array([rng.uniform(12, 50)] * 3, np.float32) * np.array(
        [1.0, rng.uniform(0.95, 1.05), rng.uniform(0.95, 1.15)], np.float32)
    sheet = texture[:, :, None] * paper * (1 - coverage[:, :, None]) + \
        ink * coverage[:, :, None]
    has_picture = ~np.isnan(tone)
    sheet[has_picture] *= (tone[has_picture] / 255.0)[:, None]
    return sheet, lines, words


def _light(rng, width, height, page_quad):
    """Gain per pixel and channel: the light's colour and level, a slope,
    vignetting and a soft shadow across part of the page (a hand, a phone)."""
    yy, xx = np.mgrid[0:height, 0:width].astype(np.float32)
    kind = ("warm", "cool", "neutral")[int(rng.integers(0, 3))]
    colour = {"warm": [1.0, rng.uniform(0.9, 0.96), rng.uniform(0.74, 0.86)],
              "cool": [rng.uniform(0.86, 0.94), rng.uniform(0.95, 0.99), 1.0],
              "neutral": [1.0, rng.uniform(0.98, 1.0), rng.uniform(0.96, 1.0)]}[kind]
    exposure = float(rng.uniform(0.78, 1.02))
    direction = rng.uniform(0, 2 * np.pi)
    slope = float(rng.uniform(0.0, 0.18))
    ramp = (np.cos(direction) * (xx / width - 0.5) + np.sin(direction) * (yy / height - 0.5))
    gain = 1.0 - slope * (ramp - ramp.min()) / max(float(np.ptp(ramp)), 1e-6)
    vignette = float(rng.uniform(0.1, 0.4))
    radius = ((xx - width / 2) / (width / 2)) ** 2 + ((yy - height / 2) / (height / 2)) ** 2
    gain *= 1.0 - vignette * radius / 2
    # The shadow: a blurred blob reaching in from one side of the page.
    shadow = np.zeros((height, width), np.float32)
    strength = float(rng.uniform(0.15, 0.45))
    side = int(rng.integers(0, 4))
    a, b = page_quad[side], page_quad[(side + 1) % 4]
    point = a + (b - a) * rng.uniform(0.2, 0.8)
    centre = page_quad.mean(axis=0)
    inward = rng.uniform(0.0, 0.45)
    centre_x, centre_y = point + (centre - point) * inward
    span = math.hypot(*(page_quad[2] - page_quad[0]))
    axes = (int(span * rng.uniform(0.15, 0.35)), int(span * rng.uniform(0.08, 0.2)))
    cv2.ellipse(shadow, (int(centre_x), int(centre_y)), axes,
                float(rng.uniform(0, 180)), 0, 360, 1.0, -1)
    softness = float(rng.uniform(0.02, 0.06)) * span
    small = cv2.resize(shadow, (width // 8, height // 8), interpolation=cv2.INTER_AREA)
    small = cv2.GaussianBlur(small, (0, 0), softness / 8)
    shadow = cv2.resize(small, (width, height), interpolation=cv2.INTER_LINEAR)
    # Shadowed paper is lit by the sky and the room: a little bluer.
    tint = np.array([1.0, 0.97, 0.9], np.float32)
    gains = (exposure * gain)[:, :, None] * np.array(colour, np.float32) * \
        (1.0 - strength * shadow[:, :, None] * tint)
    return gains, dict(kind=kind, exposure=exposure, slope=slope, vignette=vignette), strength


def _size(rng):
    sizes, shares = zip(*SIZES)
    landscape = sizes[int(rng.choice(len(sizes), p=shares))]
    return landscape[::-1] if rng.random() < 0.7 else landscape


def drawn_size(seed):
    """The upright size (width, height) the photo of a seed is drawn at."""
    return _size(np.random.default_rng(seed))


def make_photo(seed, size=None):
    """A dict: 'image' (the stored RGB array, sideways when 'orientation' is not 1),
    'encoded' (the JPEG file's bytes, with the EXIF orientation), and the truth
    of the module's docstring. `size` (width, height of the upright picture)
    overrides the drawn one, for small test photos."""
    rng = np.random.default_rng(seed)
    width, height = _size(rng)
    if size is not None:
        width, height = size
    paper = "a4" if rng.random() < 0.7 else "letter"
    page_inches = PAPER_INCHES[paper]
    table_kind = TABLES[int(rng.integers(0, len(TABLES)))]

    # Where the paper lands, from the page's shape alone (in inches).
    quad, angle, tilt = _page_corners(rng, page_inches[0], page_inches[1], width, height)
    # Typeset finer than the photo sees the page, so the warp only reduces.
    area = 0.5 * abs(float(np.cross(quad[2] - quad[0], quad[3] - quad[1])))
    seen_dpi = math.sqrt(area / (page_inches[0] * page_inches[1]))
    dpi = float(np.clip(round(seen_dpi * 1.4), 100, 400))
    sheet, lines, words = _sheet(rng, page_inches, dpi, rng.random() < 0.15)
    sheet_height, sheet_width = sheet.shape[:2]

    edges = np.float32([[0, 0], [sheet_width, 0], [sheet_width, sheet_height], [0, sheet_height]])
    to_photo = cv2.getPerspectiveTransform(edges, np.float32(quad))
    # OpenCV samples at pixel centres: shift by half a pixel on both sides.
    half = np.array([[1, 0, 0.5], [0, 1, 0.5], [0, 0, 1]])
    centres = np.linalg.inv(half) @ to_photo @ half
    reduction = sheet_width * sheet_height / max(area, 1.0)
    sheet = cv2.GaussianBlur(sheet, (0, 0), 0.45 * math.sqrt(reduction))
    seen = cv2.warpPerspective(sheet, centres, (width, height), flags=cv2.INTER_LINEAR,
                               borderMode=cv2.BORDER_CONSTANT, borderValue=0)
    alpha = cv2.warpPerspective(np.ones((sheet_height, sheet_width), np.float32), centres,
                                (width, height), flags=cv2.INTER_LINEAR,
                                borderMode=cv2.BORDER_CONSTANT, borderValue=0)
    del sheet

    table = _table(rng, table_kind, width, height).astype(np.float32)
    # The paper lifts a little off the table: a soft shadow beside its edges.
    offset = rng.uniform(-1, 1, 2) * 0.004 * min(width, height)
    lift = cv2.warpAffine(alpha, np.float32([[1, 0, offset[0]], [0, 1, offset[1]]]),
                          (width, height))
    lift = cv2.GaussianBlur(lift, (0, 0), 0.006 * min(width, height))
    table *= (1.0 - float(rng.uniform(0.2, 0.5)) * lift)[:, :, None]
    photo = seen * alpha[:, :, None] + table * (1.0 - alpha[:, :, None])
    del seen, table, lift

    gains, light, shadow = _light(rng, width, height, quad)
    photo *= gains
    del gains
    # The lens and the focus soften the page by its own scale: a fraction of a stroke.
    blur = float(rng.uniform(0.5, 1.5)) * seen_dpi / 250.0
    photo = cv2.GaussianBlur(photo, (0, 0), max(0.3, blur))
    noise = float(rng.uniform(2.0, 7.0))
    photo += rng.normal(0, noise, photo.shape).astype(np.float32)
    # Colour noise over a few pixels, as a phone's demosaicking leaves it.
    photo += (noise * 0.5) * np.dstack([_smooth_noise(rng, width, height, 3)
                                        for _ in range(3)])
    upright = np.clip(photo + 0.5, 0, 255).astype(np.uint8)
    del photo

    roll = rng.random()
    orientation = 6 if roll < 0.15 else 8 if roll < 0.25 else 3 if roll < 0.3 else 1
    quality = int(rng.integers(60, 96))
    picture = Image.fromarray(upright, "RGB")
    if STORED[orientation] is not None:
        picture = picture.transpose(STORED[orientation])
    exif = Image.Exif()
    exif[0x0112] = orientation
    data = io.BytesIO()
    picture.save(data, "JPEG", quality=quality, exif=exif.tobytes())

    word_boxes = []
    for x0, y0, x1, y1, line in words:
        corners = cv2.perspectiveTransform(
            np.float64([[[x0, y0], [x1, y0], [x1, y1], [x0, y1]]]), to_photo)[0]
        word_boxes.append(dict(corners=np.round(corners, 2).tolist(), line=line))
    return dict(image=np.asarray(picture), encoded=data.getvalue(), seed=int(seed),
                width=width, height=height, orientation=orientation,
                corners=np.round(quad, 3).tolist(), text=lines, words=word_boxes,
                paper=paper, table=table_kind, angle=angle, tilt=list(tilt),
                typeset_dpi=dpi, light=light, shadow=shadow, blur=blur, noise=noise,
                jpeg=quality)


def truth(photo):
    """The JSON-ready truth of a photo (everything but its pixels)."""
    return {key: value for key, value in photo.items() if key not in ("image", "encoded")}


def save_photo(photo, path_stem):
    """Writes PATH_STEM.jpg (the photo as the phone stored it) and
    PATH_STEM.json (its truth); returns the JPEG's path."""
    path = path_stem + ".jpg"
    with open(path, "wb") as out:
        out.write(photo["encoded"])
    with open(path_stem + ".json", "w") as out:
        json.dump(truth(photo), out, indent=1)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--set", choices=("tune", "report"), default="tune")
    parser.add_argument("--count", type=int, default=4)
    parser.add_argument("--seed-base", type=int, default=0)
    parser.add_argument("--seed", type=int, action="append", default=[],
                        help="draw these seeds instead of a set")
    parser.add_argument("--size", help="WxH of the upright picture, instead of a drawn one")
    parser.add_argument("--out", default=".")
    args = parser.parse_args()
    size = tuple(int(v) for v in args.size.split("x")) if args.size else None
    seeds = args.seed or photo_seeds(args.set, args.count, args.seed_base)
    os.makedirs(args.out, exist_ok=True)
    for index, seed in enumerate(seeds):
        stem = "photo-%s-%03d" % (args.set, index) if not args.seed else "photo-%d" % seed
        path = save_photo(make_photo(seed, size), os.path.join(args.out, stem))
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
