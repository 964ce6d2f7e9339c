"""find_page() and warp_quad(): a page drawn on a textured table is found
within a few pixels, a picture without a page edge gives confidence 0, and
the warp of the found corners is an upright page."""

import math

import numpy as np
import pytest
from PIL import Image as PillowImage, ImageDraw

import pixwell

PAGE = [(260, 130), (820, 190), (880, 1080), (110, 1010)]  # seen at an angle


@pytest.fixture(scope="module")
def photo():
    """A light page with lines of dark text inside a margin, on a grainy
    brown table, 1000 x 1200 RGB."""
    rng = np.random.default_rng(3)
    table = rng.integers(60, 130, (1200, 1000, 1)) * np.array([1.0, 0.75, 0.5])
    picture = PillowImage.fromarray(table.astype(np.uint8), "RGB")
    draw = ImageDraw.Draw(picture)
    draw.polygon(PAGE, fill=(228, 224, 210))
    for top in range(260, 950, 30):
        draw.rectangle((260, top, 720, top + 8), fill=(30, 30, 30))
    return np.asarray(picture)


def test_find_page_gives_the_corners_clockwise_from_the_top_left(photo):
    with pixwell.Image.from_array(photo) as image:
        corners, confidence = pixwell.find_page(image)
    assert confidence >= 700
    for (x, y), (true_x, true_y) in zip(corners, PAGE):
        assert abs(x - true_x) <= 4 and abs(y - true_y) <= 4


@pytest.mark.parametrize("level", [0, 235])
def test_find_page_gives_confidence_zero_and_the_pictures_corners_without_a_page(level):
    with pixwell.Image.from_array(np.full((500, 400), level, np.uint8)) as image:
        assert pixwell.find_page(image) == ([(0, 0), (399, 0), (399, 499), (0, 499)], 0)


def test_warp_quad_makes_the_found_page_an_upright_rectangle(photo):
    with pixwell.Image.from_array(photo) as image:
        corners, _ = pixwell.find_page(image)
        assert pixwell.warp_quad(image, corners) is image
        page = image.to_array()
        with pixwell.Image.from_array(photo) as small:
            pixwell.warp_quad(small, corners, size=(100, 120), method="nearest", fill="black")
            assert small.size == (100, 120)
    # The longer of each pair of opposite sides, rounded, plus one.
    (x0, y0), (x1, y1), (x2, y2), (x3, y3) = corners
    width = math.floor(max(math.hypot(x1 - x0, y1 - y0), math.hypot(x2 - x3, y2 - y3)) + 0.5)
    height = math.floor(max(math.hypot(x3 - x0, y3 - y0), math.hypot(x2 - x1, y2 - y1)) + 0.5)
    assert page.shape[:2] == (height + 1, width + 1)
    # Paper in the middle of each edge: no table is left at the sides.
    for row, column in ((4, width // 2), (height - 4, width // 2), (height // 2, 4),
                        (height // 2, width - 4)):
        assert page[row, column].min() > 180


@pytest.mark.parametrize("corners, size, method, fill", [
    ([(0, 0), (10, 0), (10, 10)], None, "cubic", 255),
    ([(0, 0), (10, 0), (10, 10), (float("nan"), 10)], None, "cubic", 255),
    ([(0, 0), (10, 0), (10, 10), (0, 10)], (0, 5), "cubic", 255),
    ([(0, 0), (10, 0), (10, 10), (0, 10)], None, "copy", 255),
    ([(0, 0), (10, 0), (10, 10), (0, 10)], None, "cubic", 256),
    ([(0, 0), (10, 0), (20, 0), (5, 0)], None, "cubic", 255),
])
def test_warp_quad_refuses_bad_arguments(corners, size, method, fill):
    with pixwell.Image.from_array(np.zeros((20, 20), np.uint8)) as image:
        with pytest.raises(pixwell.InvalidArgumentError):
            pixwell.warp_quad(image, corners, size, method, fill)
        assert image.size == (20, 20)


@pytest.mark.parametrize("options", [[], ["--gray"], ["--no-photo", "--gray"]])
def test_clean_warps_a_photos_page_as_the_tool_does(run_tool, tmp_path, photo, options):
    PillowImage.fromarray(photo).save(tmp_path / "desk.png")
    done = run_tool("clean", tmp_path / "desk.png", tmp_path / "out.png", *options)
    assert done.returncode == 0, done.stderr
    assert ("no photo" in done.stdout) == ("--no-photo" in options)
    written = PillowImage.open(tmp_path / "out.png")
    result = pixwell.clean(photo, gray="--gray" in options, photo="--no-photo" not in options)
    if "--gray" in options:
        assert np.array_equal(result, np.asarray(written))
    else:
        bits = pixwell.unpack_bits(result, written.width)
        assert np.array_equal(bits.astype(bool), np.asarray(written))
