"""BMP files the way the pixwell tool reads and writes them.

The library's reader takes rows in stored order and loads palette indices;
its writer stores a color pixel's bytes red first. This module checks a
file's headers, decodes its rows into top-row-first gray or color rows with
the palette applied, and composes the 8-bit and 1-bit files around the
conversions' rows, so a picture keeps its orientation and its colors.
"""

import struct

import numpy as np

from .errors import CompressedBmpError, UnreadableBmpError

FILE_HEADER_SIZE = 14
INFO_HEADER_SIZE = 40
# As the tool: larger pictures are refused before anything is decoded.
MAX_PIXELS = 1 << 28

_COMPRESSION_NAMES = {1: "RLE8", 2: "RLE4", 3: "bit fields", 4: "JPEG", 5: "PNG",
                      6: "alpha bit fields"}


def padded_row_length(length):
    return (length + 3) // 4 * 4


class BmpHeaders:
    """What a BMP file's headers say, checked against the file's length."""

    __slots__ = ("pixel_offset", "info_size", "width", "height", "top_down", "bit_count",
                 "compression", "pels_per_metre", "row_stride", "palette")


def read_headers(data, name="<bytes>"):
    """Refuses, naming the file and the reason, what cannot be read."""
    size = len(data)
    if size < 2 or data[0:2] != b"BM":
        raise UnreadableBmpError(f'{name}: not a BMP file (it does not start with "BM")')
    if size < FILE_HEADER_SIZE + INFO_HEADER_SIZE:
        raise UnreadableBmpError(f"{name}: truncated BMP file (the headers are incomplete)")
    if size > 0x7FFFFFFF:
        raise UnreadableBmpError(f"{name}: too large (2 GiB or more)")
    headers = BmpHeaders()
    headers.pixel_offset, headers.info_size, width, height = struct.unpack_from("<IIii", data, 10)
    headers.bit_count, headers.compression = struct.unpack_from("<HI", data, 28)
    headers.pels_per_metre = struct.unpack_from("<ii", data, 38)
    colors_used = struct.unpack_from("<I", data, 46)[0]

    if headers.info_size < INFO_HEADER_SIZE:
        raise UnreadableBmpError(f"{name}: unsupported BMP header ({headers.info_size}-byte "
                                 "info header; 40 or more expected)")
    if not FILE_HEADER_SIZE + INFO_HEADER_SIZE <= headers.pixel_offset <= size:
        raise UnreadableBmpError(f"{name}: damaged BMP file (the pixel data offset lies outside "
                                 "the file's data)")
    if headers.compression != 0:
        method = _COMPRESSION_NAMES.get(headers.compression, "unknown method")
        raise CompressedBmpError(f"{name}: compressed BMP file ({method}); only uncompressed "
                                 "files are supported")
    if width <= 0 or height == 0 or height == -(1 << 31):
        raise UnreadableBmpError(f"{name}: damaged BMP file (size {width} x {height})")
    if headers.bit_count not in (1, 4, 8, 16, 24, 32):
        raise UnreadableBmpError(f"{name}: unsupported bit depth ({headers.bit_count} bits "
                                 "per pixel)")
    headers.width = width
    headers.height = -height if height < 0 else height
    headers.top_down = height < 0
    if headers.width * headers.height > MAX_PIXELS:
        raise UnreadableBmpError(f"{name}: picture too large ({headers.width} x "
                                 f"{headers.height} pixels)")
    headers.row_stride = padded_row_length((headers.width * headers.bit_count + 7) // 8)
    needed = headers.pixel_offset + headers.row_stride * headers.height
    if needed > size:
        raise UnreadableBmpError(f"{name}: truncated BMP file (the pixel rows need {needed} "
                                 f"bytes, the file has {size})")
    headers.palette = _read_palette(data, FILE_HEADER_SIZE + headers.info_size,
                                    headers.pixel_offset, headers.bit_count, colors_used)
    if headers.bit_count < 8 and len(headers.palette) == 0:
        raise UnreadableBmpError(f"{name}: damaged BMP file (a {headers.bit_count}-bit file "
                                 "without a palette)")
    if headers.bit_count == 16:
        raise UnreadableBmpError(f"{name}: 16-bit BMP files are not supported (use 8, 24 or "
                                 "32 bits per pixel)")
    return headers


def _read_palette(data, start, pixel_offset, bit_count, colors_used):
    """Entries as rows of blue, green, red; short palettes are common."""
    if bit_count > 8 or start >= pixel_offset:
        return np.zeros((0, 3), np.uint8)
    most = 1 << bit_count
    entries = most if colors_used == 0 or colors_used > most else colors_used
    entries = min(entries, (pixel_offset - start) // 4)
    table = np.frombuffer(data, np.uint8, entries * 4, start).reshape(entries, 4)
    return table[:, :3].copy()


def _is_gray(palette):
    return bool(np.all((palette[:, 0] == palette[:, 1]) & (palette[:, 1] == palette[:, 2])))


def _is_identity_ramp(palette):
    return _is_gray(palette) and bool(np.all(palette[:, 2] == np.arange(len(palette))))


class StoredRows:
    """Rows in the file's stored order: (height, width) gray or
    (height, width, 3) blue-green-red, uint8."""

    __slots__ = ("pixels", "top_down", "same_as_loader")

    @property
    def channels(self):
        return 1 if self.pixels.ndim == 2 else 3


def decode_rows(data, headers):
    """1-, 4- and 8-bit files go through their palette: to gray when every
    entry is gray, to color otherwise; an index past its end is black."""
    width, height, bits = headers.width, headers.height, headers.bit_count
    stored = np.frombuffer(data, np.uint8, headers.row_stride * height, headers.pixel_offset)
    stored = stored.reshape(height, headers.row_stride)
    rows = StoredRows()
    rows.top_down = headers.top_down
    palette = headers.palette
    if bits >= 24:
        step = bits // 8
        rows.pixels = stored[:, :width * step].reshape(height, width, step)[:, :, :3].copy()
        rows.same_as_loader = True
        return rows
    identity = bits == 8 and _is_identity_ramp(palette)
    rows.same_as_loader = identity
    if bits == 8:
        indices = stored[:, :width]
    else:
        per_byte = 8 // bits
        shifts = np.array([8 - bits * (1 + k) for k in range(per_byte)], np.uint8)
        spread = (stored[:, :, None] >> shifts) & ((1 << bits) - 1)
        indices = spread.reshape(height, -1)[:, :width]
    if identity:
        rows.pixels = indices.copy()
        return rows
    table = np.zeros((256, 3), np.uint8)
    table[:len(palette)] = palette
    if _is_gray(palette):
        rows.pixels = table[indices, 2]
    else:
        rows.pixels = table[indices]
    return rows


def exchange_red_and_blue(data):
    """The library writes a color file's bytes plane 0 (red) first; BMP
    files store blue first."""
    data = bytearray(data)
    if len(data) < FILE_HEADER_SIZE + INFO_HEADER_SIZE:
        return data
    if struct.unpack_from("<H", data, 28)[0] != 24:
        return data
    offset, _, width, height = struct.unpack_from("<IIii", data, 10)
    height = abs(height)
    row_length = padded_row_length(width * 3)
    if offset + row_length * height > len(data):
        return data
    pixels = np.frombuffer(data, np.uint8, row_length * height, offset).reshape(height, row_length)
    color = pixels[:, :width * 3].reshape(height, width, 3)
    color[:, :, [0, 2]] = color[:, :, [2, 0]]
    return data


def set_pels_per_metre(data, pels_per_metre):
    """Stores the horizontal and vertical resolution fields as given."""
    data = bytearray(data)
    struct.pack_into("<ii", data, 38, *pels_per_metre)
    return data


def compose_indexed(rows, top_down, bit_count, width, pels_per_metre):
    """An 8-bit file with the gray-ramp palette, or a 1-bit file with the
    palette black, white, around rows that are already packed (padding
    excluded). `top_down` picks the sign of the stored height, so rows keep
    the order they were given in."""
    height = rows.shape[0]
    entries = 256 if bit_count == 8 else 2
    data_bytes = (width * bit_count + 7) // 8
    row_length = padded_row_length(data_bytes)
    pixel_offset = FILE_HEADER_SIZE + INFO_HEADER_SIZE + 4 * entries
    image_size = row_length * height
    out = bytearray(pixel_offset + image_size)
    struct.pack_into("<2sIII", out, 0, b"BM", len(out), 0, pixel_offset)
    struct.pack_into("<IiiHHIIiiII", out, 14, INFO_HEADER_SIZE, width,
                     -height if top_down else height, 1, bit_count, 0, image_size,
                     pels_per_metre[0], pels_per_metre[1], entries, entries)
    levels = np.arange(entries, dtype=np.uint32) * (1 if bit_count == 8 else 255)
    palette = np.frombuffer(out, np.uint8, 4 * entries, 54).reshape(entries, 4)
    palette[:, :3] = levels[:, None].astype(np.uint8)
    body = np.frombuffer(out, np.uint8, image_size, pixel_offset).reshape(height, row_length)
    body[:, :data_bytes] = rows[:, :data_bytes]
    return bytes(out)
