"""Image.skew() and Image.deskew(): the angle in degrees with resample's sign,
the confidence, the page kept at its size, and the arguments refused."""

import math
import random

import numpy as np
import pytest
from PIL import Image as PillowImage, ImageDraw

import pixwell


def lined_page(degrees, size=(900, 640)):
    """Word-like dark bars on light paper, falling to the right by `degrees`."""
    page = PillowImage.new("L", size, 235)
    draw = ImageDraw.Draw(page)
    words = random.Random(20)
    for top in range(90, size[1] - 90, 26):
        left = 110 + words.randrange(0, 30)
        while True:
            width = words.randrange(12, 80)
            if left + width > size[0] - 110:
                break
            draw.rectangle((left, top, left + width, top + 9), fill=25)
            left += width + words.randrange(10, 20)
    return np.asarray(page.rotate(-degrees, resample=PillowImage.BICUBIC, fillcolor=235))


def smooth_picture():
    y, x = np.mgrid[0:300, 0:400]
    return (128 + 60 * np.sin(x / 47.0) * np.cos(y / 31.0)).astype(np.uint8)


@pytest.mark.parametrize("degrees", [0.0, 2.5, -7.0, 12.0])
def test_skew_gives_degrees_that_resample_turns_level(degrees):
    with pixwell.Image.from_array(lined_page(degrees)) as image:
        angle, confidence = image.skew()
        assert angle == pytest.approx(degrees, abs=0.05)
        assert 500 < confidence <= 1000
        # Degrees in, degrees out: the measure turns the page by itself, so
        # the turned page's box stays near the page's own.
        image.resample(angle, method="bilinear")
        assert image.skew()[0] == pytest.approx(0.0, abs=0.05)
        assert image.width <= 900 * math.cos(math.radians(degrees)) + \
            640 * abs(math.sin(math.radians(degrees))) + 4


def test_color_pages_and_the_range():
    gray = lined_page(8.0)
    with pixwell.Image.from_array(np.dstack([gray, gray, gray])) as image:
        assert image.skew()[0] == pytest.approx(8.0, abs=0.05)
        assert abs(image.skew(max_angle=5)[0]) <= 5.0


@pytest.mark.parametrize("array", [smooth_picture(), np.full((200, 300), 240, np.uint8)])
def test_nothing_line_like_gives_zero(array):
    with pixwell.Image.from_array(array) as image:
        assert image.skew() == (0.0, 0)
        image.deskew(min_confidence=0)
        assert np.array_equal(image.to_array(), array)


def test_deskew_straightens_keeps_the_size_and_chains():
    with pixwell.Image.from_array(lined_page(-4.0, (901, 637))) as image:
        assert image.deskew() is image
        assert image.size == (901, 637)
        angle, confidence = image.skew()
        assert angle == pytest.approx(0.0, abs=0.05) and confidence > 0


def test_deskew_below_the_minimum_confidence_leaves_the_page():
    page = lined_page(3.0)
    with pixwell.Image.from_array(page) as image:
        image.deskew(min_confidence=1000, max_angle=1.0)
        assert np.array_equal(image.to_array(), page)


@pytest.mark.parametrize("call", [
    lambda image: image.skew(0),
    lambda image: image.skew(-3),
    lambda image: image.skew(46),
    lambda image: image.skew(float("nan")),
    lambda image: image.deskew(min_confidence=-1),
    lambda image: image.deskew(min_confidence=1001),
    lambda image: image.deskew(method="sideways"),
])
def test_bad_arguments_raise(call):
    with pixwell.Image.from_array(lined_page(1.0, (200, 150))) as image:
        with pytest.raises(pixwell.InvalidArgumentError):
            call(image)


def test_the_tool_prints_the_same_angle(run_tool, tmp_path):
    page = lined_page(-2.0)
    PillowImage.fromarray(page).save(tmp_path / "page.png")
    done = run_tool("skew", tmp_path / "page.png")
    assert done.returncode == 0, done.stderr
    with pixwell.Image.from_array(page) as image:
        angle, confidence = image.skew()
    assert done.stdout.strip() == f"{angle:.4f}deg confidence {confidence}"
