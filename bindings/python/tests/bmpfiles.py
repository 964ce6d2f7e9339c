"""BMP fixtures written independently of the package: every depth the tool
reads, both row orders, palettes gray and colored."""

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
    if kind == "1-bit":
        palette = np.array([[0, 0, 0], [255, 255, 255]], np.uint8)
        return bmp_file(gray & 1, 1, False, palette, pels)
    raise ValueError(kind)


KINDS = ["24-bottom-up", "24-top-down", "32-bottom-up", "8-gray-ramp", "8-gray-inverted",
         "8-color", "4-color", "1-bit"]
