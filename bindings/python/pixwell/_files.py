"""Picture files in and out, as the pixwell tool reads and writes them: the
one interface of the two file layers. The tool's own file library
(_files_library) when it is installed, Pillow (_pillow_files) otherwise;
the rest of the package calls only this module."""

import os
from typing import Iterable, Iterator, Optional

from . import _pillow_files
from ._files_library import FilesLibrary, files_library
from ._pages import (BMP, FORMATS, JPEG, MULTI_PAGE_FORMATS, OUTPUT_FORMATS, PDF, PNG, TIFF,
                     Page, Resolution, format_for, format_named)

__all__ = ["BMP", "FORMATS", "JPEG", "MULTI_PAGE_FORMATS", "OUTPUT_FORMATS", "PDF", "PNG",
           "TIFF", "FilesLibrary", "Page", "Resolution",
           "check_output", "detect_format", "encode_pages", "files_library", "format_for",
           "format_named", "page_count_of", "read_pages", "write_bytes", "write_pages"]


def _layer():
    """The file library, or the Pillow module with the same functions."""
    library = files_library()
    return _pillow_files if library is None else library


def detect_format(data: bytes) -> Optional[str]:
    """The format of a file from its first bytes; None for none known."""
    return _layer().detect_format(bytes(data))


def read_pages(data: bytes, name: str = "<bytes>", auto_orient: bool = True,
               stored_order: bool = False) -> Iterator[Page]:
    """The file's pages one at a time, each decoded when it is reached.
    Damaged, truncated or unknown files raise FileFormatError naming `name`
    and what is wrong."""
    return _layer().read_pages(bytes(data), name, auto_orient, stored_order)


def encode_pages(pages: Iterable[Page], format: str, name: str = "<bytes>",
                 page_count: Optional[int] = None) -> bytes:
    """The pages as the bytes of one file of `format`. TIFF pages are
    numbered "n of `page_count`" as the tool numbers them (by default the
    length of a list of pages; not known for other iterables); the file must
    then hold that many pages."""
    return _layer().encode_pages(pages, format, name, page_count)


def write_pages(pages: Iterable[Page], format: str, path: str, force: bool,
                page_count: Optional[int] = None) -> None:
    """Writes the pages to `path` as the tool writes its outputs (see
    encode_pages for `page_count`)."""
    _layer().write_pages(pages, format, os.fspath(path), force, page_count)


def write_bytes(data: bytes, path: str, force: bool) -> None:
    """Writes finished file bytes (the image library's own BMP file) to
    `path` as the tool writes its outputs."""
    _layer().write_bytes(bytes(data), os.fspath(path), force)


def check_output(path: str, force: bool) -> None:
    """Refuses, before any work, an output the tool would refuse
    (FileExistsError for an existing file without `force`); writing decides
    again, as the state may change meanwhile."""
    _layer().check_output(os.fspath(path), force)


def page_count_of(data: bytes, name: str = "<bytes>") -> Optional[int]:
    """How many pages the file holds, as the tool counts them before
    converting it (None without the file library, or when the file's header
    does not read; decoding it says why)."""
    return _layer().page_count_of(bytes(data), name)
