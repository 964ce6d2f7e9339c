"""What both file layers share: the formats, a page's resolution, and a
page decoded or to encode."""

import os
from dataclasses import dataclass
from typing import NamedTuple, Optional, Sequence, Tuple

import numpy as np

from .errors import FileFormatError

BMP, PNG, TIFF, JPEG, PDF = "BMP", "PNG", "TIFF", "JPEG", "PDF"
# The formats read (and written).
FORMATS = (BMP, PNG, TIFF, JPEG)
# Written only.
OUTPUT_FORMATS = FORMATS + (PDF,)
# The formats of more than one page.
MULTI_PAGE_FORMATS = (TIFF, PDF)
# --format values and extensions, as the tool takes them.
_FORMAT_WORDS = {"bmp": BMP, "png": PNG, "tif": TIFF, "tiff": TIFF, "jpg": JPEG, "jpeg": JPEG,
                 "pdf": PDF}
_SIGNATURES = ((b"BM", BMP), (b"\x89PNG", PNG), (b"II*\x00", TIFF), (b"MM\x00*", TIFF),
               (b"\xff\xd8\xff", JPEG))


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
    """BMP, PNG, TIFF, JPEG or PDF for a --format word or a format name."""
    key = str(word).lower().lstrip(".")
    if key not in _FORMAT_WORDS:
        raise FileFormatError(f"unknown format {word!r}; expected bmp, png, tiff, jpeg or pdf")
    return _FORMAT_WORDS[key]


def format_for(path: "os.PathLike[str] | str", format: Optional[str] = None) -> str:
    """The output format as the tool chooses it: `format` when given, else
    the name's extension (.bmp .png .tif .tiff .jpg .jpeg .pdf, any case); a
    name without an extension is BMP."""
    if format:
        return format_named(format)
    extension = os.path.splitext(os.fspath(path))[1]
    if extension in ("", "."):
        return BMP
    if extension[1:].lower() not in _FORMAT_WORDS:
        raise FileFormatError(f"{os.fspath(path)}: unknown output format {extension} (name it "
                              ".bmp, .png, .tif, .jpg or .pdf, or give format=)")
    return _FORMAT_WORDS[extension[1:].lower()]


def format_of_signature(data: bytes) -> Optional[str]:
    """The format whose signature starts `data`; None for none known."""
    for signature, name in _SIGNATURES:
        if data.startswith(signature):
            return name
    return None
