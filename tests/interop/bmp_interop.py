#!/usr/bin/env python3
"""Interop of the library's BMP files with Pillow, OpenCV and ImageMagick.

1. The driver writes pictures through GetBitmapImage; each tool must decode
   them to the RGB pixels the driver states.
2. Each tool writes pictures of known pixels; the driver must load them with
   the planes (as GetBitmap rows) and the result that the file calls for.
"""
import argparse
import shutil
import struct
import subprocess
import sys
from pathlib import Path

import cv2
import numpy as np
from PIL import Image

failures = []
passes = 0


def check(condition, message):
    global passes
    if condition:
        passes += 1
    else:
        failures.append(message)
        print("FAIL:", message)


def picture_size(path):
    with Image.open(path) as image:
        return image.size


def decode_written(workdir, convert):
    """Every library-written file decodes to its stated pixels in each tool."""
    written = sorted(workdir.glob("*.rgb"))
    check(len(written) > 0, "driver wrote no pictures")
    for expected_path in written:
        bmp = expected_path.with_suffix(".bmp")
        expected = expected_path.read_bytes()
        width, height = picture_size(bmp)
        check(width * height * 3 == len(expected), f"{bmp.name}: size {width}x{height}")
        with Image.open(bmp) as image:
            check(image.convert("RGB").tobytes() == expected, f"{bmp.name}: Pillow pixels")
        decoded = cv2.imread(str(bmp), cv2.IMREAD_COLOR)
        check(decoded is not None and decoded[:, :, ::-1].tobytes() == expected,
              f"{bmp.name}: OpenCV pixels")
        magick = subprocess.run([convert, str(bmp), "-depth", "8", "rgb:-"],
                                capture_output=True, check=True).stdout
        check(magick == expected, f"{bmp.name}: ImageMagick pixels")


def header(path):
    data = path.read_bytes()
    info_size, width, height, _, bit_count, compression = struct.unpack_from("<IiiHHI", data, 14)
    return data, info_size, width, height, bit_count, compression


def stored_order(rows, height):
    """Rows as the file stores them: a positive height stores the bottom row first."""
    return rows[::-1] if height > 0 else rows


def palette_indices(path, gray):
    """The palette index of every gray level, from the file's own palette."""
    data, info_size, _, _, bit_count, _ = header(path)
    entries = data[14 + info_size:struct.unpack_from("<I", data, 10)[0]]
    lookup = {}
    for index in range(len(entries) // 4):
        blue, green, red = entries[4 * index:4 * index + 3]
        if blue == green == red:
            lookup.setdefault(blue, index)
    return np.vectorize(lambda level: lookup[level])(gray).astype(np.uint8)


def write_expect(path, result, channels, width, height, rows):
    with open(path.with_suffix(".expect"), "wb") as out:
        out.write(f"{result} {channels} {width} {height}\n".encode())
        out.write(rows.tobytes() if rows is not None else b"")


def expect_color(path, rgb):
    """A color file loads as blue, green, red bytes (plane 0 is red), in stored rows."""
    _, _, width, height, _, compression = header(path)
    result = 0 if compression == 0 else 2
    write_expect(path, result, 3, abs(width), abs(height),
                 stored_order(rgb[:, :, :3][:, :, ::-1], height))


def expect_indexed(path, indices):
    _, _, width, height, _, compression = header(path)
    result = 0 if compression == 0 else 2
    write_expect(path, result, 1, abs(width), abs(height), stored_order(indices, height))


def write_tool_files(workdir, convert):
    rng = np.random.default_rng(1222)
    rgb = lambda h, w: rng.integers(0, 256, (h, w, 3), dtype=np.uint8)
    rgba = lambda h, w: rng.integers(0, 256, (h, w, 4), dtype=np.uint8)
    gray = lambda h, w: rng.integers(0, 256, (h, w), dtype=np.uint8)
    made = []

    # Pillow: 24-bit, 32-bit, gray, a palette picture (planes are indices), 1-bit.
    picture = rgb(5, 7)
    Image.fromarray(picture, "RGB").save(workdir / "pil_rgb.bmp")
    expect_color(workdir / "pil_rgb.bmp", picture)
    picture = rgba(3, 5)
    Image.fromarray(picture, "RGBA").save(workdir / "pil_rgba.bmp")
    expect_color(workdir / "pil_rgba.bmp", picture)
    levels = gray(4, 6)
    Image.fromarray(levels, "L").save(workdir / "pil_gray.bmp")
    expect_indexed(workdir / "pil_gray.bmp", palette_indices(workdir / "pil_gray.bmp", levels))
    indices = rng.integers(0, 256, (3, 9), dtype=np.uint8)
    paletted = Image.fromarray(indices, "P")
    paletted.putpalette([(i * 37 + 11) % 256 for i in range(768)])
    paletted.save(workdir / "pil_palette.bmp")
    expect_indexed(workdir / "pil_palette.bmp", indices)
    Image.fromarray(gray(4, 9) > 127).save(workdir / "pil_1bit.bmp")
    write_expect(workdir / "pil_1bit.bmp", 0, 0, 9, 4, None)  # sized, no channel

    # OpenCV: 24-bit, gray, 32-bit.
    picture = rgb(3, 7)
    cv2.imwrite(str(workdir / "cv_bgr.bmp"), picture[:, :, ::-1])
    expect_color(workdir / "cv_bgr.bmp", picture)
    levels = gray(4, 5)
    cv2.imwrite(str(workdir / "cv_gray.bmp"), levels)
    expect_indexed(workdir / "cv_gray.bmp", palette_indices(workdir / "cv_gray.bmp", levels))
    picture = rgba(2, 3)
    cv2.imwrite(str(workdir / "cv_bgra.bmp"), picture[:, :, [2, 1, 0, 3]])
    expect_color(workdir / "cv_bgra.bmp", picture)

    # ImageMagick: 24-bit with the short and the long info header, an 8-bit
    # palette of its own order, and two files the loader refuses as
    # compressed (run-length and bit fields).
    def magick(name, raw_format, size, array, writer, *options):
        raw = workdir / (name + ".raw")
        raw.write_bytes(array.tobytes())
        path = workdir / (name + ".bmp")
        subprocess.run([convert, "-size", f"{size[1]}x{size[0]}", "-depth", "8",
                        f"{raw_format}:{raw}", *options, f"{writer}:{path}"], check=True)
        return path

    picture = rgb(5, 6)
    expect_color(magick("im_rgb", "rgb", (5, 6), picture, "BMP3"), picture)
    picture = rgb(3, 5)
    path = magick("im_rgb_long_header", "rgb", (3, 5), picture, "BMP")
    check(header(path)[1] > 40, "ImageMagick wrote a long info header")
    expect_color(path, picture)
    levels = (np.arange(13 * 20, dtype=np.uint32).reshape(13, 20) % 200).astype(np.uint8)
    path = magick("im_palette", "gray", (13, 20), levels, "BMP3", "-type", "Palette")
    check(header(path)[4] == 8, "ImageMagick wrote an 8-bit palette file")
    expect_indexed(path, palette_indices(path, levels))
    path = magick("im_rle", "gray", (13, 20), levels, "BMP3", "-type", "Palette",
                  "-compress", "RLE")
    check(header(path)[5] == 1, "ImageMagick wrote a run-length file")
    write_expect(path, 2, 0, 0, 0, None)
    path = magick("im_bitfields", "rgba", (3, 5), rgba(3, 5), "BMP")
    check(header(path)[5] == 3, "ImageMagick wrote a bit-field file")
    write_expect(path, 2, 0, 0, 0, None)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--convert", required=True)
    parser.add_argument("--workdir", required=True)
    # A cross-built driver runs through the emulator (wine, qemu-user).
    parser.add_argument("--emulator", action="append", default=[],
                        help="one word of the emulator's command line, in order")
    args = parser.parse_args()
    driver = args.emulator + [args.driver]
    workdir = Path(args.workdir)
    shutil.rmtree(workdir, ignore_errors=True)
    library_dir = workdir / "library"
    tool_dir = workdir / "tools"
    library_dir.mkdir(parents=True)
    tool_dir.mkdir(parents=True)

    subprocess.run(driver + ["write", str(library_dir)], check=True)
    decode_written(library_dir, args.convert)
    write_tool_files(tool_dir, args.convert)
    loaded = subprocess.run(driver + ["read", str(tool_dir)])
    check(loaded.returncode == 0, "the library loads the tools' files")

    print(f"interop: {passes} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
