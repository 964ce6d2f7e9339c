"""The image object as a Python class over numpy arrays."""

import ctypes
import math
import os
import threading
from typing import (TYPE_CHECKING, Any, Dict, Iterable, Iterator, Optional, Sequence, Tuple,
                    Union)

import numpy as np

from . import _files, _pillow_files
from ._files import Page, Resolution
from ._native import (E_INVALIDARG, E_OUTOFMEMORY, SHARPNESS_LOCK, WRITER_LOCK, Library,
                      load_library)
from .convert import binarize, convert_24bpp_to_8bpp
from .errors import (ClosedImageError, FileFormatError, InvalidArgumentError, PixwellError,
                     PixwellMemoryError)

if TYPE_CHECKING:
    from PIL.Image import Image as PillowImage

PathLike = Union[str, "os.PathLike[str]"]
LibraryLike = Union[None, str, "os.PathLike[str]", Library]
Pair = Tuple[float, float]
# A format to insist on when reading, or several (as Pillow's `formats`).
FormatNames = Union[None, str, Sequence[str]]

METHODS = {"copy": -1, "nearest": 0, "bilinear": 1, "quadratic": 2, "cubic": 3}
INT32_MAX = 0x7FFFFFFF


def method_value(method: str) -> int:
    """The library's number for a method name."""
    try:
        return METHODS[method]
    except (KeyError, TypeError):
        raise InvalidArgumentError(f"unknown resampling method {method!r}; expected one of "
                                   + ", ".join(METHODS)) from None


FILL_NAMES = {"black": 0, "white": 255}


def fill_level(fill: Union[str, int]) -> int:
    """The gray level 0..255 of a fill given as a number or as black/white."""
    if isinstance(fill, str):
        if fill in FILL_NAMES:
            return FILL_NAMES[fill]
        raise InvalidArgumentError(f"unknown fill {fill!r}; expected black, white or 0 to 255")
    if isinstance(fill, bool) or not isinstance(fill, (int, np.integer)) or not 0 <= fill <= 255:
        raise InvalidArgumentError(f"fill must be black, white or a whole number 0 to 255, "
                                   f"not {fill!r}")
    return int(fill)


def check_result(result: int, operation: str) -> None:
    """Raises the exception for a result code other than 0."""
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


def _tolerance(value: Any) -> int:
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)) or not 0 <= value <= 255:
        raise InvalidArgumentError(f"tolerance must be a whole number 0..255, not {value!r}")
    return int(value)


def _pair(name, value):
    try:
        first, second = value
    except (TypeError, ValueError):
        raise InvalidArgumentError(f"{name} must be a pair of numbers, not {value!r}") from None
    return _finite(name, first), _finite(name, second)


def pixel_rows(array: Any) -> Tuple[int, int, int, np.ndarray]:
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


def radians_of(angle: float, angle_radians: Optional[float] = None) -> float:
    """The library's angle in radians from a binding's angle in degrees
    (the tool's --angle NNdeg, by the same product), or from
    `angle_radians` when that is given instead."""
    if angle_radians is None:
        return math.radians(_finite("angle", angle))
    if angle != 0:
        raise InvalidArgumentError("give angle (degrees) or angle_radians, not both")
    return _finite("angle_radians", angle_radians)


def default_window(size: Tuple[int, int], center: Pair, angle: float = 0.0, scale: float = 1.0,
                   method: Union[str, int] = "cubic", *,
                   angle_radians: Optional[float] = None) -> Pair:
    """The window a resample by `angle` degrees (or `angle_radians`) uses
    when none is given, as the pixwell tool chooses it. A turned resample
    keeps the whole turned picture. Without a turn it is the largest
    whole-pixel window whose every output position the kernel reaches, so
    scaling up leaves no black frame; where the picture is too small for
    that, or the library only copies, the whole turned-picture window
    again."""
    angle = radians_of(angle, angle_radians)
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



# `pixwell clean`'s defaults, the same in the tool and here.
CLEAN_MIN_CONFIDENCE = 60
# Its 1-bit rule after the flattening.
CLEAN_METHOD = "local"
# The 1-bit rule of the tool's bilevel and --bilevel, and binarize()'s.
BILEVEL_METHOD = "adaptive"
# The orientation confidence from which clean turns a page upright.
CLEAN_ORIENT_CONFIDENCE = 500


def _whole_level(name: str, value: Any, low: int, high: int) -> int:
    if isinstance(value, (bool, str)) or int(value) != value or not low <= int(value) <= high:
        raise InvalidArgumentError(f"{name} must be a whole number {low}..{high}, not {value!r}")
    return int(value)


def _cell_value(cell_size: Union[str, int]) -> int:
    """-1 for "auto", else the size: a power of two 4..128."""
    if cell_size == "auto":
        return -1
    size = _whole_level("cell_size", cell_size, 4, 128)
    if size & (size - 1):
        raise InvalidArgumentError(f"cell_size must be a power of two, not {cell_size!r}")
    return size


def _eight_bits_of_sixteen(levels: np.ndarray) -> np.ndarray:
    """16-bit levels (integers, or floats holding them) to 8 bits as the
    file readers scale 16-bit samples: round(v / 257), which is
    (v + 128) // 257 for whole levels; out of range clipped, NaN black."""
    if levels.dtype.kind == "f":
        wide = np.nan_to_num(levels.astype(np.float64), nan=0.0)
        return np.clip(np.floor(wide / 257.0 + 0.5), 0, 255).astype(np.uint8)
    wide = np.clip(levels.astype(np.int64), 0, 65535)
    return ((wide + 128) // 257).astype(np.uint8)


def _fix_library_bmp(data: bytearray, resolution: Resolution) -> bytes:
    """What the pixwell tool does to the library's own BMP file: the writer
    stores a color pixel plane 0 (red) first where BMP files store blue
    first, and it knows whole dots per inch only, so the file's exact pixels
    per metre go into the resolution fields."""
    if len(data) >= 54 and int.from_bytes(data[28:30], "little") == 24:
        offset = int.from_bytes(data[10:14], "little")
        width = int.from_bytes(data[18:22], "little", signed=True)
        height = abs(int.from_bytes(data[22:26], "little", signed=True))
        row_length = (width * 3 + 3) // 4 * 4
        if offset + row_length * height <= len(data):
            rows = np.frombuffer(data, np.uint8, row_length * height, offset)
            color = rows.reshape(height, row_length)[:, :width * 3].reshape(height, width, 3)
            color[:, :, [0, 2]] = color[:, :, [2, 0]]
    pels = resolution.pels_per_metre
    if pels is not None and len(data) >= 46:
        data[38:46] = b"".join(value.to_bytes(4, "little", signed=True) for value in pels)
    return bytes(data)


def _plain_bmp(data: bytes) -> bool:
    """An uncompressed BMP file, which the library's own reader takes."""
    return data[:2] == b"BM" and len(data) >= 34 and data[30:34] == bytes(4)


def _read(path: PathLike) -> bytes:
    with open(path, "rb") as stream:
        return stream.read()


def _check_format(data: bytes, name: str, format: Union[None, str, Sequence[str]]) -> None:
    """With `format` (a name, or several as Pillow's `formats`), the file
    must be of that format."""
    if not format:
        return
    wanted = [_files.format_named(word) for word in
              ([format] if isinstance(format, str) else format)]
    found = _files.detect_format(data)
    if found not in wanted:
        raise FileFormatError(f"{name}: not a {' or '.join(wanted)} file"
                              + (f" (it is {found})" if found else ""))


class Image:
    """One image object of the library. Use it as a context manager or call
    close(); it is also released when garbage collected.

    Arrays are H x W (gray) or H x W x 3 (red, green, blue), uint8, top row
    first. Files (BMP, PNG, TIFF, JPEG) are read and written by the pixwell
    tool's own file library where it is installed, so both give the same
    bytes, and by Pillow otherwise: the right way up (EXIF orientation
    applied), palettes applied, with the file's exact resolution.
    """

    def __init__(self, library: LibraryLike = None) -> None:
        """An empty image object of `library` (see load_library)."""
        self._library = load_library(library)
        self._lock = threading.RLock()
        handle = self._library.CreatePixwell()
        if not handle:
            raise PixwellMemoryError("CreatePixwell: out of memory")
        self._handle = handle
        self._channels = 3
        #: The resolution the input stated, exactly; outputs keep it. The
        #: library itself keeps whole dots per inch only.
        self.resolution = Resolution()
        #: The input's ICC color profile (bytes), carried to the output.
        self.icc_profile: Optional[bytes] = None
        #: The format of the file last loaded (None for arrays).
        self.format: Optional[str] = None
        #: How many pages the file holds (0 when not known; 1 for arrays).
        self.page_count = 1
        # Whether clean() made the picture a flattened document page.
        self._cleaned = False

    # ---- life time --------------------------------------------------------

    def close(self) -> None:
        """Releases the library's object; closing twice is harmless."""
        with self._lock:
            handle, self._handle = getattr(self, "_handle", None), None
            if handle:
                self._library.DestroyPixwell(handle)

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:
            pass

    def __enter__(self) -> "Image":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    @property
    def closed(self) -> bool:
        """True once close() was called."""
        return self._handle is None

    def _object(self) -> int:
        if self._handle is None:
            raise ClosedImageError("the image is closed")
        return self._handle

    @property
    def library(self) -> Library:
        """The loaded library this image belongs to."""
        return self._library

    @property
    def pels_per_metre(self) -> Optional[Tuple[int, int]]:
        """The resolution in whole pixels per metre, as a BMP file stores it
        (None when not stated)."""
        return self.resolution.pels_per_metre

    @pels_per_metre.setter
    def pels_per_metre(self, value: Optional[Sequence[int]]) -> None:
        self.resolution = Resolution() if value is None else \
            Resolution("metre", float(value[0]), float(value[1]))

    # ---- construction -----------------------------------------------------

    @classmethod
    def from_array(cls, array: Any, library: LibraryLike = None) -> "Image":
        """A new image holding `array` (H x W gray or H x W x 3 RGB, uint8)."""
        image = cls(library)
        try:
            image.load_array(array)
        except BaseException:
            image.close()
            raise
        return image

    @classmethod
    def from_bytes(cls, data: bytes, library: LibraryLike = None, name: str = "<bytes>",
                   format: FormatNames = None, auto_orient: bool = True) -> "Image":
        """A new image from a file held in memory (its first page); see
        load_bytes."""
        image = cls(library)
        try:
            image.load_bytes(data, name, format, auto_orient)
        except BaseException:
            image.close()
            raise
        return image

    @classmethod
    def from_bmp(cls, data: bytes, library: LibraryLike = None,
                 name: str = "<bytes>") -> "Image":
        """A new image from BMP file bytes (any format the file layer reads
        is taken, as from_bytes does)."""
        return cls.from_bytes(data, library, name)

    @classmethod
    def open(cls, path: PathLike, library: LibraryLike = None, format: FormatNames = None,
             auto_orient: bool = True) -> "Image":
        """The first page of a BMP, PNG, TIFF or JPEG file, its format found
        from its content; `format` ("png", or several as ("png", "tiff"))
        requires that format.
        FileFormatError names the file and what is wrong with it. The other
        pages of a TIFF file come from open_pages."""
        return cls.from_bytes(_read(path), library, os.fspath(path), format, auto_orient)

    @classmethod
    def open_pages(cls, path: PathLike, library: LibraryLike = None,
                   format: FormatNames = None,
                   auto_orient: bool = True) -> Iterator["Image"]:
        """Every page of the file, one image at a time, each decoded when it
        is reached (a multi-page TIFF file never lies in memory whole). The
        caller closes each image."""
        return cls.pages_from_bytes(_read(path), library, os.fspath(path), format, auto_orient)

    @classmethod
    def pages_from_bytes(cls, data: bytes, library: LibraryLike = None, name: str = "<bytes>",
                         format: FormatNames = None,
                         auto_orient: bool = True) -> Iterator["Image"]:
        """As open_pages, for a file held in memory."""
        data = bytes(data)
        _check_format(data, name, format)
        plain = data if _plain_bmp(data) else None
        for page in _files.read_pages(data, name, auto_orient, stored_order=True):
            image = cls(library)
            try:
                image._load_page(page, plain, name)
            except BaseException:
                image.close()
                raise
            yield image

    @classmethod
    def from_pillow(cls, picture: "PillowImage", library: LibraryLike = None) -> "Image":
        """A new image from a Pillow image, with Pillow's `dpi` and ICC
        profile. L and RGB are taken as they are; 16-bit and float gray
        (I;16, I;16B, I;16L, I, F: 16-bit levels, as Pillow opens 16-bit
        PNG and TIFF files) are scaled to 8 bits as open() scales a 16-bit
        file, round(v * 255 / 65535); other modes are converted to L or RGB."""
        if picture.mode.startswith("I") or picture.mode == "F":
            rows = _eight_bits_of_sixteen(np.asarray(picture))
        elif picture.mode not in ("L", "RGB"):
            # Gray as open() takes it: a gray palette is gray too.
            gray = picture.getbands() in (("1",), ("L",), ("L", "A"), ("L", "a")) or (
                picture.mode in ("P", "PA") and _pillow_files.gray_palette(picture))
            rows = np.asarray(picture.convert("L" if gray else "RGB"))
        else:
            rows = np.asarray(picture)
        image = cls.from_array(rows, library)
        dpi = picture.info.get("dpi")
        if dpi:
            image.resolution = Resolution.from_dpi(dpi)
        image.icc_profile = picture.info.get("icc_profile") or None
        return image

    def load_array(self, array: Any) -> None:
        """Loads the picture from an array (see pixel_rows for the layouts
        used without a copy). The resolution stays as it was."""
        self._set_rows(array)
        self._cleaned = False

    def _set_rows(self, array: Any) -> None:
        address, stride, step, keep = pixel_rows(array)
        height, width = keep.shape[:2]
        with self._lock:
            self._library.SetBitmap(self._object(), width, height, stride, step, address)
            if self.size != (width, height):
                raise PixwellMemoryError("SetBitmap: out of memory loading the picture")
            self._channels = 1 if keep.ndim == 2 else 3
        del keep

    def load_bytes(self, data: bytes, name: str = "<bytes>", format: FormatNames = None,
                   auto_orient: bool = True) -> None:
        """Loads the first page of a file held in memory: the right way up,
        in its colors, with its resolution and color profile. The image is
        left as it was when the file is refused (FileFormatError, naming
        `name` and the reason)."""
        data = bytes(data)
        _check_format(data, name, format)
        pages = _files.read_pages(data, name, auto_orient, stored_order=True)
        try:
            page = next(pages, None)
            if page is None:
                raise FileFormatError(f"{name}: the file holds no page")
            self._load_page(page, data if _plain_bmp(data) else None, name)
        finally:
            pages.close()

    def load_bmp(self, data: bytes, name: str = "<bytes>") -> None:
        """Loads a file held in memory, as load_bytes does (the name stays
        for the BMP files it was first written for)."""
        self.load_bytes(data, name)

    def _load_page(self, page: Page, plain_bmp: Optional[bytes], name: str) -> None:
        # Into a new object, as the tool loads every file: nothing of an
        # earlier file (the library's dots per inch) stays, and a failure
        # leaves this image as it was.
        handle = self._library.CreatePixwell()
        if not handle:
            raise PixwellMemoryError(f"{name}: out of memory creating the image object")
        try:
            hand_over = True
            if plain_bmp is not None:
                # The library's own reader checks the file as it checks any
                # host's; its rows are replaced where its stored-order,
                # palette-blind reading differs from the picture.
                loaded = self._library.SetBitmapImage(handle, plain_bmp, len(plain_bmp))
                if loaded == 1:
                    raise PixwellMemoryError(f"{name}: out of memory loading the picture (the "
                                             "library's reader could not obtain its planes)")
                if loaded != 0:
                    raise PixwellError(f"{name}: the library's reader returned {loaded}")
                hand_over = not page.top_down or not page.same_as_library_reader
            if hand_over:
                rows = page.rows if page.top_down else page.rows[::-1]
                rows = rows.reshape(page.height, -1)
                self._library.SetBitmap(handle, page.width, page.height, rows.strides[0],
                                        page.channels, rows.ctypes.data)
            width, height = ctypes.c_int32(), ctypes.c_int32()
            self._library.GetBitmapInfo(handle, ctypes.byref(width), ctypes.byref(height))
            if (width.value, height.value) != (page.width, page.height):
                raise PixwellMemoryError(f"{name}: out of memory loading the picture")
        except BaseException:
            self._library.DestroyPixwell(handle)
            raise
        with self._lock:
            if self._handle is None:
                self._library.DestroyPixwell(handle)
                raise ClosedImageError("the image is closed")
            old, self._handle = self._handle, handle
            self._library.DestroyPixwell(old)
            self._channels = page.channels
            self.resolution = page.resolution if page.resolution.known else Resolution()
            self.icc_profile = page.icc_profile
            self.format = page.format
            self.page_count = page.page_count
            self._cleaned = False

    # ---- size and resolution ---------------------------------------------

    @property
    def size(self) -> Tuple[int, int]:
        """(width, height) in pixels."""
        width, height = ctypes.c_int32(), ctypes.c_int32()
        with self._lock:
            self._library.GetBitmapInfo(self._object(), ctypes.byref(width), ctypes.byref(height))
        return width.value, height.value

    @property
    def width(self) -> int:
        """Width in pixels."""
        return self.size[0]

    @property
    def height(self) -> int:
        """Height in pixels."""
        return self.size[1]

    @property
    def channels(self) -> int:
        """1 for a gray picture, 3 for color; no operation changes it."""
        return self._channels

    @property
    def shape(self) -> Tuple[int, ...]:
        """The shape of the array that to_array() returns."""
        width, height = self.size
        return (height, width) if self._channels == 1 else (height, width, 3)

    @property
    def dpi(self) -> Tuple[float, float]:
        """(x, y) dots per inch as the file stated them: exact for a file in
        inches (300 stays 300), converted and rounded to hundredths for one in
        pixels per metre or cm (11811 per metre is 300.0); without a stated
        resolution what the library holds, (0, 0) when nothing stated one.
        `resolution` has the stated numbers and unit."""
        if self.resolution.known:
            return self.resolution.dpi
        x, y = ctypes.c_int32(), ctypes.c_int32()
        with self._lock:
            self._library.GetBitmapInfoDpi(self._object(), ctypes.byref(x), ctypes.byref(y))
        return float(x.value), float(y.value)

    # ---- reading back ----------------------------------------------------

    def to_array(self) -> np.ndarray:
        """The picture as a new array, top row first (RGB or gray)."""
        return self._stored_rows(rgb=True)

    def _stored_rows(self, rgb: bool) -> np.ndarray:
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
        return np.ascontiguousarray(rows[:, :, ::-1]) if rgb else rows

    def __array__(self, dtype: Any = None, copy: Optional[bool] = None) -> np.ndarray:
        """numpy.asarray(image): the pixels as to_array() gives them. They
        live in the library's object, so the array is always a copy: copy=False
        (numpy 2's "never copy") raises ValueError, as numpy asks."""
        if copy is False:
            raise ValueError("the pixels live in the library's object: an array of them is "
                             "always a copy")
        rows = self.to_array()
        return rows if dtype is None else rows.astype(dtype, copy=False)

    @property
    def bilevel_method(self) -> str:
        """The 1-bit rule save(bits=1) takes by default, as the tool's: Otsu's
        threshold for a page clean() made (pixwell clean's), else the
        adaptive threshold (pixwell bilevel's, binarize()'s)."""
        return CLEAN_METHOD if self._cleaned else BILEVEL_METHOD

    def to_page(self, bits: Optional[int] = None, method: Optional[str] = None) -> Page:
        """The picture as a page for the file layer: blue-green-red or gray
        rows, top row first, with the resolution and the color profile.
        bits=8 makes a color picture gray (the library's rule, as the tool's
        --gray); bits=1 makes packed 1-bit rows by binarize() with `method`
        (bilevel_method by default), as the tool's --bilevel and clean."""
        width, height = self.size
        if width <= 0 or height <= 0:
            raise InvalidArgumentError("no picture to write (its size is 0)")
        bits = _output_bits(bits, method)
        if bits is None:
            return Page(self._stored_rows(rgb=False), width, height, 8 * self._channels,
                        self.resolution, True, None, self.icc_profile)
        rows = self.to_array()
        if bits == 1:
            packed = binarize(rows, method or self.bilevel_method, library=self._library)
            return Page(packed, width, height, 1, self.resolution)
        gray = rows if rows.ndim == 2 else convert_24bpp_to_8bpp(rows, self._library)
        return Page(gray, width, height, 8, self.resolution)

    def to_bmp(self) -> bytes:
        """The picture as BMP file bytes (top-down; 24-bit, or 8-bit gray),
        written by the library and set right as the pixwell tool does."""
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
        return _fix_library_bmp(bytearray(memoryview(buffer)[:length]), self.resolution)

    def to_bytes(self, format: str = "BMP", bits: Optional[int] = None,
                 method: Optional[str] = None) -> bytes:
        """The picture as the bytes of a file of `format` (bmp, png, tiff,
        jpeg, pdf), as the pixwell tool writes it; `bits` and `method` as
        for save()."""
        format = _files.format_named(format)
        _refuse_bilevel_jpeg(format, _output_bits(bits, method), f"format {format}")
        if format == _files.BMP and bits is None:
            return self.to_bmp()
        return _files.encode_pages([self.to_page(bits, method)], format)

    def save(self, path: PathLike, format: Optional[str] = None, force: bool = True,
             bits: Optional[int] = None, method: Optional[str] = None) -> None:
        """Writes the picture to `path` in `format`, or the format its
        extension names (.bmp .png .tif .tiff .jpg .jpeg .pdf; BMP without
        one), as the tool writes its outputs: to a temporary file renamed
        into place, through symbolic links, keeping a replaced file's mode.
        With force=False an existing file is kept (FileExistsError).

        bits=1 writes a 1-bit file (G4 TIFF, 1-bit PNG or BMP, a PDF page of
        a G4 image) made by binarize() with `method`, by default the tool's
        (bilevel_method); a 1-bit JPEG is refused before any work, as JPEG
        has no 1-bit form. bits=8 writes a color picture as gray."""
        save_all(path, [self], bits, format, force, method)

    def to_pillow(self) -> "PillowImage":
        """The picture as a Pillow image (L or RGB) with its dpi and ICC
        profile in `info`."""
        from PIL import Image as PillowImage
        picture = PillowImage.fromarray(self.to_array(), "L" if self._channels == 1 else "RGB")
        if self.resolution.known:
            picture.info["dpi"] = self.resolution.dpi
        if self.icc_profile:
            picture.info["icc_profile"] = self.icc_profile
        return picture

    # ---- operations ------------------------------------------------------

    def resample(self, angle: float = 0.0, scale: float = 1.0, method: str = "cubic",
                 center: Optional[Pair] = None, window: Optional[Pair] = None,
                 fill: Union[str, int] = 0, *, angle_radians: Optional[float] = None) -> "Image":
        """Turns by `angle` degrees counter-clockwise (as Pillow's rotate and
        the tool's --angle; skew()'s angle turns the lines level), scales by
        `scale` and crops to `window` (width, height) source pixels around
        `center` (x, y). `angle_radians` gives the library's own unit
        instead. Defaults: the middle of the picture, and the window of
        default_window(): every corner of a turned picture, and without a
        turn the widest window the kernel fills, so no black frame. `fill`
        is what the uncovered corners take in every channel: 0 to 255,
        "black" (0, the default) or "white" (255)."""
        method_number = method_value(method)
        fill_value = fill_level(fill)
        angle = radians_of(angle, angle_radians)
        scale = _finite("scale", scale)
        with self._lock:
            width, height = self.size
            center_x, center_y = (width / 2.0, height / 2.0) if center is None \
                else _pair("center", center)
            if window is None:
                window = default_window((width, height), (center_x, center_y), scale=scale,
                                        method=method_number, angle_radians=angle)
            window_width, window_height = _pair("window", window)
            if fill_value == 0:
                result = self._library.Resample(self._object(), center_x, center_y,
                                                window_width, window_height, angle, scale,
                                                method_number)
            else:
                result = self._library.ResampleFill(self._object(), center_x, center_y,
                                                    window_width, window_height, angle, scale,
                                                    method_number, fill_value)
        check_result(result, "Resample" if fill_value == 0 else "ResampleFill")
        return self

    def remove_black_margin(self) -> "Image":
        """Crops to the non-black content, both sides trimmed to multiples of 4."""
        with self._lock:
            result = self._library.RemoveBlackMargin(self._object())
        check_result(result, "RemoveBlackMargin")
        return self

    #: Another name for remove_black_margin.
    trim = remove_black_margin

    def sharpen5(self, amount: float = 0.5) -> "Image":
        """Sharpens with the 5-point stencil by `amount` (0 keeps the picture)."""
        with self._lock:
            result = self._library.Sharpen5(self._object(), float(amount))
        check_result(result, "Sharpen5")
        return self

    def sharpen9(self, amount: float = 0.5) -> "Image":
        """Sharpens with the 9-point stencil by `amount` (0 keeps the picture)."""
        with self._lock:
            result = self._library.Sharpen9(self._object(), float(amount))
        check_result(result, "Sharpen9")
        return self

    def sharpen(self, amount: float = 0.5, stencil: int = 9) -> "Image":
        """sharpen5 or sharpen9 by `stencil` (5 or 9)."""
        if stencil == 5:
            return self.sharpen5(amount)
        if stencil == 9:
            return self.sharpen9(amount)
        raise InvalidArgumentError(f"stencil must be 5 or 9, not {stencil!r}")

    def sharpness(self, center: Optional[Pair] = None, window: Optional[Pair] = None,
                  angle: float = 0.0, *, angle_radians: Optional[float] = None) -> int:
        """The sharpness measure of a window (default: the whole picture),
        turned by `angle` degrees as resample() turns (or `angle_radians`)."""
        angle = radians_of(angle, angle_radians)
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

    # Dark borders. `tolerance` is the gray level 0..255 below which a pixel
    # (its mean over the channels) is dark; a row or column is border while
    # 3/4 of its pixels are dark, from each edge inward. 128 suits scans.

    def content_box(self, tolerance: int = 128) -> Optional[Tuple[int, int, int, int]]:
        """(left, top, width, height) of the content inside a dark border,
        or None when every line is border (nothing would be cropped)."""
        tolerance = _tolerance(tolerance)
        values = [ctypes.c_int32(0) for _ in range(4)]
        with self._lock:
            result = self._library.FindContentBox(self._object(), tolerance,
                                                  *[ctypes.byref(v) for v in values])
        if result == 1:
            return None
        check_result(result, "FindContentBox")
        return tuple(v.value for v in values)

    def remove_margin(self, tolerance: Optional[int] = None) -> "Image":
        """Without a tolerance, remove_black_margin(); with one, crops exactly
        to content_box(tolerance) (a picture that is border everywhere is
        kept as it is)."""
        if tolerance is None:
            return self.remove_black_margin()
        tolerance = _tolerance(tolerance)
        with self._lock:
            result = self._library.RemoveDarkMargin(self._object(), tolerance)
        if result != 1:
            check_result(result, "RemoveDarkMargin")
        return self

    # ---- skew (extension exports) -----------------------------------------

    def skew(self, max_angle: float = 15.0) -> Tuple[float, int]:
        """The skew of the page's lines as (angle, confidence): the angle in
        degrees, with the sign of resample's angle (and of the tool's
        --angle), so resample(angle) turns the lines level;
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

    def deskew(self, min_confidence: int = 200, max_angle: float = 15.0, method: str = "cubic",
               fill: Union[str, int] = 0) -> "Image":
        """Turns the page straight by the angle skew() measures, around its
        middle and keeping its size, when the confidence is at least
        min_confidence (0..1000); otherwise, and for angles Resample would
        not turn by (below 0.001 radian), the picture is left as it is.
        `fill` is what the uncovered corners take, as for resample().
        Returns the image, as the other operations do."""
        method_number = method_value(method)
        fill_value = fill_level(fill)
        if not 0 <= min_confidence <= 1000:
            raise InvalidArgumentError(f"min_confidence must be 0..1000, not {min_confidence!r}")
        degrees, confidence = self.skew(max_angle)
        angle = ctypes.c_float(math.radians(degrees)).value
        if confidence == 0 or confidence < min_confidence or abs(angle) < 0.001:
            return self
        with self._lock:
            width, height = self.size
            # One pixel short each way: the turned picture keeps its size.
            result = self._library.ResampleFill(self._object(), width / 2.0, height / 2.0,
                                                width - 1.0, height - 1.0, angle, 1.0,
                                                method_number, fill_value)
        check_result(result, "ResampleFill")
        return self

    # ---- orientation (extension export) ------------------------------------

    def orientation(self) -> Tuple[int, int]:
        """Which quarter turn makes the page upright, as (turn, confidence):
        the clockwise turn in degrees (0, 90, 180 or 270) and a confidence
        of 0..1000; 0 means nothing tells (a photo, a blank page, too little
        text), and the turn is then 0."""
        turn = ctypes.c_int32(0)
        confidence = ctypes.c_int32(0)
        with self._lock:
            result = self._library.MeasureOrientation(self._object(), ctypes.byref(turn),
                                                      ctypes.byref(confidence))
        check_result(result, "MeasureOrientation")
        return turn.value, confidence.value

    def upright(self, min_confidence: int = 500) -> "Image":
        """Turns the page by the quarter turn orientation() finds, exactly
        (pixels move, none is interpolated), when the confidence is at least
        min_confidence (1..1000); otherwise the picture is left as it is.
        Returns the image, as the other operations do."""
        if not 1 <= min_confidence <= 1000:
            raise InvalidArgumentError(f"min_confidence must be 1..1000, not {min_confidence!r}")
        turn, confidence = self.orientation()
        if turn != 0 and confidence >= min_confidence:
            self._turn_clockwise(turn)
        return self

    def _turn_clockwise(self, turn: int) -> None:
        """The exact turn by 90, 180 or 270 degrees clockwise."""
        resolution = self.resolution
        turned = np.ascontiguousarray(np.rot90(self.to_array(), -(turn // 90)))
        self._set_rows(turned)
        if turn != 180:
            # A quarter turn swaps the axes' resolutions.
            self.resolution = resolution._replace(x=resolution.y, y=resolution.x)

    # ---- document pages (extension exports) -------------------------------

    def border_level(self) -> Tuple[int, int]:
        """(level, paper level): the level below which a dark scanner bed
        around the paper lies, found from the picture's own levels, and the
        paper's level; the level is 0 when the edge is paper (no bed)."""
        level = ctypes.c_int32(0)
        paper = ctypes.c_int32(0)
        with self._lock:
            result = self._library.MeasureBorderLevel(self._object(), ctypes.byref(level),
                                                      ctypes.byref(paper))
        check_result(result, "MeasureBorderLevel")
        return level.value, paper.value

    def remove_bed(self, level: Optional[int] = None) -> "Image":
        """Paints the scanner bed (darker than `level`, reached from the edge
        through such pixels; None measures the level) white and crops the
        lines that are wholly bed. A picture that is all bed is left as it
        is. Returns the image."""
        if level is None:
            level = self.border_level()[0]
        level = _whole_level("level", level, 0, 255)
        with self._lock:
            result = self._library.RemoveBed(self._object(), level)
        if result != 1:
            check_result(result, "RemoveBed")
        return self

    def flatten(self, cell_size: Union[str, int] = "auto") -> "Image":
        """Divides every value by the paper's light, estimated in cells of
        cell_size pixels (a power of two 4..128, or "auto"): dim and uneven
        paper becomes white. Returns the image."""
        with self._lock:
            result = self._library.FlattenBackground(self._object(), _cell_value(cell_size))
        check_result(result, "FlattenBackground")
        return self

    def clean(self, border_level: Union[str, int] = "auto",
                   cell_size: Union[str, int] = "auto", max_angle: Optional[float] = 15.0,
                   min_confidence: int = CLEAN_MIN_CONFIDENCE,
                   orient: bool = True) -> Dict[str, Any]:
        """The document job of `pixwell clean` up to its 1-bit step: the page
        is turned upright first when `orient` and orientation() is confident
        (from CLEAN_ORIENT_CONFIDENCE on, as the tool), then becomes gray, the
        bed is removed (border_level "auto", "none" or
        1..255), the light flattened (cell_size "auto", "none" or a power of
        two 4..128) and the skew measured within max_angle degrees (None:
        not measured) and turned from min_confidence (0..1000) on. Returns
        what was measured and done."""
        if border_level == "auto":
            level = -1
        elif border_level == "none":
            level = 0
        else:
            level = _whole_level("border_level", border_level, 1, 255)
        cell = 0 if cell_size == "none" else _cell_value(cell_size)
        radians = 0.0
        if max_angle is not None:
            max_angle = _finite("max_angle", max_angle)
            if not 0.0 < max_angle <= 45.0:
                raise InvalidArgumentError(
                    f"max_angle must be above 0 and at most 45, not {max_angle!r}")
            radians = min(math.radians(max_angle), 0.785398185)
        min_confidence = _whole_level("min_confidence", min_confidence, 0, 1000)
        turn, turn_confidence = self.orientation() if orient else (0, 0)
        upright = turn != 0 and turn_confidence >= CLEAN_ORIENT_CONFIDENCE
        if upright:
            self._turn_clockwise(turn)
        report = (ctypes.c_int32 * 8)()
        angle = ctypes.c_float(0.0)
        with self._lock:
            result = self._library.CleanPage(self._object(), level, cell, radians, min_confidence,
                                             report, ctypes.byref(angle))
        check_result(result, "CleanPage")
        self._channels = 1
        self._cleaned = True
        return {"border_level": report[0], "bed_removed": bool(report[1]),
                "cropped_size": (report[2], report[3]), "cell_size": report[4],
                "skew": math.degrees(angle.value), "confidence": report[5],
                "turned": bool(report[6]), "paper_level": report[7],
                "orientation": (turn, turn_confidence), "turned_upright": upright}

    def __repr__(self) -> str:
        if self._handle is None:
            return "<pixwell.Image closed>"
        width, height = self.size
        return f"<pixwell.Image {width} x {height}, {self._channels} channel(s)>"


def _output_bits(bits: Optional[int], method: Optional[str]) -> Optional[int]:
    """The depth an output is converted to: None (as the picture is), 8 or 1."""
    if bits not in (None, 1, 8) or isinstance(bits, bool):
        raise InvalidArgumentError(f"bits must be 1 or 8 (or None: as the picture is), "
                                   f"not {bits!r}")
    if method is not None and bits != 1:
        raise InvalidArgumentError("method is the 1-bit rule: it needs bits=1")
    return bits


def _refuse_bilevel_jpeg(format: str, bits: Optional[int], what: str) -> None:
    """JPEG has no 1-bit form: a 1-bit page written as JPEG would be a
    lossy gray file many times the size of a G4 one. Refused before any
    work, as the tool refuses it."""
    if bits == 1 and format == _files.JPEG:
        raise InvalidArgumentError(f"{what}: 1-bit pages are not written as JPEG (name the "
                                   "output .png, .tif, .pdf or .bmp)")


def _pages_of(images: Iterable[Any], bits: Optional[int], method: Optional[str],
              library: LibraryLike) -> Iterator[Page]:
    """Each image (or array) as a page, one at a time."""
    for item in images:
        if isinstance(item, Image):
            yield item.to_page(bits, method)
        else:
            with Image.from_array(item, library) as image:
                yield image.to_page(bits, method)


def save_all(path: PathLike, images: Iterable[Any], bits: Optional[int] = None,
             format: Optional[str] = None, force: bool = True, method: Optional[str] = None,
             library: LibraryLike = None) -> None:
    """Writes the images (Image objects or arrays) as the pages of one file:
    a multi-page TIFF or a PDF, one page each, by the file library's writer
    (any format for a single image), as the tool writes its outputs, with
    Image.save()'s `format`, `force`, `bits` and `method`. The pages are
    made and handed to the writer one at a time, so an iterator of images
    is never held whole. A 1-bit JPEG, and more than one page for another
    format than TIFF or PDF, are refused before any work."""
    name = os.fspath(path)
    kind = _files.format_for(name, format)
    bits = _output_bits(bits, method)
    _refuse_bilevel_jpeg(kind, bits, name if not format else f"format {format}")
    count = len(images) if hasattr(images, "__len__") else None
    if count == 0:
        raise InvalidArgumentError(f"{name}: no image to write")
    if count is not None and count > 1 and kind not in _files.MULTI_PAGE_FORMATS:
        raise InvalidArgumentError(f"{name}: {count} pages: only a TIFF or PDF file holds more "
                                   "than one (name it .tif or .pdf, or give format=)")
    _files.check_output(name, force)
    if kind == _files.BMP and bits is None:
        # One picture, through the library's own BMP writer, as the tool
        # writes it.
        pages = iter(images)
        first = next(pages, None)
        if first is None:
            raise InvalidArgumentError(f"{name}: no image to write")
        if next(pages, None) is not None:
            raise InvalidArgumentError(f"{name}: more than one page: only a TIFF or PDF file "
                                       "holds more than one (name it .tif or .pdf, or give "
                                       "format=)")
        if isinstance(first, Image):
            data = first.to_bmp()
        else:
            with Image.from_array(first, library) as image:
                data = image.to_bmp()
        _files.write_bytes(data, name, force)
        return
    _files.write_pages(_pages_of(images, bits, method, library), kind, name, force,
                       page_count=count)
