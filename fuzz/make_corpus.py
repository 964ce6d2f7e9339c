#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

bmp_load gets BMP files of every bit depth the reader handles, both row
orders, padded and unpadded rows, longer info blocks, and a few broken files.
api_sequence and convert get inputs in the encoding of fuzz/fuzz_input.h that
reach each call with ordinary and with hostile arguments.

Run it from anywhere; it rewrites the seeds and keeps the regression inputs
(regression_*: inputs that once found a fault).
"""
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def bmp(width, height, bits, compression=0, header_size=40, palette_entries=None,
        size_image=0, ppm=(3780, 3780), extra_offset=0, cut=0, seed=1, magic=b"BM",
        off_bits=None, pixel_bytes=None):
    rng = random.Random(seed)
    row = ((bits * abs(width) + 31) // 32) * 4
    if pixel_bytes is None:
        pixel_bytes = row * abs(height)
    pixels = bytes(rng.randrange(256) for _ in range(pixel_bytes))
    if palette_entries is None:
        palette_entries = (1 << bits) if bits <= 8 else 0
    palette = b"".join(bytes((i % 256, i % 256, i % 256, 0)) for i in range(palette_entries))
    info = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, bits, compression,
                       size_image, ppm[0], ppm[1], palette_entries, 0)
    info = info[:header_size] + bytes(max(0, header_size - len(info)))
    if off_bits is None:
        off_bits = 14 + len(info) + len(palette) + extra_offset
    body = info + palette + bytes(extra_offset) + pixels
    header = magic + struct.pack("<IHHI", 14 + len(body), 0, 0, off_bits)
    data = header + body
    return data[:len(data) - cut] if cut else data


def bmp_corpus():
    files = {}
    for bits in (1, 4, 8, 16, 24, 32):
        files[f"valid_{bits}bpp_bottom_up"] = bmp(7, 5, bits, seed=bits)
        files[f"valid_{bits}bpp_top_down"] = bmp(6, -3, bits, seed=bits + 100)
    files["valid_24bpp_size_image_given"] = bmp(3, 2, 24, size_image=16)
    files["valid_8bpp_short_palette"] = bmp(9, 4, 8, palette_entries=16)
    files["valid_24bpp_v5_header"] = bmp(5, 5, 24, header_size=124)
    files["valid_24bpp_gap_before_pixels"] = bmp(4, 4, 24, extra_offset=10)
    files["valid_24bpp_negative_resolution"] = bmp(4, 2, 24, ppm=(-3780, 2835))
    files["valid_8bpp_one_pixel"] = bmp(1, 1, 8)
    files["valid_24bpp_zero_width"] = bmp(0, 3, 24)
    files["odd_negative_width"] = bmp(-5, 3, 24)
    files["odd_12bpp"] = bmp(6, 3, 12)
    files["odd_64bpp"] = bmp(2, 2, 64)
    files["broken_truncated_pixels"] = bmp(8, 8, 24, cut=7)
    files["broken_compressed_rle8"] = bmp(8, 4, 8, compression=1)
    files["broken_bitfields"] = bmp(8, 4, 16, compression=3)
    files["broken_offset_past_end"] = bmp(4, 4, 24, off_bits=5000)
    files["broken_offset_below_header"] = bmp(4, 4, 24, off_bits=10)
    files["broken_short_info_block"] = bmp(4, 4, 24, header_size=12)
    files["broken_magic"] = bmp(4, 4, 24, magic=b"MB")
    files["broken_size_image_too_small"] = bmp(16, 16, 24, size_image=20)
    files["broken_size_image_huge"] = bmp(4, 4, 24, size_image=0xFFFFFFF0)
    files["broken_height_most_negative"] = bmp(4, -2**31, 8, pixel_bytes=64)
    files["broken_width_huge"] = bmp(0x7FFFFFFF, 1, 24, pixel_bytes=64)
    files["broken_rows_overflow_32_bits"] = bmp(0x40000000, 4, 32, size_image=8, pixel_bytes=8)
    files["broken_fourteen_bytes"] = bmp(4, 4, 24)[:14]
    return files


def rle_bmp(width, height, bits, runs, palette_entries=None, size_image=None):
    """A run-length encoded file (RLE8 for 8 bits, RLE4 for 4) around `runs`."""
    entries = palette_entries if palette_entries is not None else 1 << bits
    palette = b"".join(bytes((i * 13 % 256, i * 29 % 256, i * 7 % 256, 0)) for i in range(entries))
    stated = len(runs) if size_image is None else size_image
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 1 if bits == 8 else 2, stated,
                       11811, 11811, entries, 0)
    offset = 14 + len(info) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(runs), 0, 0, offset) + info + palette + runs


def bitfield_bmp(width, height, bits, masks, compression=3, header_size=40, seed=4):
    rng = random.Random(seed)
    row = ((bits * width + 31) // 32) * 4
    pixels = bytes(rng.randrange(256) for _ in range(row * abs(height)))
    info = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, bits, compression, 0,
                       3780, 3780, 0, 0)
    mask_bytes = struct.pack("<" + "I" * len(masks), *masks)
    if header_size > 40:
        info = (info + mask_bytes + bytes(header_size))[:header_size]
        mask_bytes = b""
    offset = 14 + len(info) + len(mask_bytes)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + mask_bytes + \
        pixels


def tool_bmp_corpus():
    """The library's seeds, plus what only the tool decodes: runs of both
    kinds with every escape, bit fields in short and long headers."""
    files = {name: data for name, data in bmp_corpus().items()}
    every_escape8 = bytes([3, 1, 0, 3, 2, 3, 4, 0, 0, 0, 0, 2, 2, 1, 2, 4, 0, 0, 2, 3, 0, 1])
    every_escape4 = bytes([3, 0x12, 0, 3, 0x23, 0x40, 0, 0, 0, 2, 1, 1, 5, 0x44, 0, 0, 0, 1])
    files["rle8_every_escape"] = rle_bmp(6, 4, 8, every_escape8)
    files["rle4_every_escape"] = rle_bmp(7, 4, 4, every_escape4)
    files["rle8_top_down"] = rle_bmp(5, -3, 8, bytes([5, 7, 0, 0, 5, 9, 0, 0, 5, 11, 0, 1]))
    files["rle8_runs_past_the_row"] = rle_bmp(4, 2, 8, bytes([255, 3, 0, 9, 1, 2, 3, 4, 5, 6,
                                                               7, 8, 9, 0]))
    files["rle8_delta_past_the_end"] = rle_bmp(4, 4, 8, bytes([0, 2, 200, 200, 2, 5]))
    files["rle8_literal_past_the_block"] = rle_bmp(8, 2, 8, bytes([0, 40, 1, 2]))
    files["rle8_no_end"] = rle_bmp(8, 8, 8, bytes([4, 4]))
    files["rle8_short_palette"] = rle_bmp(6, 2, 8, bytes([6, 200, 0, 0, 6, 3, 0, 1]),
                                          palette_entries=4)
    files["rle8_stated_block_too_long"] = rle_bmp(4, 2, 8, bytes([4, 1, 0, 1]), size_image=999)
    files["rle8_huge_picture"] = rle_bmp(30000, 30000, 8, bytes([0, 1]))
    files["rle4_on_8_bits"] = rle_bmp(4, 2, 8, bytes([4, 0x12, 0, 1]))[:30] + \
        struct.pack("<I", 2) + rle_bmp(4, 2, 8, bytes([4, 0x12, 0, 1]))[34:]
    files["bitfields_565"] = bitfield_bmp(7, 3, 16, (0xF800, 0x07E0, 0x001F))
    files["bitfields_444_alpha"] = bitfield_bmp(5, -4, 16, (0x0F00, 0x00F0, 0x000F, 0xF000),
                                                compression=6)
    files["bitfields_32_v4_header"] = bitfield_bmp(3, 3, 32, (0xFF0000, 0xFF00, 0xFF, 0xFF000000),
                                                   header_size=108)
    files["bitfields_odd_masks"] = bitfield_bmp(4, 2, 32, (0x80000001, 0x3FF, 0))
    files["bitfields_missing_masks"] = bitfield_bmp(4, 2, 16, (0xF800,))[:60]
    files["info_header_size_wraps"] = bmp(4, 2, 8)[:14] + struct.pack("<I", 0xFFFFFFF8) + \
        bmp(4, 2, 8)[18:]
    files["size_image_overstated"] = bmp(4, 4, 24, size_image=4096)
    return files


# ---- the encoding of fuzz_input.h --------------------------------------------

SPECIAL = {"nan": 0, "inf": 1, "-inf": 2, "0": 3, "-0": 4, "max": 5, "-max": 6,
           "denorm": 7, "-min": 8, "2^31": 9, "-2^31": 10, "1e30": 11, "-1e30": 12,
           "1e-30": 13}


def real(value):
    if isinstance(value, str):
        return bytes((SPECIAL[value],))
    fixed = int(round(value * 64))
    if -32768 <= fixed <= 32767:
        return bytes((48,)) + struct.pack("<h", fixed)
    return bytes((128,)) + struct.pack("<h", int(round(value)))


def u8(value):
    return bytes((value & 0xFF,))


def u32(value):
    return struct.pack("<I", value & 0xFFFFFFFF)


# api_sequence call numbers (fuzz/api_sequence.cpp)
LIFECYCLE, SET_BITMAP, GET_BITMAP, INFO, TRANSFER, INJECT = 0, 1, 2, 3, 4, 5
SET_IMAGE, GET_IMAGE, RESAMPLE, MARGIN, SHARPEN5, SHARPEN9 = 6, 7, 8, 9, 10, 11
SHARPNESS, CONVERT, DPI, ROUND_TRIP = 12, 13, 14, 15


def set_bitmap(obj, width, height, bytes_per_pixel, padding=0, bottom_up=False, seed=5,
               mode=0):
    # shape: bit 0 and 1 add one to width and height, bits 2-3 the depth - 1,
    # bits 4-6 the row padding; 0xF0 and above pick a refused shape.
    shape = (((bytes_per_pixel - 1) & 3) << 2) | ((padding & 7) << 4)
    return (u8(SET_BITMAP) + u8(obj) + u8(shape) + u8(width) + u8(height) +
            u8(1 if bottom_up else 0) + u32(seed) + u8(mode))


def refused_bitmap(obj, which):
    return u8(SET_BITMAP) + u8(obj) + u8(0xF0 + which) + u32(12)


def set_image(obj, kind, width, height, flags=0, seed=9):
    return u8(SET_IMAGE) + u8(obj) + u8(kind) + u8(width) + u8(height) + u8(flags) + u32(seed)


def resample(obj, cx, cy, ww, wh, angle, scale, method):
    return (u8(RESAMPLE) + u8(obj) + real(cx) + real(cy) + real(ww) + real(wh) + real(angle) +
            real(scale) + u8(method))


def sharpness(obj, cx, cy, ww, wh, angle, null=False):
    return (u8(SHARPNESS) + u8(obj) + real(cx) + real(cy) + real(ww) + real(wh) + real(angle) +
            u8(1 if null else 0))


def sequence(*calls):
    return u8(len(calls)) + b"".join(calls)


def api_sequence_corpus():
    seqs = {}
    seqs["load_and_read_depths"] = sequence(
        set_bitmap(0, 17, 9, 3, padding=2), u8(GET_BITMAP) + u8(0) + u8(0) + u8(3),
        set_bitmap(1, 30, 4, 1, bottom_up=True), u8(GET_BITMAP) + u8(1) + u8(2) + u8(5),
        set_bitmap(0, 5, 31, 2), set_bitmap(1, 8, 8, 4, padding=1),
        u8(INFO) + u8(0) + u8(3), u8(DPI) + u8(1), u8(TRANSFER) + u8(1))
    seqs["refused_loads"] = sequence(
        set_bitmap(0, 10, 10, 3), refused_bitmap(0, 0), set_bitmap(0, 10, 10, 3),
        refused_bitmap(0, 3), refused_bitmap(1, 4), refused_bitmap(1, 7),
        u8(GET_BITMAP) + u8(0) + u8(1) + u32(0x80000000) + u32(7))
    seqs["lifecycle_under_failures"] = sequence(
        set_bitmap(0, 40, 40, 3), u8(INJECT) + u8(2), set_bitmap(0, 41, 40, 3),
        u8(INJECT) + u8(1), u8(LIFECYCLE) + u8(0), set_bitmap(0, 12, 3, 1),
        u8(TRANSFER) + u8(0))
    seqs["bmp_files"] = sequence(
        set_image(0, 0, 20, 10), set_image(1, 1, 7, 3, flags=1),
        u8(GET_IMAGE) + u8(0) + u8(1) + u8(0),
        u8(ROUND_TRIP) + u8(0), set_image(0, 3, 9, 9, flags=0x12),
        u8(GET_IMAGE) + u8(1) + u8(2) + u8(9))
    seqs["resample_ordinary"] = sequence(
        set_bitmap(0, 100, 80, 3), resample(0, 50, 40, 1000, 1000, 0, 1, 0),
        resample(0, 30, 20, 40, 20, 0.3, 1.5, 1), resample(0, 10, 10, 64, 64, -1.2, 0.75, 2),
        resample(0, 20, 20, 30, 30, 3.1, 1.25, 3), u8(GET_BITMAP) + u8(0) + u8(0) + u8(0))
    seqs["resample_hostile"] = sequence(
        set_bitmap(1, 64, 48, 1), resample(1, "nan", 3, 10, 10, 0.1, 2, 1),
        resample(1, 10, 10, "inf", "-inf", 0.5, 1, 3), resample(1, 10, 10, 50, 50, "nan", 1, 0),
        resample(1, 10, 10, 50, 50, 0, "1e30", 1), resample(1, 10, 10, 50, 50, 0, -2, 2),
        resample(1, "-2^31", "2^31", 9, 9, 0, 1, 0xFF), resample(1, 3, 3, 9, 9, 0.4, "denorm", 5),
        resample(1, 3, 3, -9, 9, 0, 1, 0x80))
    for depth in (1, 2, 3):
        seqs[f"resample_{depth}_channels_every_method"] = sequence(*[
            call for method in (0, 1, 2, 3) for call in (
                set_bitmap(method % 2, 40, 30, depth, seed=method + 1),
                resample(method % 2, 20, 15, 30, 24, 0.3, 1.2, method))])
    seqs["margin_and_filters"] = sequence(
        set_bitmap(0, 60, 50, 3, mode=2), u8(MARGIN) + u8(0), u8(SHARPEN5) + u8(0) + real(1.0),
        u8(SHARPEN9) + u8(0) + real(0.5), u8(SHARPEN5) + u8(0) + real("nan"),
        u8(SHARPEN9) + u8(0) + real("1e30"), u8(SHARPEN9) + u8(1) + real(0.25),
        u8(MARGIN) + u8(1), set_bitmap(1, 3, 3, 1, mode=1), u8(MARGIN) + u8(1))
    seqs["sharpness_windows"] = sequence(
        set_bitmap(0, 120, 90, 3), sharpness(0, 60, 45, 64, 32, 0),
        sharpness(0, 60, 45, 64, 32, 0.7), sharpness(0, "nan", 45, "inf", 32, 0),
        sharpness(0, 60, 45, "max", "max", "inf", null=True), sharpness(1, 5, 5, 40, 40, 0))
    seqs["conversions"] = sequence(
        u8(CONVERT) + u8(0) + u8(33) + u8(7) + u8(3) + u8(3) + u32(77),
        u8(CONVERT) + u8(1) + u8(10) + u8(5) + u8(0) + u8(1) + u32(78),
        u8(CONVERT) + u8(2) + u8(64) + u8(2) + u8(9) + u8(3) + u32(79))
    seqs["failures_everywhere"] = sequence(
        set_bitmap(0, 30, 30, 3), u8(INJECT) + u8(1), resample(0, 15, 15, 20, 20, 0.5, 1.5, 1),
        u8(INJECT) + u8(2), u8(SHARPEN5) + u8(0) + real(1), u8(INJECT) + u8(1),
        u8(SHARPEN9) + u8(0) + real(1), u8(INJECT) + u8(1), u8(MARGIN) + u8(0),
        u8(INJECT) + u8(1), set_image(1, 2, 9, 9), u8(INJECT) + u8(1),
        u8(GET_IMAGE) + u8(0) + u8(1) + u8(0),
        u8(INJECT) + u8(1), sharpness(0, 15, 15, 40, 40, 0))
    return seqs


# convert (fuzz/convert.cpp): function, shape byte, width (u16), height, stride
# mode and amount, bytesPerPixel, failure countdown, content seed and mode.
def convert(function, width, height, stride_mode, stride_amount, bytes_per_pixel=3,
            countdown=0, seed=3, mode=0, shape=0):
    return (u8(function) + u8(shape) + struct.pack("<H", width) + u8(height) +
            u8(stride_mode) + struct.pack("<H", stride_amount) + u8(bytes_per_pixel) +
            u8(countdown) + u32(seed) + u8(mode))


def convert_corpus():
    seeds = {}
    for function, name in enumerate(("24_to_8", "8_to_1", "24_to_1")):
        seeds[f"{name}_tight"] = convert(function, 33, 7, 0, 0)
        seeds[f"{name}_padded"] = convert(function, 10, 5, 1, 6, mode=3)
        seeds[f"{name}_overlapping_rows"] = convert(function, 40, 6, 2, 17)
        seeds[f"{name}_wide_stride"] = convert(function, 5, 3, 3, 1500)
        seeds[f"{name}_one_pixel"] = convert(function, 1, 1, 0, 0, mode=1)
        seeds[f"{name}_memory_fails"] = convert(function, 64, 9, 0, 0, countdown=1)
        seeds[f"{name}_hostile"] = convert(function, 8, 8, 0, 0, shape=0xF3)
    return seeds


def tool_files_corpus():
    """Small PNG, TIFF and JPEG files as Pillow, ImageMagick and libtiff's
    tools write them (gray, color, palette, alpha, 16-bit, tiles, planes,
    pages, EXIF orientation, a profile), plus a few damaged ones."""
    import io
    import subprocess
    import tempfile
    from PIL import Image
    files = {}
    rng = random.Random(7)
    base = Image.new("RGB", (9, 7))
    base.putdata([(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(63)])

    def pillow(name, image, **options):
        out = io.BytesIO()
        image.save(out, **options)
        files[name] = out.getvalue()

    exif = Image.Exif()
    exif[0x0112] = 6
    pillow("pillow_rgb.png", base, format="PNG")
    pillow("pillow_gray16.png", base.convert("L").convert("I"), format="PNG")
    pillow("pillow_palette.png", base.convert("P"), format="PNG")
    pillow("pillow_rgba_interlaced.png", base.convert("RGBA"), format="PNG", interlace=1)
    pillow("pillow_exif6.png", base, format="PNG", exif=exif.tobytes())
    pillow("pillow_rgb.jpg", base, format="JPEG", quality=80)
    pillow("pillow_gray_progressive.jpg", base.convert("L"), format="JPEG", progressive=True)
    pillow("pillow_exif6.jpg", base, format="JPEG", exif=exif.tobytes())
    pillow("pillow_cmyk.jpg", base.convert("CMYK"), format="JPEG")
    pillow("pillow_lzw.tif", base, format="TIFF", compression="tiff_lzw")
    pillow("pillow_rgba.tif", base.convert("RGBA"), format="TIFF")
    pillow("pillow_1bit_g4.tif", base.convert("1"), format="TIFF", compression="group4")
    pillow("pillow_pages.tif", base, format="TIFF", save_all=True,
           append_images=[base.convert("L")], compression="tiff_adobe_deflate")
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "source.png")
        base.save(source)
        plain = os.path.join(folder, "plain.tif")
        base.save(plain)
        magick = {
            "magick_tiled.tif": ["-define", "tiff:tile-geometry=16x16", "-compress", "none"],
            "magick_2bit.tif": ["-depth", "2", "-compress", "none"],
            "magick_planes.tif": ["-interlace", "plane", "-compress", "lzw"],
            "magick_lab.tif": ["-colorspace", "Lab", "-compress", "none"],
            "magick_cmyk.tif": ["-colorspace", "cmyk", "-compress", "rle"],
            "magick_jpeg.tif": ["-compress", "jpeg"],
            "magick_16bit.tif": ["-depth", "16", "-compress", "zip"],
        }
        for name, options in magick.items():
            target = os.path.join(folder, name)
            subprocess.run(["/usr/bin/convert", source, *options, target], check=True)
            with open(target, "rb") as stream:
                files[name] = stream.read()
        tiffcp = {"tiffcp_tiled_lzw.tif": ["-t", "-w", "16", "-l", "16", "-c", "lzw"],
                  "tiffcp_separate.tif": ["-p", "separate", "-c", "none"]}
        for name, options in tiffcp.items():
            target = os.path.join(folder, name)
            subprocess.run(["tiffcp", *options, plain, target],
                           check=True)
            with open(target, "rb") as stream:
                files[name] = stream.read()
    files["broken_cut.jpg"] = files["pillow_rgb.jpg"][:len(files["pillow_rgb.jpg"]) // 2]
    files["broken_cut.png"] = files["pillow_rgb.png"][:len(files["pillow_rgb.png"]) // 2]
    files["broken_cut.tif"] = files["pillow_lzw.tif"][:len(files["pillow_lzw.tif"]) // 2]
    return files


# extensions (fuzz/extensions.cpp) call numbers
EX_LOAD, EX_SKEW, EX_BOX, EX_MARGIN, EX_BIN8, EX_BIN24, EX_FILL, EX_INJECT = range(8)


def ex_load(width, height, bytes_per_pixel, padding=0, bottom_up=False, seed=5, mode=0):
    shape = ((bytes_per_pixel - 1) << 2) | (padding << 4) | (0x40 if bottom_up else 0)
    return u8(EX_LOAD) + u8(shape) + u8(width) + u8(height) + u32(seed) + u8(mode)


def ex_page(width, height, bytes_per_pixel, borders=(4, 3, 5, 2), paper=90, border=20,
            spacing=6, slope=3):
    # paper and border are offsets: the target adds 160 to the paper value.
    shape = 0x80 | ((bytes_per_pixel - 1) << 2)
    return (u8(EX_LOAD) + u8(shape) + u8(width) + u8(height) + bytes(borders) + u8(paper) +
            u8(border) + u8(spacing - 3) + u8(slope))


def ex_threshold(value):
    # a selector of 64..159 takes the next byte, one of 32..63 the next 32 bits
    if 0 <= value <= 255:
        return u8(100) + u8(value)
    return u8(32) + u32(value)


def ex_method(method):
    # 0..2 directly; 240..245 pick 0, 1, 2, -1, 3, INT32_MIN
    return u8(method) if 0 <= method <= 2 else u8(240 + (0, 1, 2, -1, 3, -2**31).index(method))


def ex_skew(max_angle, nulls=0):
    if max_angle is None:  # the default step: (byte + 1) / 326
        return u8(EX_SKEW) + u8(0) + u8(40) + u8(nulls)
    return u8(EX_SKEW) + u8(1) + real(max_angle) + u8(nulls)


def ex_binarize(color, width, height, method, threshold, window, strength, stride_mode=0,
                stride_amount=0, page=False, seed=7):
    shape = (stride_mode << 2) | (0x10 if page else 0)
    strength_byte = u8(int(round(strength * 100))) if isinstance(strength, float) and \
        0 <= strength <= 1 else u8(200) + real(strength)
    head = (u8(EX_BIN24 if color else EX_BIN8) + u8(shape) + ex_method(method) + ex_threshold(threshold) +
            ex_threshold(window) + strength_byte + u8(width - 1) + u8(height - 1))
    if stride_mode in (1, 2):
        head += u8(stride_amount)
    if page:
        return head + bytes((2, 2, 2, 2)) + u8(80) + u8(10) + u8(2) + u8(5)
    return head + u32(seed) + u8(0)


def ex_fill(cx, cy, ww, wh, angle, scale, method, fill):
    return (u8(EX_FILL) + real(cx) + real(cy) + real(ww) + real(wh) + real(angle) + real(scale) +
            u8(method) + ex_threshold(fill))


# The document-page calls sit behind the highest choices.
EX_BORDER_LEVEL, EX_BED, EX_FLATTEN, EX_CLEAN = 0xF0, 0xF1, 0xF2, 0xF3


def ex_level(value):
    # selectors 0..7 pick -1, 0, 1, 128, 255, 256, -2, INT32_MIN; 100 takes the next byte
    return u8(100) + u8(value) if 0 <= value <= 255 else u8(32) + u32(value)


def ex_clean(border_level, cell_size, tenths_of_radian, min_confidence_quarter):
    return (u8(EX_CLEAN) + ex_level(border_level) + ex_level(cell_size) + u8(0) +
            u8(tenths_of_radian) + ex_threshold(min_confidence_quarter))


def extensions_corpus():
    seeds = {}
    seeds["paper_page"] = sequence(
        ex_page(150, 120, 1, paper=60), u8(EX_BORDER_LEVEL), u8(EX_BED) + ex_level(90),
        ex_page(150, 120, 3), u8(EX_FLATTEN) + ex_level(8), u8(EX_FLATTEN) + ex_level(12),
        ex_clean(2**32 - 1, 16, 2, 15), u8(EX_INJECT) + u8(2), ex_clean(70, 4, 1, 0),
        ex_page(100, 140, 2), ex_clean(2**32 - 1, 2**32 - 1, 3, 0))
    seeds["skew_page"] = sequence(
        ex_page(150, 120, 1), ex_skew(0.2), ex_skew(None, nulls=1), ex_skew("nan"),
        ex_skew(0.0), ex_skew(0.8), ex_skew(0.785398), u8(EX_INJECT) + u8(1), ex_skew(0.3),
        ex_page(120, 150, 3, slope=-5), ex_skew(0.5, nulls=2))
    seeds["skew_no_picture"] = sequence(ex_skew(0.2), ex_load(1, 1, 1), ex_skew(0.1),
                                        ex_load(0, 5, 3), ex_skew(0.1))
    seeds["margins_page"] = sequence(
        ex_page(80, 60, 3, borders=(6, 4, 9, 3)), u8(EX_BOX) + ex_threshold(100) + u8(0),
        u8(EX_BOX) + ex_threshold(0) + u8(5), u8(EX_BOX) + ex_threshold(256) + u8(0),
        u8(EX_BOX) + ex_threshold(-1) + u8(15), u8(EX_MARGIN) + ex_threshold(100),
        u8(EX_MARGIN) + ex_threshold(100), u8(EX_MARGIN) + ex_threshold(255),
        u8(EX_BOX) + ex_threshold(255) + u8(0))
    seeds["margins_gray_and_two_channels"] = sequence(
        ex_page(50, 40, 1, borders=(15, 0, 0, 15)), u8(EX_MARGIN) + ex_threshold(64),
        ex_page(30, 30, 2, borders=(15, 15, 15, 15)), u8(EX_MARGIN) + ex_threshold(200),
        ex_load(20, 20, 4, mode=3), u8(EX_MARGIN) + ex_threshold(128))
    for color in (False, True):
        name = "binarize24" if color else "binarize8"
        seeds[f"{name}_methods"] = sequence(
            ex_binarize(color, 37, 11, 0, 128, 3, 0.5),
            ex_binarize(color, 20, 9, 1, 0, 3, 0.5, stride_mode=1, stride_amount=5),
            ex_binarize(color, 64, 30, 2, 0, 15, 0.5, page=True),
            ex_binarize(color, 33, 20, 2, 128, 5, 0.2, stride_mode=2, stride_amount=7),
            u8(EX_INJECT) + u8(1), ex_binarize(color, 40, 12, 2, 0, 7, 0.5),
            u8(EX_INJECT) + u8(2), ex_binarize(color, 40, 12, 1, 0, 7, 0.5))
        seeds[f"{name}_refused"] = sequence(
            ex_binarize(color, 8, 8, 3, 128, 3, 0.5), ex_binarize(color, 8, 8, 0, 256, 3, 0.5),
            ex_binarize(color, 8, 8, 2, 128, 4, 0.5), ex_binarize(color, 8, 8, 2, 128, 257, 0.5),
            ex_binarize(color, 8, 8, 2, 128, 5, "nan"), ex_binarize(color, 8, 8, 2, 128, 5, 1.5),
            u8(EX_BIN24 if color else EX_BIN8) + u8(0xF9) + ex_method(0) + ex_threshold(128) +
            ex_threshold(3) + u8(50),
            ex_binarize(color, 8, 8, -1, 128, 3, 0.5))
    seeds["resample_fill"] = sequence(
        ex_load(60, 40, 3, seed=11), ex_fill(30, 20, 60, 40, 0.3, 1, 1, 255),
        ex_fill(30, 20, 60, 40, 0.3, 1, 1, 0), ex_fill(10, 10, 30, 30, -0.5, 1.5, 3, 0),
        ex_fill(10, 10, 30, 30, 0, 1, -1, 0), ex_fill(10, 10, 30, 30, 0.1, 1, 7, 200),
        ex_fill(10, 10, 30, 30, 0.1, 1, 2, 256), ex_fill(10, 10, 30, 30, 0.1, 1, 2, -1),
        ex_fill("nan", 10, 30, 30, 0.1, 1, 2, 0), ex_fill(10, 10, 30, 30, 0.1, 0, 2, 0),
        u8(EX_INJECT) + u8(1), ex_fill(5, 5, 20, 20, 0.2, 1, 1, 255))
    seeds["resample_fill_gray"] = sequence(
        ex_page(90, 70, 1), ex_fill(45, 35, 90, 70, 0.05, 1, 2, 255),
        u8(EX_MARGIN) + ex_threshold(120), ex_fill(20, 20, -30, 40, 0.1, 1, 0, 0),
        ex_skew(0.2))
    return seeds


# page (fuzz/page.cpp) call numbers
PG_LOAD, PG_FIND, PG_WARP, PG_INJECT = 0, 1, 2, 3


def pg_load(width, height, channels, mode, quad=(40, 30, 50, 20, 60, 40, 30, 50), paper=80,
            seed=7):
    return (u8(PG_LOAD) + u8(width - 1) + u8(height - 1) + u8(channels - 1) + u8(mode) +
            bytes(q & 0xFF for q in quad) + u8(paper) + u32(seed))


def pg_warp(how, corners=None, width=None, height=None, method=None, fill=None):
    data = u8(PG_WARP) + u8(how)
    if how & 3 >= 2:
        data += b"".join(real(c) for c in corners)
    if how & 8:
        data += u8(width)
    if how & 16:
        data += u8(height)
    if how & 64:
        data += u8(method + 1)
    if how & 128:
        data += struct.pack("<H", fill + 8)
    return data


def page_corpus():
    seeds = {}
    seeds["found_and_warped"] = sequence(
        pg_load(220, 240, 3, 2), u8(PG_FIND) + u8(0), u8(PG_FIND) + u8(3), pg_warp(0),
        pg_load(200, 180, 1, 2, paper=100), pg_warp(0 | 64, method=3),
        pg_load(120, 90, 2, 1), u8(PG_FIND) + u8(0), pg_warp(1))
    seeds["given_corners"] = sequence(
        pg_load(100, 80, 3, 0), pg_warp(2, (-10.5, 3, 90, -4, 120, 85, 5, 70)),
        pg_load(100, 80, 1, 2), pg_warp(2 | 8 | 16 | 64 | 128, (0, 0, 50, 0, 50, 40, 0, 40),
                                        width=33, height=17, method=1, fill=128))
    seeds["refused"] = sequence(
        pg_warp(1), u8(PG_FIND) + u8(0), pg_load(60, 60, 1, 0),
        pg_warp(2, ("nan", 0, 10, 0, 10, 10, 0, 10)), pg_warp(2, (0, 0, 10, 0, 20, 0, 5, 0)),
        pg_warp(1 | 4), pg_warp(1 | 8 | 32, width=3), pg_warp(1 | 64, method=4),
        pg_warp(1 | 64, method=-1), pg_warp(1 | 128, fill=256), pg_warp(1 | 128, fill=-1))
    seeds["failing_allocations"] = sequence(
        pg_load(200, 200, 3, 2), u8(PG_INJECT) + u8(1), u8(PG_FIND) + u8(0),
        u8(PG_INJECT) + u8(3), u8(PG_FIND) + u8(0), u8(PG_INJECT) + u8(1), pg_warp(0),
        u8(PG_INJECT) + u8(2), pg_warp(1))
    return seeds


def write(target, files):
    # Inputs the fuzzer found (regression_*) are kept; the seeds are rewritten.
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        if not name.startswith("regression_"):
            os.remove(os.path.join(folder, name))
    for name, data in sorted(files.items()):
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    import sys
    corpora = {"bmp_load": bmp_corpus, "api_sequence": api_sequence_corpus,
               "convert": convert_corpus, "tool_bmp_decode": tool_bmp_corpus,
               "tool_files_decode": tool_files_corpus, "extensions": extensions_corpus,
               "page": page_corpus}
    # Targets named on the command line are rewritten alone; none: all of them.
    for target in sys.argv[1:] or corpora:
        write(target, corpora[target]())
