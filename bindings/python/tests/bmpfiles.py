"""BMP fixtures written independently of the package: every depth the tool
reads, both row orders, palettes gray and colored, run-length encoding and
bit fields."""

import struct

import numpy as np


def bmp_file(pixels, bits=24, top_down=False, palette=None, pels=(0, 0), compression=0):
    """pixels: H x W x 3 blue-green-red for 24/32 bits, H x W indices for
    palette files. palette: K x 3 blue-green-red entries."""
    height, width = pixels.shape[:2]
    row_length = (width * bits + 31) // 32 * 4
    rows = np.zeros((height, row_length), np.uint8)
    if bits >= 24:
        step = bits // 8
        wide = np.zeros((height, width, step), np.uint8)
        wide[:, :, :3] = pixels
        if step == 4:
            wide[:, :, 3] = 0xA5  # a fourth byte the loader must ignore
        rows[:, :width * step] = wide.reshape(height, -1)
    elif bits == 8:
        rows[:, :width] = pixels
    else:
        per_byte = 8 // bits
        padded = np.zeros((height, (width + per_byte - 1) // per_byte * per_byte), np.uint8)
        padded[:, :width] = pixels
        groups = padded.reshape(height, -1, per_byte).astype(np.uint16)
        packed = np.zeros(groups.shape[:2], np.uint16)
        for k in range(per_byte):
            packed |= groups[:, :, k] << (8 - bits * (k + 1))
        rows[:, :packed.shape[1]] = packed.astype(np.uint8)
    stored = rows if top_down else rows[::-1]
    table = b""
    if palette is not None:
        entries = np.zeros((len(palette), 4), np.uint8)
        entries[:, :3] = palette
        table = entries.tobytes()
    offset = 54 + len(table)
    body = stored.tobytes()
    header = struct.pack("<2sIHHI", b"BM", offset + len(body), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, bits,
                       compression, len(body), pels[0], pels[1],
                       0 if palette is None else len(palette), 0)
    return header + info + table + body


def _rle_row(row, four_bits, literal):
    """One stored row as runs of equal values, or (`literal`) as stored
    pixels in chunks of up to 255, padded to 16 bits."""
    out = bytearray()
    if literal:
        for start in range(0, len(row), 255):
            chunk = row[start:start + 255]
            if len(chunk) < 3:  # absolute mode needs 3 pixels at least
                for value in chunk:
                    out += bytes([1, (value << 4 | value) if four_bits else value])
                continue
            if four_bits:
                padded = list(chunk) + [0] * (len(chunk) % 2)
                stored = bytes(padded[k] << 4 | padded[k + 1] for k in range(0, len(padded), 2))
            else:
                stored = bytes(chunk)
            out += bytes([0, len(chunk)]) + stored + bytes(len(stored) % 2)
        return out
    start = 0
    while start < len(row):
        end = start
        while end < len(row) and row[end] == row[start] and end - start < 255:
            end += 1
        value = int(row[start])
        out += bytes([end - start, (value << 4 | value) if four_bits else value])
        start = end
    return out


def rle_file(indices, palette, four_bits, pels=(0, 0)):
    """A bottom-up RLE8 or RLE4 file of palette indices (top row first).
    Odd stored rows are stored pixels, even ones runs; the second stored row
    starts with a move right and one row down over pixels that stay index
    0, and the top row stops after its first pixel at an early end of the
    picture (the runs may stop early in the last row only, after a pixel of
    it: a last row left empty is what a lost end of line looks like)."""
    height, width = indices.shape
    stored = indices[::-1]
    body = bytearray()
    y = 0
    while y < height - 1:
        row = [int(v) for v in stored[y]]
        if y == 1:
            body += bytes([0, 2, 3, 1])  # to (3, 2): row 1 is skipped from x 3 on
            y += 1
            row = row[3:]
        body += _rle_row(row, four_bits, literal=y % 2 == 1)
        # A run past the end of the row is cut there.
        body += bytes([4, 0x11 if four_bits else 1]) if y == 0 else b""
        body += bytes([0, 0])
        y += 1
    first = int(stored[height - 1][0])
    body += bytes([1, (first << 4 | first) if four_bits else first, 0, 1])
    entries = np.zeros((len(palette), 4), np.uint8)
    entries[:, :3] = palette
    table = entries.tobytes()
    offset = 54 + len(table)
    header = struct.pack("<2sIHHI", b"BM", offset + len(body), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4 if four_bits else 8,
                       2 if four_bits else 1, len(body), pels[0], pels[1], len(palette), 0)
    return header + info + table + bytes(body)


def bit_field_file(pixels, bits, masks, pels=(0, 0), top_down=False):
    """A 16- or 32-bit file of packed pixel values (H x W, top row first);
    masks (red, green, blue) after a 40-byte header, or None for the fixed
    5-5-5 layout of an uncompressed 16-bit file."""
    height, width = pixels.shape
    step = bits // 8
    row_length = (width * step + 3) // 4 * 4
    rows = np.zeros((height, row_length), np.uint8)
    little = pixels.astype("<u4").view(np.uint8).reshape(height, width, 4)[:, :, :step]
    rows[:, :width * step] = little.reshape(height, -1)
    body = (rows if top_down else rows[::-1]).tobytes()
    fields = b"" if masks is None else struct.pack("<III", *masks)
    offset = 54 + len(fields)
    header = struct.pack("<2sIHHI", b"BM", offset + len(body), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, bits,
                       0 if masks is None else 3, len(body), pels[0], pels[1], 0, 0)
    return header + info + fields + body


def scan(height, width, seed):
    """A noisy page with a black margin, blue-green-red."""
    rng = np.random.default_rng(seed)
    picture = np.zeros((height, width, 3), np.uint8)
    y = np.arange(height)[:, None]
    x = np.arange(width)[None, :]
    inner = rng.integers(0, 256, (height, width, 3)).astype(np.uint8)
    inner[:, :, 1] = ((x * 7 + y * 3) % 256).astype(np.uint8)
    top, left = 3 + seed % 5, 2 + seed % 7
    picture[top:height - 4, left:width - 3] = inner[top:height - 4, left:width - 3]
    return picture


def fixture(kind, height, width, seed, pels=(0, 0)):
    """The file of one kind; see KINDS."""
    color = scan(height, width, seed)
    if kind == "24-bottom-up":
        return bmp_file(color, 24, False, pels=pels)
    if kind == "24-top-down":
        return bmp_file(color, 24, True, pels=pels)
    if kind == "32-bottom-up":
        return bmp_file(color, 32, False, pels=pels)
    gray = color[:, :, 1]
    if kind == "8-gray-ramp":
        ramp = np.repeat(np.arange(256, dtype=np.uint8)[:, None], 3, 1)
        return bmp_file(gray, 8, False, ramp, pels)
    if kind == "8-gray-inverted":
        ramp = np.repeat((255 - np.arange(256)).astype(np.uint8)[:, None], 3, 1)
        return bmp_file(gray, 8, True, ramp, pels)
    if kind == "8-color":
        rng = np.random.default_rng(seed + 100)
        palette = rng.integers(0, 256, (256, 3)).astype(np.uint8)
        return bmp_file(gray, 8, False, palette, pels)
    if kind == "4-color":
        palette = np.array([[0, 0, 0], [255, 0, 0], [0, 255, 0], [0, 0, 255]] * 3,
                           np.uint8)  # 12 entries: indices 12..15 show black
        return bmp_file(gray % 16, 4, False, palette, pels)
    if kind == "8-rle":
        rng = np.random.default_rng(seed + 200)
        palette = rng.integers(0, 256, (200, 3)).astype(np.uint8)  # 200..255 show black
        return rle_file(gray // 8 * 8 % 211, palette, False, pels)
    if kind == "4-rle-gray":
        palette = np.repeat((np.arange(16) * 17).astype(np.uint8)[:, None], 3, 1)
        return rle_file(gray // 16, palette, True, pels)
    if kind == "16-bit":
        packed = (color[:, :, 2] >> 3).astype(np.uint32) << 10 \
            | (color[:, :, 1] >> 3).astype(np.uint32) << 5 | color[:, :, 0] >> 3
        return bit_field_file(packed, 16, None, pels)
    if kind == "16-bit-565":
        packed = (color[:, :, 2] >> 3).astype(np.uint32) << 11 \
            | (color[:, :, 1] >> 2).astype(np.uint32) << 5 | color[:, :, 0] >> 3
        return bit_field_file(packed, 16, (0xF800, 0x07E0, 0x001F), pels, top_down=True)
    if kind == "32-bit-10-10-10":
        wide = color.astype(np.uint32) * 4 + 1
        packed = wide[:, :, 2] << 20 | wide[:, :, 1] << 10 | wide[:, :, 0] | 0xC0000000
        return bit_field_file(packed, 32, (0x3FF00000, 0x000FFC00, 0x000003FF), pels)
    if kind == "1-bit":
        palette = np.array([[0, 0, 0], [255, 255, 255]], np.uint8)
        return bmp_file(gray & 1, 1, False, palette, pels)
    raise ValueError(kind)


KINDS = ["24-bottom-up", "24-top-down", "32-bottom-up", "8-gray-ramp", "8-gray-inverted",
         "8-color", "4-color", "1-bit", "8-rle", "4-rle-gray", "16-bit", "16-bit-565",
         "32-bit-10-10-10"]
