"""Picture files in and out: the tool's own file layer (the PixwellFiles
library, through ctypes) when it is installed, Pillow otherwise.

With the file library Python decodes and encodes files with the very code
the pixwell tool uses, so both give the same bytes. Pillow is the fallback
for a build without it: the same formats, but its own reading of them.
"""

import ctypes
import os
import sys
import threading
from dataclasses import dataclass
from typing import Iterable, Iterator, List, NamedTuple, Optional, Sequence, Tuple

import numpy as np

from .errors import FileFormatError, LibraryNotFoundError, OutputError, PixwellMemoryError

BMP, PNG, TIFF, JPEG = "BMP", "PNG", "TIFF", "JPEG"
FORMATS = (BMP, PNG, TIFF, JPEG)
_FORMAT_NUMBERS = {BMP: 1, PNG: 2, TIFF: 3, JPEG: 4}
_FORMAT_NAMES = {number: name for name, number in _FORMAT_NUMBERS.items()}
# --format values and extensions, as the tool takes them.
_FORMAT_WORDS = {"bmp": BMP, "png": PNG, "tif": TIFF, "tiff": TIFF, "jpg": JPEG, "jpeg": JPEG}

NO_AUTO_ORIENT = 0x1
STORED_ORDER = 0x2
HEADERS_ONLY = 0x4
FORCE = 0x1

_OK, _END = 0, 1
_E_UNSUPPORTED, _E_DAMAGED, _E_TOO_LARGE, _E_OUT_OF_MEMORY = 2, 3, 4, 5
_E_INVALID_ARGUMENT, _E_WRITE, _E_EXISTS = 6, 7, 8

UNITS = ("none", "metre", "inch", "centimetre")


class Resolution(NamedTuple):
    """A resolution as the file stated it: `unit` is "metre", "inch",
    "centimetre" or "none", x and y pixels per unit."""
    unit: str = "none"
    x: float = 0.0
    y: float = 0.0

    @property
    def known(self) -> bool:
        """Both axes stated, in a unit."""
        return self.unit != "none" and self.x > 0 and self.y > 0

    def _per_metre(self, value: float) -> float:
        return {"metre": value, "inch": value / 0.0254, "centimetre": value * 100.0}[self.unit]

    @property
    def pels_per_metre(self) -> Optional[Tuple[int, int]]:
        """Whole pixels per metre as a BMP file stores them (the tool's
        rounding); None when not known."""
        if not self.known:
            return None
        pels = []
        for value in (self.x, self.y):
            rounded = int(np.floor(self._per_metre(value) + 0.5))
            pels.append(rounded if 1 <= rounded <= 0x7FFFFFFF else 0)
        return pels[0], pels[1]

    @property
    def dpi(self) -> Tuple[float, float]:
        """Dots per inch: the stated numbers for a file in inches, else the
        conversion rounded to hundredths, as `pixwell info` prints it (11811
        pixels per metre is 300.0); (0.0, 0.0) when not known."""
        if not self.known:
            return 0.0, 0.0
        if self.unit == "inch":
            return float(self.x), float(self.y)
        return (round(self._per_metre(self.x) * 0.0254, 2),
                round(self._per_metre(self.y) * 0.0254, 2))

    @classmethod
    def from_dpi(cls, dpi: Sequence[float]) -> "Resolution":
        """A resolution stated in dots per inch (Pillow's `dpi`)."""
        x, y = (float(dpi[0]), float(dpi[1]))
        return cls("inch", x, y) if x > 0 and y > 0 else cls()


@dataclass
class Page:
    """One decoded page, or one to encode. `rows`: H x W gray, H x W x 3
    blue-green-red, or H x ceil(W / 8) packed bits with `bits` 1 (the left
    pixel in the top bit, 1 white). Top row first unless `top_down` is
    False (a bottom-up BMP file read in stored order)."""
    rows: Optional[np.ndarray]
    width: int
    height: int
    bits: int
    resolution: Resolution
    top_down: bool = True
    format: Optional[str] = None
    icc_profile: Optional[bytes] = None
    orientation: int = 1
    same_as_library_reader: bool = False
    page_index: int = 0
    page_count: int = 0

    @property
    def channels(self) -> int:
        return 3 if self.bits == 24 else 1


def format_named(word: str) -> str:
    """BMP, PNG, TIFF or JPEG for a --format word or a format name."""
    key = str(word).lower().lstrip(".")
    if key not in _FORMAT_WORDS:
        raise FileFormatError(f"unknown format {word!r}; expected bmp, png, tiff or jpeg")
    return _FORMAT_WORDS[key]


def format_for(path: "os.PathLike[str] | str", format: Optional[str] = None) -> str:
    """The output format as the tool chooses it: `format` when given, else
    the name's extension (.bmp .png .tif .tiff .jpg .jpeg, any case); a name
    without an extension is BMP."""
    if format:
        return format_named(format)
    extension = os.path.splitext(os.fspath(path))[1]
    if extension in ("", "."):
        return BMP
    if extension[1:].lower() not in _FORMAT_WORDS:
        raise FileFormatError(f"{os.fspath(path)}: unknown output format {extension} (name it "
                              ".bmp, .png, .tif or .jpg, or give format=)")
    return _FORMAT_WORDS[extension[1:].lower()]


def detect_format(data: bytes) -> Optional[str]:
    """The format of a file from its first bytes; None for none known."""
    files = files_library()
    if files is not None:
        buffer = (ctypes.c_uint8 * min(len(data), 64)).from_buffer_copy(data[:64])
        return _FORMAT_NAMES.get(files.PixwellFilesDetectFormat(buffer, len(buffer)))
    for signature, name in ((b"BM", BMP), (b"\x89PNG", PNG), (b"II*\x00", TIFF),
                            (b"MM\x00*", TIFF), (b"\xff\xd8\xff", JPEG)):
        if data.startswith(signature):
            return name
    return None


# ---- the file library ------------------------------------------------------

class _PageStruct(ctypes.Structure):
    _fields_ = [("format", ctypes.c_int32), ("width", ctypes.c_int32),
                ("height", ctypes.c_int32), ("channels", ctypes.c_int32),
                ("topDown", ctypes.c_int32), ("reserved", ctypes.c_int32),
                ("rowStride", ctypes.c_int64), ("rows", ctypes.c_void_p),
                ("pageIndex", ctypes.c_int64), ("pageCount", ctypes.c_int64),
                ("resolutionUnit", ctypes.c_int32), ("orientation", ctypes.c_int32),
                ("resolutionX", ctypes.c_double), ("resolutionY", ctypes.c_double),
                ("dpiX", ctypes.c_double), ("dpiY", ctypes.c_double),
                ("iccProfile", ctypes.c_void_p), ("iccProfileSize", ctypes.c_uint32),
                ("sameAsLibraryReader", ctypes.c_int32)]


class _OutputPageStruct(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int32), ("height", ctypes.c_int32),
                ("bitsPerPixel", ctypes.c_int32), ("topDown", ctypes.c_int32),
                ("rowStride", ctypes.c_int64), ("rows", ctypes.c_void_p),
                ("resolutionUnit", ctypes.c_int32), ("reserved", ctypes.c_int32),
                ("resolutionX", ctypes.c_double), ("resolutionY", ctypes.c_double),
                ("iccProfile", ctypes.c_void_p), ("iccProfileSize", ctypes.c_uint32)]


_p = ctypes.c_void_p
_FILES_SIGNATURES = {
    "PixwellFilesLastMessage": (ctypes.c_char_p, []),
    "PixwellFilesDetectFormat": (ctypes.c_int32, [_p, ctypes.c_size_t]),
    "PixwellFilesFormatAvailable": (ctypes.c_int32, [ctypes.c_int32]),
    "PixwellFilesOpenReader": (ctypes.c_int32, [_p, ctypes.c_size_t, ctypes.c_char_p,
                                                ctypes.c_uint32, ctypes.POINTER(_p)]),
    "PixwellFilesNextPage": (ctypes.c_int32, [_p, ctypes.POINTER(_PageStruct)]),
    "PixwellFilesCloseReader": (None, [_p]),
    "PixwellFilesOpenWriter": (ctypes.c_int32, [ctypes.c_int32, ctypes.c_char_p,
                                                ctypes.POINTER(_p)]),
    "PixwellFilesAddPage": (ctypes.c_int32, [_p, ctypes.POINTER(_OutputPageStruct)]),
    "PixwellFilesTakeBytes": (ctypes.c_int32, [_p, ctypes.POINTER(_p),
                                               ctypes.POINTER(ctypes.c_size_t)]),
    "PixwellFilesWriteFile": (ctypes.c_int32, [_p, ctypes.c_char_p, ctypes.c_uint32]),
    "PixwellFilesCloseWriter": (None, [_p]),
    "PixwellFilesFree": (None, [_p]),
    "PixwellFilesSetPageCount": (ctypes.c_int32, [_p, ctypes.c_int64]),
    "PixwellFilesWriteBytes": (ctypes.c_int32, [ctypes.c_char_p, _p, ctypes.c_size_t,
                                                ctypes.c_uint32]),
    "PixwellFilesCheckOutput": (ctypes.c_int32, [ctypes.c_char_p, ctypes.c_uint32]),
}

if sys.platform == "win32":
    _FILES_NAMES = ["PixwellFiles.dll"]
elif sys.platform == "darwin":
    _FILES_NAMES = ["libPixwellFiles.dylib", "libPixwellFiles.1.dylib"]
else:
    _FILES_NAMES = ["libPixwellFiles.so", "libPixwellFiles.so.1"]


class FilesLibrary:
    """The loaded PixwellFiles library with its functions declared."""

    def __init__(self, dll: ctypes.CDLL, path: str) -> None:
        self.dll = dll
        self.path = path
        for name, (result, arguments) in _FILES_SIGNATURES.items():
            try:
                function = getattr(dll, name)
            except AttributeError:
                raise LibraryNotFoundError(f"{path!r} does not export {name}; it is not the "
                                           "Pixwell file library") from None
            function.restype = result
            function.argtypes = arguments
            setattr(self, name, function)

    def __repr__(self) -> str:
        return f"<pixwell file library {self.path!r}>"

    def failure(self, result: int, name: str, what: str) -> Exception:
        """The exception for a failed call, with the library's message."""
        message = (self.PixwellFilesLastMessage() or b"").decode("utf-8", "replace")
        message = message or f"{name}: {what} failed ({result})"
        if result == _E_OUT_OF_MEMORY:
            return PixwellMemoryError(message)
        if result == _E_TOO_LARGE:
            return PixwellMemoryError(message)
        if result == _E_EXISTS:
            return FileExistsError(message)
        if result == _E_WRITE:
            return OutputError(message)
        return FileFormatError(message)

    def output_failure(self, result: int, name: str) -> Exception:
        """The exception for an output not written: FileExistsError for an
        existing file kept, else an OutputError (or a memory error)."""
        error = self.failure(result, name, "writing")
        if isinstance(error, (OSError, PixwellMemoryError)):
            return error
        return OutputError(str(error))


_files_state = {"loaded": False, "library": None}
_files_lock = threading.Lock()


def _files_candidates() -> List[str]:
    from ._native import _library_folders, load_library
    folders = []
    try:
        folders.append(os.path.dirname(load_library().path))
    except LibraryNotFoundError:
        pass
    folders.extend(_library_folders())
    paths = [os.path.join(folder, name) for folder in dict.fromkeys(folders) if folder
             for name in _FILES_NAMES]
    return [path for path in paths if os.path.exists(path)]


def files_library() -> Optional[FilesLibrary]:
    """The file library: $PIXWELL_FILES_LIBRARY (a path or a bare name the
    system's search finds; "pillow" to use Pillow), else the one beside the
    image library or where `cmake --install` puts it; None when there is
    none, and Pillow reads and writes the files."""
    with _files_lock:
        if _files_state["loaded"]:
            return _files_state["library"]
        named = os.environ.get("PIXWELL_FILES_LIBRARY") or None
        library = None
        if named and named.lower() == "pillow":
            library = None
        elif named:
            from ._native import open_shared_library
            dll, path = open_shared_library(named, "the Pixwell file library")
            library = FilesLibrary(dll, path)
        else:
            for path in _files_candidates():
                try:
                    library = FilesLibrary(ctypes.CDLL(path), path)
                    break
                except (OSError, LibraryNotFoundError):
                    continue
        _files_state.update(loaded=True, library=library)
        return library


def use_files_library(library: "FilesLibrary | str | None") -> None:
    """Chooses the file layer: a FilesLibrary, a path, or None for Pillow
    (the next files_library() call searches again after reset_files_library)."""
    if isinstance(library, str):
        from ._native import open_shared_library
        dll, path = open_shared_library(library, "the Pixwell file library")
        library = FilesLibrary(dll, path)
    with _files_lock:
        _files_state.update(loaded=True, library=library)


def reset_files_library() -> None:
    """Forgets the choice; the next use searches again."""
    with _files_lock:
        _files_state.update(loaded=False, library=None)


def _library_pages(files: FilesLibrary, data: bytes, name: str, flags: int) -> Iterator[Page]:
    reader = ctypes.c_void_p()
    buffer = (ctypes.c_uint8 * len(data)).from_buffer_copy(data) if data else None
    result = files.PixwellFilesOpenReader(buffer, len(data), name.encode("utf-8", "replace"),
                                          flags, ctypes.byref(reader))
    del buffer  # the reader keeps its own copy
    if result != _OK:
        raise files.failure(result, name, "reading")
    try:
        while True:
            page = _PageStruct()
            result = files.PixwellFilesNextPage(reader, ctypes.byref(page))
            if result == _END:
                return
            if result != _OK:
                raise files.failure(result, name, "decoding")
            yield _page_of(page)
    finally:
        files.PixwellFilesCloseReader(reader)


def _page_of(page: _PageStruct) -> Page:
    width, height, channels = page.width, page.height, page.channels
    rows = None
    if page.rows:
        stored = np.ctypeslib.as_array(ctypes.cast(page.rows, ctypes.POINTER(ctypes.c_uint8)),
                                       (height, page.rowStride))
        rows = stored[:, :width * channels].copy()
        if channels == 3:
            rows = rows.reshape(height, width, 3)
    icc = ctypes.string_at(page.iccProfile, page.iccProfileSize) if page.iccProfile else None
    unit = UNITS[page.resolutionUnit] if 0 <= page.resolutionUnit < len(UNITS) else "none"
    return Page(rows, width, height, 8 * channels,
                Resolution(unit, page.resolutionX, page.resolutionY), bool(page.topDown),
                _FORMAT_NAMES.get(page.format), icc, page.orientation,
                bool(page.sameAsLibraryReader), page.pageIndex, page.pageCount)


def _output_page(page: Page) -> Tuple[_OutputPageStruct, np.ndarray]:
    rows = np.ascontiguousarray(page.rows, np.uint8).reshape(page.height, -1)
    length = rows.shape[1]
    stride = (length + 3) // 4 * 4
    padded = np.zeros((page.height, stride), np.uint8)
    padded[:, :length] = rows
    resolution = page.resolution if page.resolution.known else Resolution()
    icc = page.icc_profile or b""
    icc_buffer = ctypes.create_string_buffer(icc, len(icc)) if icc else None
    out = _OutputPageStruct(page.width, page.height, page.bits, 1 if page.top_down else 0,
                            stride, padded.ctypes.data, UNITS.index(resolution.unit), 0,
                            resolution.x, resolution.y,
                            ctypes.cast(icc_buffer, ctypes.c_void_p) if icc else None, len(icc))
    return out, (padded, icc_buffer)


def _library_writer(files: FilesLibrary, pages: Iterable[Page], format: str, name: str,
                    page_count: Optional[int]):
    writer = ctypes.c_void_p()
    result = files.PixwellFilesOpenWriter(_FORMAT_NUMBERS[format],
                                          name.encode("utf-8", "replace"), ctypes.byref(writer))
    if result != _OK:
        raise files.failure(result, name, "writing")
    try:
        if page_count is None and hasattr(pages, "__len__"):
            page_count = len(pages)
        # Only TIFF pages carry their number; the other formats refuse a
        # second page when it comes.
        if page_count and format == TIFF:
            result = files.PixwellFilesSetPageCount(writer, page_count)
            if result != _OK:
                raise files.failure(result, name, "writing")
        for page in pages:
            out, keep = _output_page(page)
            result = files.PixwellFilesAddPage(writer, ctypes.byref(out))
            del keep
            if result != _OK:
                raise files.failure(result, name, "encoding")
    except BaseException:
        files.PixwellFilesCloseWriter(writer)
        raise
    return writer


# ---- Pillow, where the file library is not built -----------------------------

def _pillow():
    try:
        from PIL import Image as PillowImage
    except ImportError:
        raise LibraryNotFoundError("reading and writing PNG, TIFF and JPEG files needs the "
                                   "Pixwell file library (libPixwellFiles) or Pillow "
                                   "(Debian: python3-pil)") from None
    return PillowImage


def _pillow_pages(data: bytes, name: str, flags: int) -> Iterator[Page]:
    import io
    pillow = _pillow()
    from PIL import ImageOps, UnidentifiedImageError
    kind = detect_format(data)
    if kind is None:
        raise FileFormatError(f"{name}: not a BMP, PNG, TIFF or JPEG file")
    try:
        picture = pillow.open(io.BytesIO(data))
        count = getattr(picture, "n_frames", 1)
        for index in range(count):
            picture.seek(index)
            frame = picture
            if not flags & NO_AUTO_ORIENT and kind != BMP:
                frame = ImageOps.exif_transpose(picture)
            yield _pillow_page(frame, kind, index, count)
    except UnidentifiedImageError:
        raise FileFormatError(f"{name}: damaged or unsupported {kind} file") from None
    except (OSError, SyntaxError, ValueError, EOFError) as error:
        raise FileFormatError(f"{name}: damaged or unsupported {kind} file ({error})") from None


def _pillow_page(picture, kind: str, index: int, count: int) -> Page:
    # As the file library reads them: alpha dropped, 16-bit samples scaled.
    gray = picture.mode in ("1", "L", "LA", "La", "I;16", "I;16B", "I;16L", "I", "F") or (
        picture.mode in ("P", "PA") and _gray_palette(picture))
    # Pillow opens 16-bit gray PNG files as 32-bit "I" pictures.
    if picture.mode.startswith("I;16") or (picture.mode == "I" and kind == PNG):
        wide = np.asarray(picture, np.uint32)
        rows = ((wide * 255 + 32767) // 65535).astype(np.uint8)
        converted = picture
    else:
        converted = picture.convert("L" if gray else "RGB")
        rows = np.asarray(converted)
    if not gray:
        rows = np.ascontiguousarray(rows[:, :, ::-1])
    dpi = picture.info.get("dpi")
    resolution = Resolution.from_dpi(dpi) if dpi else Resolution()
    if kind in (BMP, PNG) and resolution.known:
        # These store pixels per metre; Pillow divides them by 39.3701.
        resolution = Resolution("metre", float(round(resolution.x * 39.3701)),
                                float(round(resolution.y * 39.3701)))
    return Page(np.ascontiguousarray(rows), converted.width, converted.height,
                8 if gray else 24, resolution, True,
                kind, picture.info.get("icc_profile"), 1, False, index, count)


def _gray_palette(picture) -> bool:
    palette = picture.getpalette() or []
    entries = [palette[k:k + 3] for k in range(0, len(palette), 3)]
    return all(r == g == b for r, g, b in entries)


def _pillow_bytes(pages: Sequence[Page], format: str, name: str) -> bytes:
    import io
    pillow = _pillow()
    pictures = []
    for page in pages:
        if page.bits == 1:
            bits = np.unpackbits(np.asarray(page.rows, np.uint8), axis=1)[:, :page.width]
            picture = pillow.fromarray((bits * 255).astype(np.uint8), "L").convert("1")
        elif page.bits == 8:
            picture = pillow.fromarray(np.asarray(page.rows, np.uint8), "L")
        else:
            picture = pillow.fromarray(np.ascontiguousarray(page.rows[:, :, ::-1]), "RGB")
        if not page.top_down:
            picture = picture.transpose(pillow.Transpose.FLIP_TOP_BOTTOM)
        pictures.append(picture)
    if len(pictures) > 1 and format != TIFF:
        raise FileFormatError(f"{name}: {len(pictures)} pages: only a TIFF file holds more "
                              "than one")
    options = {}
    first = pages[0]
    if first.resolution.known:
        options["dpi"] = first.resolution.dpi
    if first.icc_profile:
        options["icc_profile"] = first.icc_profile
    if format == TIFF and len(pictures) > 1:
        options.update(save_all=True, append_images=pictures[1:])
    if format == JPEG:
        options["quality"] = 90
    stream = io.BytesIO()
    pictures[0].save(stream, format, **options)
    return stream.getvalue()


# ---- the file layer's interface -----------------------------------------------

def read_pages(data: bytes, name: str = "<bytes>", auto_orient: bool = True,
               stored_order: bool = False) -> Iterator[Page]:
    """The file's pages one at a time, each decoded when it is reached.
    Damaged, truncated or unknown files raise FileFormatError naming `name`
    and what is wrong."""
    flags = (0 if auto_orient else NO_AUTO_ORIENT) | (STORED_ORDER if stored_order else 0)
    files = files_library()
    if files is not None:
        return _library_pages(files, bytes(data), name, flags)
    return _pillow_pages(bytes(data), name, flags)


def encode_pages(pages: Iterable[Page], format: str, name: str = "<bytes>",
                 page_count: Optional[int] = None) -> bytes:
    """The pages as the bytes of one file of `format`. TIFF pages are
    numbered "n of `page_count`" as the tool numbers them (by default the
    length of a list of pages; not known for other iterables); the file must
    then hold that many pages."""
    files = files_library()
    if files is None:
        return _pillow_bytes(list(pages), format, name)
    writer = _library_writer(files, pages, format, name, page_count)
    try:
        block, size = ctypes.c_void_p(), ctypes.c_size_t()
        result = files.PixwellFilesTakeBytes(writer, ctypes.byref(block), ctypes.byref(size))
        if result != _OK:
            raise files.failure(result, name, "writing")
        try:
            return ctypes.string_at(block, size.value)
        finally:
            files.PixwellFilesFree(block)
    finally:
        files.PixwellFilesCloseWriter(writer)


def write_pages(pages: Iterable[Page], format: str, path: str, force: bool,
                page_count: Optional[int] = None) -> None:
    """Writes the pages to `path` as the tool writes its outputs (see
    encode_pages for `page_count`)."""
    files = files_library()
    if files is None:
        from ._output import write_output
        write_output(path, encode_pages(pages, format, path), force)
        return
    writer = _library_writer(files, pages, format, path, page_count)
    try:
        result = files.PixwellFilesWriteFile(writer, os.fsencode(path), FORCE if force else 0)
        if result != _OK:
            raise files.output_failure(result, path)
    finally:
        files.PixwellFilesCloseWriter(writer)


def write_bytes(data: bytes, path: str, force: bool) -> None:
    """Writes finished file bytes (the image library's own BMP file) to
    `path` as the tool writes its outputs: through the file library's
    writing code when it is there."""
    files = files_library()
    if files is None:
        from ._output import write_output
        write_output(path, data, force)
        return
    path = os.fspath(path)
    data = bytes(data)
    result = files.PixwellFilesWriteBytes(os.fsencode(path), data, len(data),
                                          FORCE if force else 0)
    if result != _OK:
        raise files.output_failure(result, path)


def check_output(path: str, force: bool) -> None:
    """Refuses, before any work, an output the tool would refuse
    (FileExistsError for an existing file without `force`)."""
    files = files_library()
    path = os.fspath(path)
    if files is None:
        from ._output import check_without_library
        check_without_library(path, force)
        return
    result = files.PixwellFilesCheckOutput(os.fsencode(path), FORCE if force else 0)
    if result != _OK:
        raise files.output_failure(result, path)


def page_count_of(data: bytes, name: str = "<bytes>") -> Optional[int]:
    """How many pages the file holds, as the tool counts them before
    converting it (None when the file library is not there or the file's
    header does not read; decoding it says why)."""
    files = files_library()
    if files is None:
        return None
    try:
        for page in _library_pages(files, bytes(data), name, HEADERS_ONLY):
            return page.page_count or None
    except (FileFormatError, PixwellMemoryError):
        return None
    return None
