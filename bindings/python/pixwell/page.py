"""Photos of pages: the page's quadrilateral found in a picture of it lying
on a table (FindPageQuad), and the four-point warp that makes it an upright
rectangle (WarpQuad), as `pixwell page` and `pixwell warp` do."""

import ctypes
import math
from typing import List, Optional, Sequence, Tuple, Union

from .errors import InvalidArgumentError
from .image import Image, check_result, fill_level, method_value

Corner = Tuple[int, int]


def find_page(image: Image) -> Tuple[List[Corner], int]:
    """The page in a photo, as (corners, confidence): four (x, y) pixel
    corners clockwise from the top-left, and 0..1000. Confidence 0 means no
    page edge was found (a scan whose page fills the picture, a photo
    without a page); the corners are then the picture's own."""
    corners = (ctypes.c_int32 * 8)()
    confidence = ctypes.c_int32(0)
    with image._lock:
        result = image._library.FindPageQuad(image._object(), corners, ctypes.byref(confidence))
    check_result(result, "FindPageQuad")
    return [(corners[2 * k], corners[2 * k + 1]) for k in range(4)], confidence.value


def warp_quad(image: Image, corners: Sequence[Tuple[float, float]],
              size: Optional[Tuple[int, int]] = None, method: str = "cubic",
              fill: Union[str, int] = "white") -> Image:
    """Warps the quadrilateral (four (x, y) corners clockwise from the
    top-left, as find_page() gives them) onto an upright rectangle, which
    becomes the picture: `size` (width, height), or without it the longer
    of each pair of opposite sides; `method` one of Resample's four kernels;
    `fill` what lies beyond the picture's edge. Returns the image."""
    points = [tuple(corner) for corner in corners]
    if len(points) != 4 or any(len(point) != 2 for point in points):
        raise InvalidArgumentError("corners must be four (x, y) pairs")
    values = [float(value) for point in points for value in point]
    if not all(math.isfinite(value) for value in values):
        raise InvalidArgumentError("corners must be finite numbers")
    width, height = (0, 0) if size is None else size
    if size is not None and not (int(width) >= 1 and int(height) >= 1):
        raise InvalidArgumentError(f"size must be two whole numbers of at least 1, not {size!r}")
    kernel = method_value(method)
    if kernel < 0:
        raise InvalidArgumentError("the warp takes nearest, bilinear, quadratic or cubic")
    with image._lock:
        result = image._library.WarpQuad(image._object(), (ctypes.c_float * 8)(*values),
                                         int(width), int(height), kernel, fill_level(fill))
    check_result(result, "WarpQuad")
    return image
