"""The three bit-depth conversions and the threshold binarization on arrays.

Each returns a new array without the rows' padding; the library's block is
released at once with the platform's function (free, or GlobalFree on
Windows).
"""

import ctypes
from typing import Any, Optional

import numpy as np

from ._native import load_library
from .errors import InvalidArgumentError, PixwellMemoryError

INT32_MAX = 0x7FFFFFFF


def _padded(length):
    return (length + 3) // 4 * 4


def _color_rows(array):
    """(address, stride, keep) for rows of 3 bytes a pixel at rising
    addresses. The byte order within a pixel does not matter to the sums."""
    array = np.asarray(array)
    _check(array, 3)
    strides = array.strides
    if strides[1] == 3 and abs(strides[2]) == 1 and 0 < strides[0] <= INT32_MAX:
        first = 0 if strides[2] == 1 else 2
        return array.ctypes.data + first * strides[2], strides[0], array
    packed = np.ascontiguousarray(array)
    return packed.ctypes.data, packed.strides[0], packed


def _check(array, ndim):
    if array.dtype != np.uint8:
        raise InvalidArgumentError(f"the conversions take uint8 arrays, not {array.dtype}")
    if ndim == 3 and (array.ndim != 3 or array.shape[2] != 3):
        raise InvalidArgumentError(f"expected an H x W x 3 array, not shape {array.shape}")
    if ndim == 2 and array.ndim != 2:
        raise InvalidArgumentError(f"expected an H x W array, not shape {array.shape}")
    height, width = array.shape[:2]
    if width < 1 or height < 1:
        raise InvalidArgumentError(f"empty picture ({width} x {height})")
    if width * 3 > INT32_MAX or height > INT32_MAX:
        raise InvalidArgumentError(f"picture too large ({width} x {height})")


def _take_block(library, block, height, row_length, width_bytes, operation):
    if not block:
        raise PixwellMemoryError(f"{operation}: no result (out of memory, or a result "
                                 "larger than 4 GiB)")
    try:
        rows = np.ctypeslib.as_array(ctypes.cast(block, ctypes.POINTER(ctypes.c_uint8)),
                                     (height, row_length))
        return rows[:, :width_bytes].copy()
    finally:
        library.release_block(block)


def convert_24bpp_to_8bpp(array: Any, library: Any = None) -> np.ndarray:
    """H x W x 3 -> H x W gray: (b0 + b1 + b2) // 3, rows in the same order."""
    library = load_library(library)
    address, stride, keep = _color_rows(array)
    height, width = keep.shape[:2]
    block = library.ConvertBmp24bpp_to_8bpp(width, height, stride, 3, address)
    del keep
    return _take_block(library, block, height, _padded(width), width, "ConvertBmp24bpp_to_8bpp")


def convert_8bpp_to_1bpp(array: Any, library: Any = None) -> np.ndarray:
    """H x W gray -> H x ceil(W / 8) packed bits (leftmost pixel in the top
    bit, 1 for light) by error diffusion. The caller's array is not changed:
    the library diffuses into a copy."""
    library = load_library(library)
    array = np.asarray(array)
    if array.ndim == 3 and array.shape[2] == 1:
        array = array[:, :, 0]
    _check(array, 2)
    height, width = array.shape
    work = np.array(array, np.uint8, order="C", copy=True)
    block = library.ConvertBmp8bpp_to_1bpp(width, height, work.strides[0], 1, work.ctypes.data)
    length = (width + 7) // 8
    return _take_block(library, block, height, _padded(length), length,
                       "ConvertBmp8bpp_to_1bpp")


def convert_24bpp_to_1bpp(array: Any, library: Any = None) -> np.ndarray:
    """H x W x 3 -> H x ceil(W / 8) packed bits: the gray conversion followed
    by the diffusion, in one call."""
    library = load_library(library)
    address, stride, keep = _color_rows(array)
    height, width = keep.shape[:2]
    block = library.ConvertBmp24bpp_to_1bpp(width, height, stride, 3, address)
    del keep
    length = (width + 7) // 8
    return _take_block(library, block, height, _padded(length), length,
                       "ConvertBmp24bpp_to_1bpp")


# The library's values of the binarization methods (PixwellAPI.h).
BINARIZE_METHODS = {"threshold": 0, "otsu": 1, "adaptive": 2, "local": 3}


def _whole(name: str, value: Any, low: int, high: int) -> int:
    if not isinstance(value, (int, np.integer)) or not low <= value <= high:
        raise InvalidArgumentError(f"{name} {value!r} is not a whole number {low}..{high}")
    return int(value)


def binarize(array: Any, method: str = "adaptive", threshold: int = 128, window: int = 61,
             strength: float = 0.2, dynamic_range: Optional[int] = None,
             library: Any = None) -> np.ndarray:
    """H x W gray or H x W x 3 -> H x ceil(W / 8) packed bits (leftmost pixel
    in the top bit, 1 for light), as convert_8bpp_to_1bpp gives them, by a
    threshold rather than error diffusion. Color is made gray first by the
    library's own rule, so both give the same bits for the same gray values.

    method "threshold": light above `threshold` (0..255).
    method "otsu": the threshold that best splits the picture's histogram.
    method "local" (for flattened pages, as clean() makes them; clean()'s
    default): dark below Otsu's threshold and, where the ink is faint (the
    light values' mean at most 32 above that threshold), also at least 12
    below the pixel's local weighted mean (three 7-wide boxes along the rows
    and down the columns) or in a neighborhood below 3/4 of the threshold.
    method "adaptive" (the default, as the pixwell tool's): Sauvola's rule
    over the `window` x `window` square around each pixel (odd, 3..255;
    default 61), with `strength` k (0..1; default 0.2) and `dynamic_range`
    R (1..255; None, the default, takes it from the picture's largest window
    deviation). Of the methods and settings tried on text pages (ordinary,
    dim, unevenly lit, faint, small and blurred), these read best by OCR.
    method "diffusion": the error diffusion of convert_8bpp_to_1bpp, for
    photos; text comes out speckled.
    Parameters a method does not use are not looked at. The array is only
    read. Raises InvalidArgumentError for an unknown method or a value out of
    range, PixwellMemoryError when memory runs out."""
    library = load_library(library)
    array = np.asarray(array)
    if array.ndim == 3 and array.shape[2] == 1:
        array = array[:, :, 0]
    color = array.ndim == 3
    if method == "diffusion":
        return (convert_24bpp_to_1bpp if color else convert_8bpp_to_1bpp)(array, library)
    if method not in BINARIZE_METHODS:
        raise InvalidArgumentError(f"unknown method {method!r}: expected one of "
                                   + ", ".join(list(BINARIZE_METHODS) + ["diffusion"]))
    # The library's own checks, made here so that its one sign of failure
    # (no block) can only mean that memory ran out.
    if method == "threshold":
        threshold = _whole("threshold", threshold, 0, 255)
    elif method == "adaptive":
        threshold = 0 if dynamic_range is None else _whole("dynamic_range", dynamic_range, 1, 255)
        window = _whole("window", window, 3, 255)
        if window % 2 == 0:
            raise InvalidArgumentError(f"window {window} is not odd")
        if not 0.0 <= float(strength) <= 1.0:
            raise InvalidArgumentError(f"strength {strength!r} is not 0..1")
    if method != "threshold" and method != "adaptive":
        threshold = 0
    if method != "adaptive":
        window, strength = 0, 0.0
    if color:
        address, stride, keep = _color_rows(array)
        export, name = library.BinarizeBmp24bpp_to_1bpp, "BinarizeBmp24bpp_to_1bpp"
    else:
        _check(array, 2)
        keep = array if array.strides[1] == 1 and 0 < array.strides[0] <= INT32_MAX \
            else np.ascontiguousarray(array)
        address, stride = keep.ctypes.data, keep.strides[0]
        export, name = library.BinarizeBmp8bpp_to_1bpp, "BinarizeBmp8bpp_to_1bpp"
    height, width = keep.shape[:2]
    block = export(width, height, stride, 3 if color else 1, address, BINARIZE_METHODS[method],
                   threshold, window, float(strength))
    del keep
    length = (width + 7) // 8
    return _take_block(library, block, height, _padded(length), length, name)


def unpack_bits(bits: Any, width: int, white: int = 1) -> np.ndarray:
    """Packed 1-bit rows -> H x W uint8 array of 0 (black) and `white`
    (1 by default; white=255 gives the levels of a gray picture, which
    Pillow's fromarray(...).convert("1") keeps)."""
    if not 0 <= int(white) <= 255:
        raise InvalidArgumentError(f"white must be a level from 0 to 255, not {white!r}")
    pixels = np.unpackbits(np.asarray(bits, np.uint8), axis=1)[:, :width]
    return pixels if int(white) == 1 else pixels * np.uint8(white)
