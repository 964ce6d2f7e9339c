"""The image object as a Python class over numpy arrays."""

import ctypes
import math
import os
import threading

import numpy as np

from . import bmp
from ._native import E_INVALIDARG, E_OUTOFMEMORY, SHARPNESS_LOCK, WRITER_LOCK, load_library
from .errors import (ClosedImageError, CompressedBmpError, InvalidArgumentError, PixwellError,
                     PixwellMemoryError, UnreadableBmpError)

METHODS = {"copy": -1, "nearest": 0, "bilinear": 1, "quadratic": 2, "cubic": 3}
INT32_MAX = 0x7FFFFFFF


def method_value(method):
    """The library's number for a method name."""
    try:
        return METHODS[method]
    except (KeyError, TypeError):
        raise InvalidArgumentError(f"unknown resampling method {method!r}; expected one of "
                                   + ", ".join(METHODS)) from None


def check_result(result, operation):
    if result == 0:
        return
    if result == E_INVALIDARG:
        raise InvalidArgumentError(f"{operation}: invalid argument (E_INVALIDARG)")
    if result == E_OUTOFMEMORY:
        raise PixwellMemoryError(f"{operation}: out of memory (E_OUTOFMEMORY)")
    raise PixwellError(f"{operation} returned 0x{result & 0xFFFFFFFF:08X}")


def _finite(name, value):
    value = float(value)
    if not math.isfinite(value):
        raise InvalidArgumentError(f"{name} must be a finite number, not {value}")
    return value


def _pair(name, value):
    try:
        first, second = value
    except (TypeError, ValueError):
        raise InvalidArgumentError(f"{name} must be a pair of numbers, not {value!r}") from None
    return _finite(name, first), _finite(name, second)


def pixel_rows(array):
    """(address, stride, bytesPerPixel, keep-alive array) that SetBitmap can
    read the picture from: rows top first, color bytes blue-green-red in
    memory. The caller's array is used as it is where its strides allow;
    otherwise a packed copy is made."""
    array = np.asarray(array)
    if array.dtype != np.uint8:
        raise InvalidArgumentError(f"pictures are uint8 arrays, not {array.dtype}")
    if array.ndim == 3 and array.shape[2] == 1:
        array = array[:, :, 0]
    if array.ndim not in (2, 3) or (array.ndim == 3 and array.shape[2] != 3):
        raise InvalidArgumentError("a picture is an H x W gray or H x W x 3 RGB array, not "
                                   f"shape {array.shape}")
    height, width = array.shape[:2]
    if width == 0 or height == 0:
        raise InvalidArgumentError(f"empty picture ({width} x {height})")
    if width * height > INT32_MAX:
        raise InvalidArgumentError(f"picture too large ({width} x {height} pixels)")
    if array.ndim == 2:
        # The pixel step is the channel count for the library: it must be 1.
        usable = array.strides[1] == 1
        channel = (0, 0)
    else:
        # Memory must hold blue, green, red at rising addresses: a channel
        # step of -1, as in rgb[..., ::-1] of a BGR buffer.
        usable = array.strides[2] == -1 and array.strides[1] >= 3
        channel = (0, 0, 2)
    if usable and abs(array.strides[0]) <= INT32_MAX and array.strides[1] <= INT32_MAX:
        address = array.ctypes.data + int(np.dot(channel, array.strides))
        return address, array.strides[0], array.strides[1], array
    packed = np.ascontiguousarray(array if array.ndim == 2 else array[:, :, ::-1])
    if packed.strides[0] > INT32_MAX:
        raise InvalidArgumentError(f"picture too wide ({width} pixels)")
    return packed.ctypes.data, packed.strides[0], packed.strides[1], packed


def _turned_window(size, center):
    """Wide enough to hold the whole turned picture from any center, so a
    rotation keeps every corner."""
    width, height = size
    reach = 2.0 * (abs(center[0]) + abs(center[1]) + width + height)
    return reach, reach


# Each kernel's base index of a position, the first base it may take and how
# far before an axis's end the last one lies, as the library's kernels have them.
_KERNEL_BASES = {
    METHODS["nearest"]: (lambda position: math.trunc(position + 0.5), 0, 1),
    METHODS["bilinear"]: (math.trunc, 0, 2),
    METHODS["quadratic"]: (lambda position: math.trunc(position + 0.5), 1, 2),
    METHODS["cubic"]: (math.floor, 1, 3),
}


def _kernel_reaches(method, position, length):
    """Whether the kernel samples `position` on an axis of `length` pixels."""
    if method not in _KERNEL_BASES:
        return True
    base_of, first, before_end = _KERNEL_BASES[method]
    return first <= base_of(position) <= length - before_end


def _window_reachable(length, center, window, scale):
    """With no turn each axis is resampled on its own: output index k
    samples origin + k / scale. The resampler's arithmetic for one axis
    (sizes and the center in single precision, the steps in double): the
    source positions of the row's two ends, which the kernel must both
    reach for all of it to be, or None when no pixel comes out."""
    truncated_center = math.trunc(float(center))
    low = max(float(window) * -0.5, min(0.0, -truncated_center))
    high = min(float(window) * 0.5, max(0.0, -truncated_center + (length - 1)))
    count = np.trunc(np.float32(high - low + 1.0) * scale)
    if not count >= np.float32(1.0):
        return None
    source_center = np.float32((high + low) * 0.5) + center
    step = 1.0 / float(scale)
    origin = math.trunc(float(source_center)) - math.trunc(float(count) * step * 0.5)
    last = (float(count) - 1.0) * step + origin
    return origin, last


def _reachable_window(length, center, scale, method):
    """The widest whole-pixel window around `center` whose every output
    position the kernel reaches; 0 when the picture is too small for the
    kernel anywhere."""
    for window in range(length + 2, -1, -1):
        ends = _window_reachable(length, center, np.float32(window), scale)
        if ends is not None and all(_kernel_reaches(method, end, length) for end in ends):
            return float(window)
    return 0.0


def _copies_the_window(angle, scale, method):
    # The library copies instead of resampling when this sum, in single
    # precision, is below 0.001.
    scale_off = abs(np.float32(scale) - np.float32(1.0))
    return method == METHODS["copy"] or \
        scale_off + abs(np.float32(angle)) < np.float32(0.001)


def default_window(size, center, angle=0.0, scale=1.0, method="cubic"):
    """The window a resample uses when none is given, as the pixwell tool
    chooses it. A turned resample keeps the whole turned picture. Without a
    turn it is the largest whole-pixel window whose every output position
    the kernel reaches, so scaling up leaves no black frame; where the
    picture is too small for that, or the library only copies, the whole
    turned-picture window again."""
    method = method_value(method) if isinstance(method, str) else int(method)
    window = _turned_window(size, center)
    if np.float32(angle) != 0 or _copies_the_window(angle, scale, method):
        return window
    scale = np.float32(scale)
    width = _reachable_window(size[0], np.float32(center[0]), scale, method)
    height = _reachable_window(size[1], np.float32(center[1]), scale, method)
    if width > 0 and height > 0:
        return width, height
    return window


class Image:
    """One image object of the library. Use it as a context manager or call
    close(); it is also released when garbage collected.

    Arrays are H x W (gray) or H x W x 3 (red, green, blue), uint8, top row
    first. BMP files are read and written as the pixwell tool does: the
    right way up, palettes applied, blue stored before red.
    """

    def __init__(self, library=None):
        self._library = load_library(library)
        self._lock = threading.RLock()
        handle = self._library.CreatePixwell()
        if not handle:
            raise PixwellMemoryError("CreatePixwell: out of memory")
        self._handle = handle
        self._channels = 3
        # The input file's exact resolution fields, written back unchanged;
        # the library's own path goes through whole dots per inch.
        self.pels_per_metre = None

    # ---- life time --------------------------------------------------------

    def close(self):
        with self._lock:
            handle, self._handle = getattr(self, "_handle", None), None
            if handle:
                self._library.DestroyPixwell(handle)

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    @property
    def closed(self):
        return self._handle is None

    def _object(self):
        if self._handle is None:
            raise ClosedImageError("the image is closed")
        return self._handle

    @property
    def library(self):
        return self._library

    # ---- construction -----------------------------------------------------

    @classmethod
    def from_array(cls, array, library=None):
        image = cls(library)
        try:
            image.load_array(array)
        except BaseException:
            image.close()
            raise
        return image

    @classmethod
    def from_bmp(cls, data, library=None, name="<bytes>"):
        image = cls(library)
        try:
            image.load_bmp(data, name)
        except BaseException:
            image.close()
            raise
        return image

    @classmethod
    def open(cls, path, library=None):
        with open(path, "rb") as stream:
            data = stream.read()
        return cls.from_bmp(data, library, name=os.fspath(path))

    @classmethod
    def from_pillow(cls, picture, library=None):
        if picture.mode not in ("L", "RGB"):
            gray = picture.getbands() in (("1",), ("L",), ("L", "A"), ("I",), ("F",))
            picture = picture.convert("L" if gray else "RGB")
        image = cls.from_array(np.asarray(picture), library)
        dpi = picture.info.get("dpi")
        if dpi:
            image.pels_per_metre = tuple(int(round(d / 0.0254)) for d in dpi[:2])
        return image

    def load_array(self, array):
        """Loads the picture from an array (see pixel_rows for the layouts
        used without a copy). The resolution stays as it was."""
        address, stride, step, keep = pixel_rows(array)
        height, width = keep.shape[:2]
        with self._lock:
            self._library.SetBitmap(self._object(), width, height, stride, step, address)
            if self.size != (width, height):
                raise PixwellMemoryError("SetBitmap: out of memory loading the picture")
            self._channels = 1 if keep.ndim == 2 else 3
        del keep

    def load_bmp(self, data, name="<bytes>"):
        """Loads a BMP file held in memory, the right way up and in its
        colors. Run-length encoded 8- and 4-bit files, 16-bit files and
        bit fields are decoded here, as the pixwell tool decodes them;
        failures raise UnreadableBmpError, or CompressedBmpError for a
        compression that is not decoded (JPEG or PNG inside a BMP file)."""
        data = bytes(data)
        headers = bmp.read_headers(data, name)
        rows = bmp.decode_rows(data, headers)
        with self._lock:
            handle = self._object()
            if not headers.plain:
                self._load_decoded(handle, headers, rows, name)
                return
            loaded = self._library.SetBitmapImage(handle, data, len(data))
            if loaded == 1:
                raise UnreadableBmpError(f"{name}: unreadable BMP file (the library's reader "
                                         "refused it)")
            if loaded == 2:
                raise CompressedBmpError(f"{name}: compressed BMP file; only uncompressed "
                                         "files are supported")
            if loaded != 0:
                raise PixwellError(f"{name}: the library's reader returned {loaded}")
            # The reader takes rows in stored order and leaves the palette
            # aside; the resolution it read stays when rows are handed over.
            if not rows.top_down or not rows.same_as_loader:
                pixels = rows.pixels if rows.top_down else rows.pixels[::-1]
                stride = pixels.strides[0]
                address = pixels.ctypes.data
                self._library.SetBitmap(handle, headers.width, headers.height, stride,
                                        rows.channels, address)
            self._channels = rows.channels
            if self.size != (headers.width, headers.height):
                raise PixwellMemoryError(f"{name}: out of memory loading the picture")
            # Kept exactly only when both are stated; otherwise the file is
            # written with what the library made of the fields.
            self.pels_per_metre = headers.pels_per_metre \
                if min(headers.pels_per_metre) > 0 else None

    def _load_decoded(self, handle, headers, rows, name):
        # The library's reader refuses compressed files and so never sees
        # their resolution fields.
        pixels = rows.pixels if rows.top_down else rows.pixels[::-1]
        self._library.SetBitmap(handle, headers.width, headers.height, pixels.strides[0],
                                rows.channels, pixels.ctypes.data)
        self._channels = rows.channels
        if self.size != (headers.width, headers.height):
            raise PixwellMemoryError(f"{name}: out of memory loading the picture")
        # What the tool writes for such a file: the stated resolution, or 0.
        stated = headers.pels_per_metre
        self.pels_per_metre = stated if min(stated) > 0 else (0, 0)

    # ---- size and resolution ---------------------------------------------

    @property
    def size(self):
        """(width, height) in pixels."""
        width, height = ctypes.c_int32(), ctypes.c_int32()
        with self._lock:
            self._library.GetBitmapInfo(self._object(), ctypes.byref(width), ctypes.byref(height))
        return width.value, height.value

    @property
    def width(self):
        return self.size[0]

    @property
    def height(self):
        return self.size[1]

    @property
    def channels(self):
        """1 for a gray picture, 3 for color; no operation changes it."""
        return self._channels

    @property
    def shape(self):
        """The shape of the array that to_array() returns."""
        width, height = self.size
        return (height, width) if self._channels == 1 else (height, width, 3)

    @property
    def dpi(self):
        """(dpiX, dpiY) as the library holds them: whole dots per inch from the
        last BMP file loaded, (0, 0) when none stated one."""
        x, y = ctypes.c_int32(), ctypes.c_int32()
        with self._lock:
            self._library.GetBitmapInfoDpi(self._object(), ctypes.byref(x), ctypes.byref(y))
        return x.value, y.value

    # ---- reading back ----------------------------------------------------

    def to_array(self):
        """The picture as a new array, top row first (RGB or gray)."""
        with self._lock:
            height, width = self.shape[:2]
            channels = self._channels
            rows = np.zeros((height, width, channels), np.uint8)
            if width > 0 and height > 0:
                # Byte 0 of a pixel comes from the last plane: blue.
                self._library.GetBitmap(self._object(), None, None, width * channels, channels,
                                        rows.ctypes.data)
        if channels == 1:
            return rows[:, :, 0]
        return np.ascontiguousarray(rows[:, :, ::-1])

    def to_bmp(self):
        """The picture as BMP file bytes (top-down; 24-bit, or 8-bit gray)."""
        width, height = self.size
        if width <= 0 or height <= 0:
            raise InvalidArgumentError("no picture to write (its size is 0)")
        capacity = ctypes.c_uint32(0)
        with self._lock, WRITER_LOCK:
            handle = self._object()
            # The size query leaves the capacity at 0 also when the file would
            # be too long or the writer's buffer cannot grow.
            self._library.GetBitmapImage(handle, ctypes.byref(capacity), None)
            if capacity.value == 0:
                raise PixwellMemoryError("GetBitmapImage: the picture could not be written "
                                         "(too large, or out of memory)")
            buffer = (ctypes.c_uint8 * capacity.value)()
            length = self._library.GetBitmapImage(handle, ctypes.byref(capacity), buffer)
        if length <= 0 or length > len(buffer):
            raise PixwellMemoryError("GetBitmapImage: the picture could not be written "
                                     "(too large, or out of memory)")
        data = bmp.exchange_red_and_blue(memoryview(buffer)[:length])
        if self.pels_per_metre is not None:
            data = bmp.set_pels_per_metre(data, self.pels_per_metre)
        return bytes(data)

    def save(self, path):
        with open(path, "wb") as stream:
            stream.write(self.to_bmp())

    def to_pillow(self):
        from PIL import Image as PillowImage
        picture = PillowImage.fromarray(self.to_array(), "L" if self._channels == 1 else "RGB")
        if self.pels_per_metre is not None and any(self.pels_per_metre):
            picture.info["dpi"] = tuple(p * 0.0254 for p in self.pels_per_metre)
        return picture

    # ---- operations ------------------------------------------------------

    def resample(self, angle=0.0, scale=1.0, method="cubic", center=None, window=None):
        """Turns by `angle` radians (counter-clockwise), scales by `scale` and
        crops to `window` (width, height) source pixels around `center`
        (x, y). Defaults: the middle of the picture, and the window of
        default_window(): every corner of a turned picture, and without a
        turn the widest window the kernel fills, so no black frame."""
        method_number = method_value(method)
        angle, scale = _finite("angle", angle), _finite("scale", scale)
        with self._lock:
            width, height = self.size
            center_x, center_y = (width / 2.0, height / 2.0) if center is None \
                else _pair("center", center)
            if window is None:
                window = default_window((width, height), (center_x, center_y), angle, scale,
                                        method_number)
            window_width, window_height = _pair("window", window)
            result = self._library.Resample(self._object(), center_x, center_y, window_width,
                                            window_height, angle, scale, method_number)
        check_result(result, "Resample")
        return self

    def remove_black_margin(self):
        """Crops to the non-black content, both sides trimmed to multiples of 4."""
        with self._lock:
            result = self._library.RemoveBlackMargin(self._object())
        check_result(result, "RemoveBlackMargin")
        return self

    trim = remove_black_margin

    def sharpen5(self, amount=0.5):
        with self._lock:
            result = self._library.Sharpen5(self._object(), float(amount))
        check_result(result, "Sharpen5")
        return self

    def sharpen9(self, amount=0.5):
        with self._lock:
            result = self._library.Sharpen9(self._object(), float(amount))
        check_result(result, "Sharpen9")
        return self

    def sharpen(self, amount=0.5, stencil=9):
        if stencil == 5:
            return self.sharpen5(amount)
        if stencil == 9:
            return self.sharpen9(amount)
        raise InvalidArgumentError(f"stencil must be 5 or 9, not {stencil!r}")

    def sharpness(self, center=None, window=None, angle=0.0):
        """The sharpness measure of a window (default: the whole picture)."""
        angle = _finite("angle", angle)
        measure = ctypes.c_int32(0)
        with self._lock:
            width, height = self.size
            center_x, center_y = (width / 2.0, height / 2.0) if center is None \
                else _pair("center", center)
            window_width, window_height = (float(width), float(height)) if window is None \
                else _pair("window", window)
            with SHARPNESS_LOCK:
                self._library.GetSharpness(self._object(), center_x, center_y, window_width,
                                           window_height, angle, ctypes.byref(measure))
        return measure.value

    # ---- skew (extension exports) -----------------------------------------

    def skew(self, max_angle=15.0):
        """The skew of the page's lines as (angle, confidence): the angle in
        degrees, with the sign of resample's angle (and of the tool's
        --angle), so resample(math.radians(angle)) turns the lines level;
        positive when they fall to the right. Only -max_angle .. +max_angle
        degrees are searched (above 0, at most 45). The confidence runs
        from 0 to 1000; 0 means nothing line-like (a photo, a blank page),
        and the angle is then 0.0."""
        max_angle = _finite("max_angle", max_angle)
        if not 0.0 < max_angle <= 45.0:
            raise InvalidArgumentError(
                f"max_angle must be above 0 and at most 45, not {max_angle!r}")
        angle = ctypes.c_float(0.0)
        confidence = ctypes.c_int32(0)
        # 45 degrees as the float the library takes as its limit.
        radians = min(math.radians(max_angle), 0.785398185)
        with self._lock:
            result = self._library.MeasureSkew(self._object(), radians, ctypes.byref(angle),
                                               ctypes.byref(confidence))
        check_result(result, "MeasureSkew")
        return math.degrees(angle.value), confidence.value

    def deskew(self, min_confidence=200, max_angle=15.0, method="cubic"):
        """Turns the page straight by the angle skew() measures, around its
        middle and keeping its size, when the confidence is at least
        min_confidence (0..1000); otherwise, and for angles Resample would
        not turn by (below 0.001 radian), the picture is left as it is.
        Returns the image, as the other operations do."""
        method_number = method_value(method)
        if not 0 <= min_confidence <= 1000:
            raise InvalidArgumentError(f"min_confidence must be 0..1000, not {min_confidence!r}")
        degrees, confidence = self.skew(max_angle)
        angle = ctypes.c_float(math.radians(degrees)).value
        if confidence == 0 or confidence < min_confidence or abs(angle) < 0.001:
            return self
        with self._lock:
            width, height = self.size
            # One pixel short each way: the turned picture keeps its size.
            result = self._library.Resample(self._object(), width / 2.0, height / 2.0,
                                            width - 1.0, height - 1.0, angle, 1.0, method_number)
        check_result(result, "Resample")
        return self

    def __repr__(self):
        if self._handle is None:
            return "<pixwell.Image closed>"
        width, height = self.size
        return f"<pixwell.Image {width} x {height}, {self._channels} channel(s)>"
