"""Checking and writing an output as the pixwell tool does, for the Pillow
file layer (where the file library is not built). With the file library
every output is checked and written by the tool's own code; these rules are
its copy for that case only.

A new file is made under a temporary name beside its final one and linked
into place, so nothing that appeared meanwhile is overwritten; an existing
regular file is replaced by a rename only when forced, keeping its mode; a
symbolic link keeps leading to the new file; a fifo or character device is
written as it is, a block device only when forced; a directory is refused.
"""

import errno
import os
import stat
import sys
import tempfile

from .errors import OutputError

_MAX_LINK_HOPS = 40


def _final_name(path: str) -> str:
    """The name a chain of symbolic links leads to (which need not exist)."""
    current = path
    for _ in range(_MAX_LINK_HOPS):
        try:
            if not stat.S_ISLNK(os.lstat(current).st_mode):
                return current
        except OSError:
            return current
        target = os.readlink(current)
        current = os.path.join(os.path.dirname(current), target)
    raise OutputError(f"{path}: cannot be written (too many levels of symbolic links)")


def _resolve(path: str, force: bool):
    """(kind, target path): kind "absent", "regular" or "special"."""
    if path == "-":
        return "special", path
    try:
        info = os.stat(path)
    except FileNotFoundError:
        return "absent", _final_name(path)
    except OSError as error:
        raise OutputError(f"{path}: cannot be written ({error.strerror})") from None
    if stat.S_ISDIR(info.st_mode):
        raise OutputError(f"{path}: is a directory")
    if stat.S_ISREG(info.st_mode):
        if not force:
            raise FileExistsError(f"{path}: already exists (use --force to overwrite it)")
        return "regular", _final_name(path)
    if stat.S_ISBLK(info.st_mode) and not force:
        raise OutputError(f"{path}: is a block device (use --force to write to it)")
    return "special", path


def check_output(path: str, force: bool) -> None:
    """Refuses, before any work, an output the tool would refuse
    (FileExistsError for an existing file without `force`)."""
    _resolve(os.fspath(path), force)


def _write_all(descriptor: int, data: bytes) -> None:
    view = memoryview(data)
    while view:
        written = os.write(descriptor, view)
        view = view[written:]


def _write_directly(path: str, data: bytes) -> None:
    if path == "-":
        sys.stdout.flush()
        _write_all(sys.stdout.fileno(), data)
        return
    try:
        descriptor = os.open(path, os.O_WRONLY | getattr(os, "O_NOCTTY", 0))
    except OSError as error:
        raise OutputError(f"{path}: cannot be written ({error.strerror})") from None
    try:
        _write_all(descriptor, data)
    except OSError as error:
        raise OutputError(f"{path}: cannot be written ({error.strerror})") from None
    finally:
        os.close(descriptor)


def _new_file_mode() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return 0o666 & ~mask


def _write_atomically(name: str, kind: str, target: str, data: bytes) -> None:
    folder = os.path.dirname(target) or "."
    try:
        descriptor, temporary = tempfile.mkstemp(dir=folder, prefix=".pixwell-", suffix="")
    except OSError as error:
        raise OutputError(f"{name}: cannot be written ({error.strerror})") from None
    try:
        try:
            mode = stat.S_IMODE(os.stat(target).st_mode) if kind == "regular" \
                else _new_file_mode()
            os.fchmod(descriptor, mode)
            _write_all(descriptor, data)
        finally:
            os.close(descriptor)
        if kind == "regular":
            os.replace(temporary, target)
            return
        # link() fails when the name exists: nothing that appeared since the
        # check is overwritten.
        try:
            os.link(temporary, target)
        except FileExistsError:
            raise FileExistsError(f"{name}: already exists (use --force to overwrite it)") \
                from None
        except OSError as error:
            if error.errno not in (errno.EPERM, errno.EOPNOTSUPP, errno.ENOTSUP, errno.EXDEV):
                raise
            # A file system without hard links: a checked rename.
            if os.path.lexists(target):
                raise FileExistsError(f"{name}: already exists (use --force to overwrite "
                                      "it)") from None
            os.rename(temporary, target)
            return
        os.unlink(temporary)
    except BaseException as error:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        if isinstance(error, OSError) and not isinstance(error, (FileExistsError, OutputError)):
            raise OutputError(f"{name}: cannot be written ({error.strerror or error})") \
                from None
        raise


def write_output(path: str, data: bytes, force: bool) -> None:
    """Writes `data` to `path` by the tool's rules (see the module's text)."""
    path = os.fspath(path)
    # The state may have changed since the first check; decide again.
    kind, target = _resolve(path, force)
    if kind == "special":
        _write_directly(target, data)
    else:
        _write_atomically(path, kind, target, data)
