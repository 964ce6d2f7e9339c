"""The file layer through the PixwellFiles library (ctypes): Python decodes,
encodes and writes files with the very code the pixwell tool uses, so both
give the same bytes."""

import ctypes
import os
import sys
import threading
from typing import Iterable, Iterator, List, Optional, Tuple

import numpy as np

from ._loading import library_folders, open_shared_library
from ._native import load_library
from ._pages import BMP, JPEG, PDF, PNG, TIFF, Page, Resolution
from .errors import FileFormatError, LibraryNotFoundError, OutputError, PixwellMemoryError

_FORMAT_NUMBERS = {BMP: 1, PNG: 2, TIFF: 3, JPEG: 4, PDF: 5}
_FORMAT_NAMES = {number: name for name, number in _FORMAT_NUMBERS.items()}

NO_AUTO_ORIENT = 0x1
STORED_ORDER = 0x2
HEADERS_ONLY = 0x4
FORCE = 0x1

_OK, _END = 0, 1
_E_UNSUPPORTED, _E_DAMAGED, _E_TOO_LARGE, _E_OUT_OF_MEMORY = 2, 3, 4, 5
_E_INVALID_ARGUMENT, _E_WRITE, _E_EXISTS = 6, 7, 8
# The library's resolution units, by number.
UNITS = ("none", "metre", "inch", "centimetre")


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

    # The file layer's interface, as _pillow_files has it.

    def read_pages(self, data: bytes, name: str, auto_orient: bool,
                   stored_order: bool) -> Iterator[Page]:
        """The file's pages one at a time, each decoded when it is reached."""
        flags = (0 if auto_orient else NO_AUTO_ORIENT) | (STORED_ORDER if stored_order else 0)
        return _library_pages(self, data, name, flags)

    def encode_pages(self, pages: Iterable[Page], format: str, name: str,
                     page_count: Optional[int] = None) -> bytes:
        """The pages as the bytes of one file of `format`."""
        writer = _library_writer(self, pages, format, name, page_count)
        try:
            block, size = ctypes.c_void_p(), ctypes.c_size_t()
            result = self.PixwellFilesTakeBytes(writer, ctypes.byref(block), ctypes.byref(size))
            if result != _OK:
                raise self.failure(result, name, "writing")
            try:
                return ctypes.string_at(block, size.value)
            finally:
                self.PixwellFilesFree(block)
        finally:
            self.PixwellFilesCloseWriter(writer)

    def write_pages(self, pages: Iterable[Page], format: str, path: str, force: bool,
                    page_count: Optional[int] = None) -> None:
        """Writes the pages to `path` as the tool writes its outputs."""
        writer = _library_writer(self, pages, format, path, page_count)
        try:
            result = self.PixwellFilesWriteFile(writer, os.fsencode(path), FORCE if force else 0)
            if result != _OK:
                raise self.output_failure(result, path)
        finally:
            self.PixwellFilesCloseWriter(writer)

    def write_bytes(self, data: bytes, path: str, force: bool) -> None:
        """Writes finished file bytes to `path` as the tool writes its outputs."""
        result = self.PixwellFilesWriteBytes(os.fsencode(path), data, len(data),
                                             FORCE if force else 0)
        if result != _OK:
            raise self.output_failure(result, path)

    def check_output(self, path: str, force: bool) -> None:
        """Refuses, before any work, an output the tool would refuse."""
        result = self.PixwellFilesCheckOutput(os.fsencode(path), FORCE if force else 0)
        if result != _OK:
            raise self.output_failure(result, path)

    def page_count_of(self, data: bytes, name: str) -> Optional[int]:
        """How many pages the file holds, from its headers alone (None when
        they do not read; decoding the file says why)."""
        try:
            for page in _library_pages(self, data, name, HEADERS_ONLY):
                return page.page_count or None
        except (FileFormatError, PixwellMemoryError):
            return None
        return None

    def detect_format(self, data: bytes) -> Optional[str]:
        """The format of a file from its first bytes; None for none known."""
        buffer = (ctypes.c_uint8 * min(len(data), 64)).from_buffer_copy(data[:64])
        return _FORMAT_NAMES.get(self.PixwellFilesDetectFormat(buffer, len(buffer)))


_files_state = {"loaded": False, "library": None}
_files_lock = threading.Lock()


def _files_candidates() -> List[str]:
    folders = []
    try:
        folders.append(os.path.dirname(load_library().path))
    except LibraryNotFoundError:
        pass
    folders.extend(library_folders())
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
        # Only TIFF pages carry their number; PDF takes any number of pages,
        # the other formats refuse a second page when it comes.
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
