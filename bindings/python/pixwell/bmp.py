"""BMP files the way the pixwell tool reads and writes them.

The library's reader takes uncompressed rows in stored order and loads
palette indices; its writer stores a color pixel's bytes red first. This
module checks a file's headers, decodes its rows into gray or color rows
with the palette applied (run-length encoded 8- and 4-bit files, 16-bit
files and bit fields too, as the tool decodes them), and composes the 8-bit
and 1-bit files around the conversions' rows, so a picture keeps its
orientation and its colors.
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
                 "compression", "pels_per_metre", "row_stride", "palette", "pixel_bytes",
                 "masks")

    @property
    def plain(self):
        """Uncompressed: the library's own reader takes the file."""
        return self.compression == 0


def _decodable(compression, bit_count):
    """Run-length encoding at its own depth, bit fields for 16- and 32-bit
    pixels."""
    if compression == 0:
        return True
    if compression == 1:
        return bit_count == 8
    if compression == 2:
        return bit_count == 4
    return compression in (3, 6) and bit_count in (16, 32)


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
    headers.bit_count, headers.compression, stated_bytes = struct.unpack_from("<HII", data, 28)
    headers.pels_per_metre = struct.unpack_from("<ii", data, 38)
    colors_used = struct.unpack_from("<I", data, 46)[0]

    if headers.info_size < INFO_HEADER_SIZE:
        raise UnreadableBmpError(f"{name}: unsupported BMP header ({headers.info_size}-byte "
                                 "info header; 40 or more expected)")
    if not FILE_HEADER_SIZE + INFO_HEADER_SIZE <= headers.pixel_offset <= size:
        raise UnreadableBmpError(f"{name}: damaged BMP file (the pixel data offset lies outside "
                                 "the file's data)")
    if FILE_HEADER_SIZE + headers.info_size > headers.pixel_offset:
        raise UnreadableBmpError(f"{name}: damaged BMP file (the info header runs into the "
                                 "pixel data)")
    if not _decodable(headers.compression, headers.bit_count):
        method = _COMPRESSION_NAMES.get(headers.compression, "unknown method")
        raise CompressedBmpError(f"{name}: compressed BMP file ({method} at "
                                 f"{headers.bit_count} bits) that this package does not decode")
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
    available = size - headers.pixel_offset
    if headers.compression in (1, 2):
        # The runs end where the block ends: the stated length, or the file's.
        if stated_bytes > available:
            raise UnreadableBmpError(f"{name}: truncated BMP file (the pixel block needs "
                                     f"{headers.pixel_offset + stated_bytes} bytes, the file "
                                     f"has {size})")
        headers.pixel_bytes = stated_bytes or available
    else:
        # As the library's reader: the stated block, when there is one, and
        # the rows must both lie inside the file.
        row_bytes = headers.row_stride * headers.height
        needed = headers.pixel_offset + max(row_bytes, stated_bytes)
        if needed > size:
            raise UnreadableBmpError(f"{name}: truncated BMP file (the pixel rows need "
                                     f"{needed} bytes, the file has {size})")
        headers.pixel_bytes = row_bytes
    palette_start = FILE_HEADER_SIZE + headers.info_size
    headers.masks = _read_masks(data, headers, name)
    if headers.compression in (3, 6) and headers.info_size == INFO_HEADER_SIZE:
        palette_start += 16 if headers.compression == 6 else 12
    headers.palette = _read_palette(data, palette_start, headers.pixel_offset,
                                    headers.bit_count, colors_used)
    if headers.bit_count < 8 and len(headers.palette) == 0:
        raise UnreadableBmpError(f"{name}: damaged BMP file (a {headers.bit_count}-bit file "
                                 "without a palette)")
    return headers


def _read_masks(data, headers, name):
    """Red, green and blue bits of a 16- or 32-bit pixel: the file's bit
    fields (inside a longer header, or right after a 40-byte one), or the
    fixed 5-5-5 and 8-8-8 layouts."""
    if headers.compression in (3, 6):
        start = FILE_HEADER_SIZE + INFO_HEADER_SIZE
        if start + 12 > headers.pixel_offset or start + 12 > len(data):
            raise UnreadableBmpError(f"{name}: damaged BMP file (the bit fields are missing)")
        return struct.unpack_from("<III", data, start)
    if headers.bit_count == 16:
        return 0x7C00, 0x03E0, 0x001F
    if headers.bit_count == 32:
        return 0x00FF0000, 0x0000FF00, 0x000000FF
    return 0, 0, 0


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


def _expand_runs(data, headers):
    """RLE8 or RLE4 runs as one palette index per pixel, rows in stored
    order. Runs past a row's end are cut; pixels a run skips (end of line,
    delta, end of data) stay index 0."""
    width, height = headers.width, headers.height
    indices = np.zeros((height, width), np.uint8)
    block = data[headers.pixel_offset:headers.pixel_offset + headers.pixel_bytes]
    four_bits = headers.compression == 2
    length = len(block)
    x = y = at = 0

    def nibbles(values, count):
        # The high nibble first, alternating, for `count` pixels.
        out = np.empty(2 * len(values), np.uint8)
        out[0::2], out[1::2] = values >> 4, values & 15
        return out[:count]

    while at + 1 < length and y < height:
        count, value = block[at], block[at + 1]
        at += 2
        if count > 0:
            take = min(count, width - x) if x < width else 0
            if take > 0:
                if four_bits:
                    pair = np.array([value >> 4, value & 15], np.uint8)
                    indices[y, x:x + take] = np.resize(pair, take)
                else:
                    indices[y, x:x + take] = value
                x += take
        elif value == 0:  # end of line
            x, y = 0, y + 1
        elif value == 1:  # end of the picture
            break
        elif value == 2:  # move right and down
            if at + 1 >= length:
                break
            x, y = x + block[at], y + block[at + 1]
            at += 2
        else:  # `value` pixels stored as they are, padded to 16 bits
            stored = (value + 1) // 2 if four_bits else value
            if at + stored > length:
                break
            raw = np.frombuffer(block, np.uint8, stored, at)
            pixels = nibbles(raw, value) if four_bits else raw
            if y < height and x < width:
                take = min(value, width - x)
                indices[y, x:x + take] = pixels[:take]
            x += value
            at += (stored + 1) // 2 * 2
    return indices


def _field_levels(pixels, mask):
    """A bit field's values widened or narrowed to 8 bits by repeating their
    bits (5 bits abcde give abcdeabc), so that the largest value is 255."""
    if mask == 0:
        return np.zeros(pixels.shape, np.uint8)
    shift = (mask & -mask).bit_length() - 1
    width = (mask >> shift).bit_length()
    value = (pixels & np.uint64(mask)) >> np.uint64(shift)
    repeated = np.zeros(pixels.shape, np.uint64)
    filled = 0
    while filled < 8:
        repeated = (repeated << np.uint64(width)) | value
        filled += width
    return ((repeated >> np.uint64(filled - 8)) & np.uint64(255)).astype(np.uint8)


def _masked_pixels(stored, headers):
    width, height = headers.width, headers.height
    step = headers.bit_count // 8
    raw = stored[:, :width * step].reshape(height, width, step).astype(np.uint64)
    pixels = np.zeros((height, width), np.uint64)
    for byte in range(step):
        pixels |= raw[:, :, byte] << np.uint64(8 * byte)
    red, green, blue = headers.masks
    return np.stack([_field_levels(pixels, blue), _field_levels(pixels, green),
                     _field_levels(pixels, red)], axis=2)


def decode_rows(data, headers):
    """1-, 4- and 8-bit files go through their palette: to gray when every
    entry is gray, to color otherwise; an index past its end is black.
    16-bit pixels and bit fields give color."""
    width, height, bits = headers.width, headers.height, headers.bit_count
    rows = StoredRows()
    rows.top_down = headers.top_down
    palette = headers.palette
    if headers.compression in (1, 2):
        indices = _expand_runs(data, headers)
        rows.same_as_loader = False
        return _through_palette(rows, indices, palette)
    stored = np.frombuffer(data, np.uint8, headers.row_stride * height, headers.pixel_offset)
    stored = stored.reshape(height, headers.row_stride)
    if bits == 16 or (bits == 32 and not headers.plain):
        rows.pixels = _masked_pixels(stored, headers)
        rows.same_as_loader = False
        return rows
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
    return _through_palette(rows, indices, palette)


def _through_palette(rows, indices, palette):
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
