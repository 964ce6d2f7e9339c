"""Finding the shared library and declaring its sixteen functions."""

import ctypes
import ctypes.util
import os
import sys
import sysconfig
import threading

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
    # Extension exports: the threshold binarizations (ordinals 20 and 21).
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


def _library_folders():
    """Where `cmake --install` puts the library, most specific first."""
    here = os.path.dirname(os.path.abspath(__file__))
    folders = [here]
    multiarch = sysconfig.get_config_var("MULTIARCH")
    prefixes = [sys.prefix, sys.base_prefix, "/usr/local", "/usr"]
    for prefix in dict.fromkeys(prefixes):
        sub = ["bin"] if sys.platform == "win32" else ["lib", "lib64"]
        if multiarch:
            sub.append(os.path.join("lib", multiarch))
        folders.extend(os.path.join(prefix, name) for name in sub)
    return folders


def candidate_paths():
    """Every file the search tries, in order, when no library is named."""
    paths = [os.path.join(folder, name)
             for folder in _library_folders() for name in _FILE_NAMES]
    found = ctypes.util.find_library("PixwellAPI")
    if found:
        paths.append(found)
    return paths


class Library:
    """One loaded copy of the shared library with its functions declared."""

    def __init__(self, path):
        try:
            self.dll = ctypes.CDLL(path)
        except OSError as error:
            raise LibraryNotFoundError(f"cannot load the Pixwell library {path!r}: {error}")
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

    def __repr__(self):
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


def load_library(path=None):
    """The library at `path`, else at $PIXWELL_LIBRARY, else the first one
    found where `cmake --install` puts it. Each file is loaded once."""
    if isinstance(path, Library):
        return path
    if path is None:
        path = os.environ.get("PIXWELL_LIBRARY") or None
    with _loaded_lock:
        key = os.path.abspath(path) if path else None
        if key in _loaded:
            return _loaded[key]
        if path is not None:
            if not os.path.exists(path):
                raise LibraryNotFoundError(f"the Pixwell library {path!r} does not exist")
            library = Library(key)
        else:
            tried = candidate_paths()
            existing = [p for p in tried if os.path.exists(p)]
            if not existing and tried and not os.path.isabs(tried[-1]):
                existing = [tried[-1]]  # a bare name from find_library
            if not existing:
                raise LibraryNotFoundError(
                    "the Pixwell library was not found; install it with `cmake --install` "
                    "or name it with PIXWELL_LIBRARY or library=PATH (looked in "
                    + ", ".join(dict.fromkeys(os.path.dirname(p) for p in tried if os.path.isabs(p)))
                    + ")")
            library = Library(existing[0])
        _loaded[key] = library
        return library
