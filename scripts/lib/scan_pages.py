"""Generated scanned text pages whose ink is known exactly.

A page is drawn as a clean ink mask (lines of words in a TrueType font at
300 dpi sizes), then degraded as a scan or a phone photo degrades it: paper
texture, uneven light (a slope, a shadow, a vignette), blur, ink that is not
black, sensor noise and, optionally, a dark scanner border, a slight turn and
JPEG artefacts. The mask is the ground truth for the F-measure of ink.
"""
import io
import os

import cv2
import numpy as np
from PIL import Image, ImageDraw, ImageFont

FONT_DIRS = ["/usr/share/fonts/truetype/dejavu"]
WORDS = ("the quick brown fox jumps over lazy dog page scan letter invoice total amount "
         "date number address reference please find attached regards thank you for "
         "your order of we have received payment account balance due within days").split()


def _font(size, seed):
    names = ["DejaVuSerif.ttf", "DejaVuSans.ttf", "DejaVuSansMono.ttf", "DejaVuSerif-Bold.ttf"]
    for folder in FONT_DIRS:
        path = os.path.join(folder, names[seed % len(names)])
        if os.path.exists(path):
            return ImageFont.truetype(path, size)
    return ImageFont.load_default()


def ink_mask(width, height, seed):
    """True where there is ink: paragraphs of words, a heading, a rule."""
    rng = np.random.default_rng(seed)
    canvas = Image.new("L", (width, height), 0)
    draw = ImageDraw.Draw(canvas)
    margin = width // 12
    y = margin
    heading = _font(int(rng.integers(50, 70)), seed + 3)
    draw.text((margin, y), "Statement %d" % seed, fill=255, font=heading)
    y += 110
    draw.rectangle([margin, y, width - margin, y + 3], fill=255)
    y += 40
    while y < height - margin - 60:
        size = int(rng.integers(26, 44))  # 9 to 15 pt at 300 dpi
        font = _font(size, seed + int(rng.integers(0, 3)))
        for _ in range(int(rng.integers(3, 9))):
            x = margin
            line = []
            while True:
                word = WORDS[int(rng.integers(0, len(WORDS)))]
                w = draw.textlength(" ".join(line + [word]), font=font)
                if margin + w > width - margin:
                    break
                line.append(word)
            draw.text((x, y), " ".join(line), fill=255, font=font)
            y += int(size * 1.45)
            if y > height - margin - 60:
                break
        y += size
    return np.asarray(canvas) >= 128


def degrade(mask, seed, light="uneven", blur=1.0, noise=8.0, ink=40, paper=225):
    """The gray page (uint8) a scanner or camera makes of the ink mask."""
    rng = np.random.default_rng(seed + 1000)
    height, width = mask.shape
    yy, xx = np.mgrid[0:height, 0:width].astype(np.float32)
    page = np.full((height, width), float(paper), np.float32)
    # Paper texture: smooth low-amplitude blotches.
    texture = rng.normal(0, 1, (height // 16 + 1, width // 16 + 1)).astype(np.float32)
    texture = cv2.resize(texture, (width, height), interpolation=cv2.INTER_CUBIC)
    page += 4.0 * texture
    ink_level = ink + rng.normal(0, 6, (height, width)).astype(np.float32)
    page = np.where(mask, ink_level, page)
    if blur > 0:
        page = cv2.GaussianBlur(page, (0, 0), blur)
    if light != "flat":
        # A slope across the page, a soft shadow band and a vignette: the
        # light falls to about half in the darkest corner.
        angle = rng.uniform(0, 2 * np.pi)
        slope = (np.cos(angle) * (xx / width - 0.5) + np.sin(angle) * (yy / height - 0.5))
        gain = 0.8 + 0.35 * slope
        cx, cy = rng.uniform(0.2, 0.8) * width, rng.uniform(0.2, 0.8) * height
        gain -= 0.25 * np.exp(-(((xx - cx) / (0.25 * width)) ** 2 +
                                ((yy - cy) / (0.08 * height)) ** 2))
        r = np.hypot((xx - width / 2) / width, (yy - height / 2) / height)
        gain *= 1.0 - 0.45 * r ** 2
        page *= gain
    page += rng.normal(0, noise, (height, width)).astype(np.float32)
    return np.clip(page + 0.5, 0, 255).astype(np.uint8)


def jpeg(page, quality=80):
    data = io.BytesIO()
    Image.fromarray(page).save(data, "JPEG", quality=quality)
    return np.asarray(Image.open(io.BytesIO(data.getvalue())))


# The evaluation set: each variant is (name, degrade() arguments, jpeg quality).
VARIANTS = [
    ("flat, sharp", dict(light="flat", blur=0.6, noise=5), None),
    ("uneven light", dict(light="uneven", blur=0.8, noise=6), None),
    ("uneven, blurred", dict(light="uneven", blur=1.6, noise=6), None),
    ("uneven, noisy", dict(light="uneven", blur=0.8, noise=18), None),
    ("faint ink", dict(light="uneven", blur=1.0, noise=8, ink=110, paper=215), None),
    ("uneven, JPEG", dict(light="uneven", blur=1.0, noise=8), 70),
]


def evaluation_pages(count_per_variant=2, width=1240, height=1754):
    """(variant name, gray page, ink mask) for every page of the set."""
    pages = []
    for index, (name, options, quality) in enumerate(VARIANTS):
        for copy in range(count_per_variant):
            seed = 100 * index + copy
            mask = ink_mask(width, height, seed)
            page = degrade(mask, seed, **options)
            if quality is not None:
                page = jpeg(page, quality)
            pages.append((name, page, mask))
    return pages
