"""The image library: finding it and declaring its functions (the sixteen,
then the extensions)."""

import ctypes
import ctypes.util
import os
import sys
import threading
from typing import List, Optional

from ._loading import is_bare_name, library_folders, open_shared_library
from .errors import LibraryNotFoundError

E_INVALIDARG = -2147024809  # 0x80070057 as int32
E_OUTOFMEMORY = -2147024882  # 0x8007000E as int32

_c_uint8_p = ctypes.POINTER(ctypes.c_uint8)
_c_int32_p = ctypes.POINTER(ctypes.c_int32)
_c_uint32_p = ctypes.POINTER(ctypes.c_uint32)

# name: (result type, argument types), exactly as the C header declares them.
# Pointers to pixels travel as c_void_p so a numpy address passes as it is.
SIGNATURES = {
    "CreatePixwell": (ctypes.c_void_p, []),
    "DestroyPixwell": (None, [ctypes.c_void_p]),
    "SetBitmap": (ctypes.c_int32, [ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32,
                                   ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p]),
    "GetBitmap": (ctypes.c_int32, [ctypes.c_void_p, _c_int32_p, _c_int32_p,
                                   ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p]),
    "GetBitmapInfo": (ctypes.c_int32, [ctypes.c_void_p, _c_int32_p, _c_int32_p]),
    "GetBitmapInfoDpi": (ctypes.c_int32, [ctypes.c_void_p, _c_int32_p, _c_int32_p]),
    "SetBitmapImage": (ctypes.c_int32, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32]),
    "GetBitmapImage": (ctypes.c_int32, [ctypes.c_void_p, _c_uint32_p, ctypes.c_void_p]),
    "Resample": (ctypes.c_int32, [ctypes.c_void_p, ctypes.c_float, ctypes.c_float,
                                  ctypes.c_float, ctypes.c_float, ctypes.c_float,
                                  ctypes.c_float, ctypes.c_int32]),
    "RemoveBlackMargin": (ctypes.c_int32, [ctypes.c_void_p]),
    "Sharpen5": (ctypes.c_int32, [ctypes.c_void_p, ctypes.c_float]),
    "Sharpen9": (ctypes.c_int32, [ctypes.c_void_p, ctypes.c_float]),
    "GetSharpness": (ctypes.c_int32, [ctypes.c_void_p, ctypes.c_float, ctypes.c_float,
                                      ctypes.c_float, ctypes.c_float, ctypes.c_float,
                                      _c_int32_p]),
    "ConvertBmp24bpp_to_8bpp": (ctypes.c_void_p, [ctypes.c_int32, ctypes.c_int32,
                                                  ctypes.c_int32, ctypes.c_int32,
                                                  ctypes.c_void_p]),
    "ConvertBmp8bpp_to_1bpp": (ctypes.c_void_p, [ctypes.c_int32, ctypes.c_int32,
                                                 ctypes.c_int32, ctypes.c_int32,
                                                 ctypes.c_void_p]),
    "ConvertBmp24bpp_to_1bpp": (ctypes.c_void_p, [ctypes.c_int32, ctypes.c_int32,
                                                  ctypes.c_int32, ctypes.c_int32,
                                                  ctypes.c_void_p]),
    # Extension exports (ordinals 17 and up).
    "MeasureSkew": (ctypes.c_int32, [ctypes.c_void_p, ctypes.c_float,
                                     ctypes.POINTER(ctypes.c_float), _c_int32_p]),
    "FindContentBox": (ctypes.c_int32, [ctypes.c_void_p, ctypes.c_int32, _c_int32_p, _c_int32_p,
                                        _c_int32_p, _c_int32_p]),
    "RemoveDarkMargin": (ctypes.c_int32, [ctypes.c_void_p, ctypes.c_int32]),
    "BinarizeBmp8bpp_to_1bpp": (ctypes.c_void_p, [ctypes.c_int32, ctypes.c_int32,
                                                  ctypes.c_int32, ctypes.c_int32,
                                                  ctypes.c_void_p, ctypes.c_int32,
                                                  ctypes.c_int32, ctypes.c_int32,
                                                  ctypes.c_float]),
    "BinarizeBmp24bpp_to_1bpp": (ctypes.c_void_p, [ctypes.c_int32, ctypes.c_int32,
                                                   ctypes.c_int32, ctypes.c_int32,
                                                   ctypes.c_void_p, ctypes.c_int32,
                                                   ctypes.c_int32, ctypes.c_int32,
                                                   ctypes.c_float]),
    "ResampleFill": (ctypes.c_int32, [ctypes.c_void_p, ctypes.c_float, ctypes.c_float,
                                      ctypes.c_float, ctypes.c_float, ctypes.c_float,
                                      ctypes.c_float, ctypes.c_int32, ctypes.c_int32]),
    "MeasureBorderLevel": (ctypes.c_int32, [ctypes.c_void_p, _c_int32_p, _c_int32_p]),
    "RemoveBed": (ctypes.c_int32, [ctypes.c_void_p, ctypes.c_int32]),
    "FlattenBackground": (ctypes.c_int32, [ctypes.c_void_p, ctypes.c_int32]),
    "CleanPage": (ctypes.c_int32, [ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32,
                                   ctypes.c_float, ctypes.c_int32, _c_int32_p,
                                   ctypes.POINTER(ctypes.c_float)]),
    "MeasureOrientation": (ctypes.c_int32, [ctypes.c_void_p, _c_int32_p, _c_int32_p]),
    "FindPageQuad": (ctypes.c_int32, [ctypes.c_void_p, _c_int32_p, _c_int32_p]),
    "WarpQuad": (ctypes.c_int32, [ctypes.c_void_p, ctypes.POINTER(ctypes.c_float),
                                  ctypes.c_int32, ctypes.c_int32, ctypes.c_int32,
                                  ctypes.c_int32]),
}

# GetBitmapImage and GetSharpness each use one scratch buffer for the whole
# process, so no two calls of the same function may overlap.
WRITER_LOCK = threading.Lock()
SHARPNESS_LOCK = threading.Lock()

if sys.platform == "win32":
    _FILE_NAMES = ["PixwellAPI.dll"]
elif sys.platform == "darwin":
    _FILE_NAMES = ["libPixwellAPI.dylib", "libPixwellAPI.1.dylib"]
else:
    _FILE_NAMES = ["libPixwellAPI.so", "libPixwellAPI.so.1"]


def candidate_paths() -> List[str]:
    """Every file the search tries, in order, when no library is named."""
    paths = [os.path.join(folder, name)
             for folder in library_folders() for name in _FILE_NAMES]
    found = ctypes.util.find_library("PixwellAPI")
    if found:
        paths.append(found)
    # Last, the bare names, which the loader's own search (LD_LIBRARY_PATH,
    # its cache) may find where find_library does not look.
    paths.extend(name for name in _FILE_NAMES if name != found)
    return paths


class Library:
    """One loaded copy of the shared library with its functions declared.
    `path` is the file that was loaded."""

    def __init__(self, path: str, dll: Optional[ctypes.CDLL] = None) -> None:
        if dll is None:
            dll, path = open_shared_library(path, "the Pixwell library")
        self.dll = dll
        self.path = path
        for name, (result, arguments) in SIGNATURES.items():
            try:
                function = getattr(self.dll, name)
            except AttributeError:
                raise LibraryNotFoundError(f"{path!r} does not export {name}; "
                                           "it is not the Pixwell library") from None
            function.restype = result
            function.argtypes = arguments
            setattr(self, name, function)
        self.release_block = _block_releaser()

    def __repr__(self) -> str:
        return f"<pixwell.Library {self.path!r}>"


def _block_releaser():
    """The function that releases a conversion's block on this platform."""
    if sys.platform == "win32":
        kernel32 = ctypes.WinDLL("kernel32")
        global_free = kernel32.GlobalFree
        global_free.restype = ctypes.c_void_p
        global_free.argtypes = [ctypes.c_void_p]
        return global_free
    libc = ctypes.CDLL(ctypes.util.find_library("c") or None)
    free = libc.free
    free.restype = None
    free.argtypes = [ctypes.c_void_p]
    return free


_loaded = {}
_loaded_lock = threading.Lock()


def load_library(path: "str | os.PathLike[str] | Library | None" = None) -> Library:
    """The library at `path`, else at $PIXWELL_LIBRARY, else the first one
    found where `cmake --install` puts it, else through the system's search.
    A bare file name (libPixwellAPI.so.1) is looked up by the system's
    search as the loader does it. Each file is loaded once."""
    if isinstance(path, Library):
        return path
    if path is None:
        path = os.environ.get("PIXWELL_LIBRARY") or None
    with _loaded_lock:
        key = None if path is None else os.fspath(path)
        if key is not None and not is_bare_name(key):
            key = os.path.abspath(key)
        if key in _loaded:
            return _loaded[key]
        if path is not None:
            dll, loaded = open_shared_library(os.fspath(path), "the Pixwell library")
        else:
            tried = candidate_paths()
            dll = None
            for candidate in tried:
                if os.path.isabs(candidate) and not os.path.exists(candidate):
                    continue
                try:
                    dll, loaded = open_shared_library(candidate, "the Pixwell library")
                    break
                except LibraryNotFoundError:
                    if os.path.isabs(candidate):
                        raise
            if dll is None:
                raise LibraryNotFoundError(
                    "the Pixwell library was not found; install it with `cmake --install` "
                    "or name it with PIXWELL_LIBRARY or library=PATH (looked in "
                    + ", ".join(dict.fromkeys(os.path.dirname(p) for p in tried
                                              if os.path.isabs(p)))
                    + ", and the system's search)")
        # One Library per file, however it was named.
        library = _loaded.get(loaded) or Library(loaded, dll)
        _loaded[key] = _loaded[loaded] = library
        return library
