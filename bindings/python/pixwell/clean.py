"""The whole document job of `pixwell clean` on an array, with the tool's
defaults, so both give the same bits."""

from typing import Any, Optional, Union

import numpy as np

from .convert import binarize
from .errors import InvalidArgumentError
from .image import CLEAN_MIN_CONFIDENCE, Image

# The 1-bit rule after the flattening, as the tool has it.
CLEAN_METHOD = "local"
CLEAN_WINDOW = 61
CLEAN_STRENGTH = 0.2


def clean(array: Any, gray: bool = False, border_level: Union[str, int] = "auto",
          cell_size: Union[str, int] = "auto", max_angle: Optional[float] = 15.0,
          min_confidence: int = CLEAN_MIN_CONFIDENCE, method: str = CLEAN_METHOD,
          threshold: int = 128, window: int = CLEAN_WINDOW, strength: float = CLEAN_STRENGTH,
          library: Any = None, orient: bool = True) -> np.ndarray:
    """A scanned page (H x W gray or H x W x 3) as a clean document: the
    gray page of Image.clean() with these settings (H' x W' uint8) when
    `gray`, else its 1 bit by binarize() with method, threshold, window
    and strength (H' x ceil(W' / 8) packed bits, 1 for light): the bits
    `pixwell clean` writes for the same pixels and settings."""
    if gray and (method != CLEAN_METHOD or threshold != 128 or window != CLEAN_WINDOW
                 or strength != CLEAN_STRENGTH):
        raise InvalidArgumentError("method, threshold, window and strength belong to 1 bit, "
                                   "not gray")
    with Image.from_array(array, library) as page:
        page.clean(border_level, cell_size, max_angle, min_confidence, orient)
        rows = page.to_array()
    if gray:
        return rows
    return binarize(rows, method, threshold, window, strength, library=library)
