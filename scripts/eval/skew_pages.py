"""Generated test pages for the skew measure: text of many sizes and line
spacings, columns, tables, photos, borders, noise, blur, JPEG, gray, color
and bilevel, portrait and landscape, turned by a known angle.

make_page(kind, dpi, degrees, seed) gives (pixels, line_like): pixels an
H x W (gray, bilevel as 0/255) or H x W x 3 (color, RGB) uint8 array whose
lines fall to the right by `degrees` (the angle the measure should report),
and whether the page holds line-like content at all.
"""
import io
import random

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

FONTS = [
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerifCondensed.ttf",
]
WORDS = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor "
         "incididunt ut labore et dolore magna aliqua enim ad minim veniam quis nostrud "
         "exercitation ullamco laboris nisi aliquip ex ea commodo consequat duis aute irure "
         "in reprehenderit voluptate velit esse cillum fugiat nulla pariatur Excepteur sint "
         "occaecat cupidatat non proident sunt culpa qui officia deserunt mollit anim id est "
         "laborum 1234 5678 90 Total Amount Invoice Date").split()

KINDS = ["text", "columns", "letter", "table", "text+photo", "picture+caption", "border",
         "noise", "blur", "jpeg", "landscape", "bilevel", "color", "photo", "blank"]


def _font(rng, dpi, points=None):
    points = points or rng.choice([8, 9, 10, 11, 12, 14])
    return ImageFont.truetype(rng.choice(FONTS), max(6, int(points * dpi / 72)))


def _paragraph(draw, rng, box, font, spacing):
    x0, y0, x1, y1 = box
    size = font.size
    y = y0
    while y + size < y1:
        x = x0 + (rng.randint(0, 3) * size if rng.random() < 0.1 else 0)
        right = x1 - (rng.randint(0, 10) * size if rng.random() < 0.15 else 0)
        while True:
            word = rng.choice(WORDS)
            width = draw.textlength(word + " ", font=font)
            if x + width > right:
                break
            draw.text((x, y), word, fill=0, font=font)
            x += width
        y += int(size * spacing)
        if rng.random() < 0.08:
            y += size


def _photo(rng, width, height):
    """A smooth random picture without straight lines."""
    state = np.random.default_rng(rng.randint(0, 2**31))
    small = state.random((max(2, height // 40), max(2, width // 40), 3))
    image = Image.fromarray((small * 255).astype(np.uint8)).resize((width, height),
                                                                  Image.BICUBIC)
    draw = ImageDraw.Draw(image)
    for _ in range(12):
        cx, cy = state.integers(0, width), state.integers(0, height)
        r = int(state.integers(width // 20 + 1, width // 4 + 2))
        draw.ellipse((cx - r, cy - r, cx + r, cy + r),
                     fill=tuple(int(v) for v in state.integers(0, 255, 3)))
    image = image.filter(ImageFilter.GaussianBlur(max(1, width // 200)))
    noise = state.normal(0, 12, (height, width, 3))
    return Image.fromarray(np.clip(np.asarray(image) + noise, 0, 255).astype(np.uint8))


def _layout(kind, rng, dpi, landscape):
    width, height = int(8.27 * dpi), int(11.69 * dpi)
    if landscape:
        width, height = height, width
    page = Image.new("RGB", (width, height), "white")
    draw = ImageDraw.Draw(page)
    margin = int(dpi * rng.uniform(0.6, 1.0))
    spacing = rng.choice([1.15, 1.3, 1.5, 2.0])
    font = _font(rng, dpi)
    inner = (margin, margin, width - margin, height - margin)
    if kind == "columns":
        gap = dpi // 3
        middle = width // 2
        _paragraph(draw, rng, (margin, margin, middle - gap // 2, height - margin), font, spacing)
        _paragraph(draw, rng, (middle + gap // 2, margin, width - margin, height - margin),
                   font, spacing)
    elif kind == "letter":
        big = _font(rng, dpi, 12)
        y = margin
        for _ in range(4):
            draw.text((margin, y), " ".join(rng.choice(WORDS) for _ in range(3)), fill=0, font=big)
            y += int(big.size * 1.4)
        _paragraph(draw, rng, (margin, y + dpi, width - margin, y + dpi + 6 * big.size), big, 1.5)
        draw.text((margin, height - 2 * margin), "Sincerely yours", fill=0, font=big)
    elif kind == "table":
        rows, cols = rng.randint(10, 25), rng.randint(3, 6)
        x0, y0, x1 = margin, margin + dpi, width - margin
        row_height = int(font.size * 1.8)
        y1 = min(height - margin, y0 + rows * row_height)
        for r in range(rows + 1):
            y = y0 + r * row_height
            if y > y1:
                break
            draw.line((x0, y, x1, y), fill=0, width=max(1, dpi // 150))
        for c in range(cols + 1):
            x = x0 + c * (x1 - x0) // cols
            draw.line((x, y0, x, y1), fill=0, width=max(1, dpi // 150))
        for r in range(rows):
            for c in range(cols):
                y = y0 + r * row_height + row_height // 5
                if y + font.size > y1:
                    break
                draw.text((x0 + c * (x1 - x0) // cols + font.size // 2, y),
                          rng.choice(WORDS), fill=0, font=font)
        _paragraph(draw, rng, (margin, margin, width - margin, margin + dpi - font.size), font, 1.3)
    elif kind in ("text+photo", "picture+caption"):
        share = 0.35 if kind == "text+photo" else 0.8
        photo_height = int((height - 2 * margin) * share)
        page.paste(_photo(rng, width - 2 * margin, photo_height), (margin, margin))
        caption_top = margin + photo_height + font.size
        if kind == "text+photo":
            _paragraph(draw, rng, (margin, caption_top, width - margin, height - margin), font,
                       spacing)
        else:
            _paragraph(draw, rng, (margin, caption_top, width - margin,
                                   caption_top + 3 * int(font.size * 1.3)), font, 1.3)
    elif kind == "photo":
        page = _photo(rng, width, height)
    elif kind == "blank":
        pass
    else:
        _paragraph(draw, rng, inner, font, spacing)
    return page


def make_page(kind, dpi, degrees, seed):
    rng = random.Random(seed)
    page = _layout(kind, rng, dpi, kind == "landscape")
    fill = "black" if kind == "border" else ("white" if kind != "photo" else "gray")
    # Lines falling to the right: the content turned clockwise on screen.
    page = page.rotate(-degrees, resample=Image.BICUBIC, fillcolor=fill)
    if kind == "border":
        # The scanner lid beyond the page: dark bands along two edges too.
        draw = ImageDraw.Draw(page)
        band = int(dpi * rng.uniform(0.1, 0.4))
        draw.rectangle((0, 0, page.width, band), fill=(20, 20, 20))
        draw.rectangle((0, 0, band, page.height), fill=(20, 20, 20))
    state = np.random.default_rng(seed)
    if kind == "noise":
        pixels = np.asarray(page.convert("L")).astype(np.int16)
        pixels = pixels + state.normal(0, 25, pixels.shape).astype(np.int16)
        specks = state.random(pixels.shape) < 0.002
        pixels[specks] = 0
        return np.clip(pixels, 0, 255).astype(np.uint8), True
    if kind == "blur":
        page = page.filter(ImageFilter.GaussianBlur(dpi / 150))
    if kind == "jpeg":
        buffer = io.BytesIO()
        page.convert("L").save(buffer, "JPEG", quality=rng.choice([20, 35, 50]))
        page = Image.open(io.BytesIO(buffer.getvalue()))
    if kind == "bilevel":
        return np.where(np.asarray(page.convert("L")) > 140, 255, 0).astype(np.uint8), True
    line_like = kind not in ("photo", "blank")
    if kind in ("color", "text+photo", "picture+caption", "photo"):
        if kind == "color":
            tint = np.array([rng.uniform(0.8, 1.0) for _ in range(3)])
            pixels = np.asarray(page).astype(np.float64) * tint
            return pixels.astype(np.uint8), line_like
        return np.asarray(page.convert("RGB")), line_like
    return np.asarray(page.convert("L")), line_like
