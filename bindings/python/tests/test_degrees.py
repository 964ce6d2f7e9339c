"""Angles in degrees throughout the package, as Pillow's: resample and
sharpness take them, skew gives them; radians only by their own keyword."""

import math

import numpy as np
import pytest
from PIL import Image as PillowImage

import pixwell

RNG = np.random.default_rng(90)
# Odd sides: the turn's pivot, the middle, is then a pixel's center.
GRAY = RNG.integers(0, 256, (21, 31), dtype=np.uint8)
RGB = RNG.integers(0, 256, (17, 25, 3), dtype=np.uint8)


@pytest.mark.parametrize("picture", [GRAY, RGB], ids=["gray", "color"])
@pytest.mark.parametrize("degrees", [90, 180, 270, -90])
def test_a_quarter_turn_is_pillows_rotate_by_the_same_number(picture, degrees):
    with pixwell.Image.from_array(picture) as image:
        image.resample(degrees, method="nearest")
        turned = image.to_array()
    expected = np.asarray(PillowImage.fromarray(picture).rotate(degrees, expand=True))
    assert np.array_equal(turned, expected)


def test_angle_radians_is_the_same_turn_in_the_librarys_unit():
    page = RNG.integers(0, 256, (40, 50), dtype=np.uint8)
    results = []
    for options in ({"angle": 4.0}, {"angle_radians": math.radians(4.0)}):
        with pixwell.Image.from_array(page) as image:
            image.resample(scale=0.9, fill="white", **options)
            results.append((image.to_bmp(), image.sharpness(**options),
                            pixwell.image.default_window((50, 40), (25, 20), **options)))
    assert results[0] == results[1]
    with pixwell.Image.from_array(page) as image:
        with pytest.raises(pixwell.InvalidArgumentError):
            image.resample(4.0, angle_radians=0.07)
        assert np.array_equal(image.to_array(), page)
