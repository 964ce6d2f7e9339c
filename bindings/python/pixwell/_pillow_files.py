"""The file layer where the file library is not built: Pillow reads and
writes the files (the same formats, but its own reading of them), and
_output writes them by a copy of the tool's rules."""

import io
from typing import Iterable, Iterator, Optional

import numpy as np

from . import _output
from ._pages import (BMP, JPEG, MULTI_PAGE_FORMATS, PDF, PNG, TIFF, Page, Resolution,
                     format_of_signature)
from .errors import FileFormatError, LibraryNotFoundError


def _pillow():
    try:
        from PIL import Image as PillowImage
    except ImportError:
        raise LibraryNotFoundError("reading and writing PNG, TIFF and JPEG files needs the "
                                   "Pixwell file library (libPixwellFiles) or Pillow "
                                   "(Debian: python3-pil)") from None
    return PillowImage


def read_pages(data: bytes, name: str, auto_orient: bool, stored_order: bool) -> Iterator[Page]:
    """The file's pages as Pillow reads them, top row first (`stored_order`
    is the file library's alone)."""
    pillow = _pillow()
    from PIL import ImageOps, UnidentifiedImageError
    kind = format_of_signature(data)
    if kind is None:
        raise FileFormatError(f"{name}: not a BMP, PNG, TIFF or JPEG file")
    try:
        picture = pillow.open(io.BytesIO(data))
        count = getattr(picture, "n_frames", 1)
        for index in range(count):
            picture.seek(index)
            frame = picture
            if auto_orient and kind != BMP:
                frame = ImageOps.exif_transpose(picture)
            yield _pillow_page(frame, kind, index, count)
    except UnidentifiedImageError:
        raise FileFormatError(f"{name}: damaged or unsupported {kind} file") from None
    except (OSError, SyntaxError, ValueError, EOFError) as error:
        raise FileFormatError(f"{name}: damaged or unsupported {kind} file ({error})") from None


def _pillow_page(picture, kind: str, index: int, count: int) -> Page:
    # As the file library reads them: alpha dropped, 16-bit samples scaled.
    gray = picture.mode in ("1", "L", "LA", "La", "I;16", "I;16B", "I;16L", "I", "F") or (
        picture.mode in ("P", "PA") and gray_palette(picture))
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


def gray_palette(picture) -> bool:
    """A palette of gray entries only (the picture is gray)."""
    palette = picture.getpalette() or []
    entries = [palette[k:k + 3] for k in range(0, len(palette), 3)]
    return all(r == g == b for r, g, b in entries)


def encode_pages(pages: Iterable[Page], format: str, name: str,
                 page_count: Optional[int] = None) -> bytes:
    """The pages as the bytes of one file of `format`, as Pillow writes it
    (it numbers no pages: `page_count` is the file library's alone)."""
    pillow = _pillow()
    pages = list(pages)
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
    if len(pictures) > 1 and format not in MULTI_PAGE_FORMATS:
        raise FileFormatError(f"{name}: {len(pictures)} pages: only a TIFF or PDF file holds "
                              "more than one")
    options = {}
    first = pages[0]
    if first.resolution.known:
        options["dpi"] = first.resolution.dpi
    if first.icc_profile:
        options["icc_profile"] = first.icc_profile
    if format in MULTI_PAGE_FORMATS and len(pictures) > 1:
        options.update(save_all=True, append_images=pictures[1:])
    if format == TIFF and all(page.bits == 1 for page in pages):
        # As the file library writes 1-bit pages.
        options["compression"] = "group4"
    if format == PDF:
        # Pillow measures a page at 72 dpi unless told; the file library
        # takes the stated resolution, 300 dpi when none is stated.
        options["resolution"] = first.resolution.dpi[0] if first.resolution.known else 300.0
    if format == JPEG:
        options["quality"] = 90
    stream = io.BytesIO()
    pictures[0].save(stream, format, **options)
    return stream.getvalue()


def write_pages(pages: Iterable[Page], format: str, path: str, force: bool,
                page_count: Optional[int] = None) -> None:
    """Writes the pages to `path` by the tool's rules."""
    _output.write_output(path, encode_pages(pages, format, path, page_count), force)


def write_bytes(data: bytes, path: str, force: bool) -> None:
    """Writes finished file bytes to `path` by the tool's rules."""
    _output.write_output(path, data, force)


def check_output(path: str, force: bool) -> None:
    """Refuses, before any work, an output the tool would refuse."""
    _output.check_output(path, force)


def page_count_of(data: bytes, name: str) -> Optional[int]:
    """Not known before decoding the file here."""
    return None


def detect_format(data: bytes) -> Optional[str]:
    """The format of a file from its first bytes; None for none known."""
    return format_of_signature(data)
