"""Finding and opening a shared library: the folders `cmake --install`
uses, and the path of the file the system's loader chose."""

import ctypes
import os
import sys
import sysconfig
from typing import List, Tuple

from .errors import LibraryNotFoundError


def library_folders() -> List[str]:
    """Where `cmake --install` puts the libraries, most specific first."""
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


class _LinkMap(ctypes.Structure):
    _fields_ = [("l_addr", ctypes.c_void_p), ("l_name", ctypes.c_char_p)]


def loaded_path(dll: ctypes.CDLL, name: str) -> str:
    """The file the system loaded for `dll`: for a bare name found through
    its search (LD_LIBRARY_PATH, the cache) the full path, not the name."""
    if sys.platform == "win32":
        buffer = ctypes.create_unicode_buffer(32768)
        kernel32 = ctypes.WinDLL("kernel32")
        length = kernel32.GetModuleFileNameW(ctypes.c_void_p(dll._handle), buffer, len(buffer))
        return buffer.value if length else name
    try:
        dlinfo = ctypes.CDLL(None).dlinfo
    except AttributeError:
        return os.path.abspath(name) if os.sep in name else name
    link_map = ctypes.POINTER(_LinkMap)()
    rtld_di_linkmap = 2
    dlinfo.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p]
    if dlinfo(ctypes.c_void_p(dll._handle), rtld_di_linkmap, ctypes.byref(link_map)) != 0 \
            or not link_map or not link_map.contents.l_name:
        return os.path.abspath(name) if os.sep in name else name
    return os.path.abspath(os.fsdecode(link_map.contents.l_name))


def is_bare_name(name: str) -> bool:
    """A file name without a folder: the system's search finds it."""
    return os.path.basename(name) == name and not (os.altsep and os.altsep in name)


def open_shared_library(name: str, what: str) -> Tuple[ctypes.CDLL, str]:
    """Loads `name`, a path or a bare file name the system's search finds
    (libPixwellAPI.so.1 through LD_LIBRARY_PATH, say); returns the library
    and the path of the file loaded. `what` names it in the errors."""
    name = os.fspath(name)
    if not is_bare_name(name) and not os.path.exists(name):
        raise LibraryNotFoundError(f"{what} {name!r} does not exist")
    try:
        dll = ctypes.CDLL(name if is_bare_name(name) else os.path.abspath(name))
    except OSError as error:
        found = "was not found by the system's search" if is_bare_name(name) \
            else "cannot be loaded"
        raise LibraryNotFoundError(f"{what} {name!r} {found}: {error}") from None
    return dll, loaded_path(dll, name)
