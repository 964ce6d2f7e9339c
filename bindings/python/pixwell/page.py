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


# clean's photo path, as the tool takes it (tools/pixwell/page_step.cpp): from
# this confidence on, a quadrilateral that is not a rectangle on a bed is a
# photo's page, warped 1% in from each side and flattened in half-size cells.
CLEAN_PHOTO_CONFIDENCE = 500
CLEAN_INSET = 0.01
RECTANGLE_COSINE = 0.026


def _is_rectangle(corners: Sequence[Corner]) -> bool:
    for k in range(4):
        (x, y), (bx0, by0), (ax0, ay0) = corners[k], corners[(k + 1) % 4], corners[(k + 3) % 4]
        ax, ay, bx, by = ax0 - x, ay0 - y, bx0 - x, by0 - y
        lengths = math.sqrt(float(ax * ax + ay * ay) * float(bx * bx + by * by))
        if not lengths > 0.0 or abs(float(ax * bx + ay * by)) > RECTANGLE_COSINE * lengths:
            return False
    return True


def _inset(corners: Sequence[Corner], share: float) -> List[Tuple[float, float]]:
    quad = [float(v) for corner in corners for v in corner]
    inner = []
    for s, t in ((share, share), (1.0 - share, share), (1.0 - share, 1.0 - share),
                 (share, 1.0 - share)):
        point = []
        for axis in range(2):
            top = quad[axis] * (1.0 - s) + quad[2 + axis] * s
            bottom = quad[6 + axis] * (1.0 - s) + quad[4 + axis] * s
            point.append(top * (1.0 - t) + bottom * t)
        inner.append((point[0], point[1]))
    return inner


def photo_cell_size(width: int, height: int) -> int:
    """The flattening's cells on a warped photo page: the power of two
    nearest min(width, height) / 80, 4..128 (of two equally near, the
    larger)."""
    target = min(width, height) // 80
    cell = 4
    while cell < 128 and target - cell >= 2 * cell - target:
        cell *= 2
    return cell


def warp_photo_page(image: Image) -> Optional[int]:
    """clean's first step: when the picture shows a page lying on a table,
    it becomes the page's gray values warped upright (1% in from each side,
    white beyond the picture) and the flattening's cell size is returned;
    otherwise (a scan) nothing changes and None is returned."""
    return photo_page_step(image)[0]


def photo_page_step(image: Image) -> Tuple[Optional[int], str]:
    """warp_photo_page's cell size (or None), with the words `pixwell clean`
    reports for the step."""
    corners, confidence = find_page(image)
    if confidence < CLEAN_PHOTO_CONFIDENCE:
        return None, f"no photo page (confidence {confidence})"
    if _is_rectangle(corners):
        level = image.border_level()[0]
        if level > 0:
            # A rectangle on a dark bed is a scan: the scan path paints the bed.
            return None, (f"no photo page (a rectangle on a bed below {level}, "
                          f"confidence {confidence})")
    if image.channels == 3:
        pixels = image.to_array().astype("int32")
        image.load_array((pixels.sum(axis=2) // 3).astype("uint8"))
    warp_quad(image, _inset(corners, CLEAN_INSET), method="cubic", fill="white")
    width, height = image.size
    found = " ".join(f"{x},{y}" for x, y in corners)
    return photo_cell_size(width, height), (
        f"photo page {found} confidence {confidence} warped to {width} x {height} "
        "(1% in from each side)")
