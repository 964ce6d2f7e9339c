import numpy as np
import pytest

import pixwell


def framed(border=(5, 3, 7, 2), size=(40, 30), dark=45, light=210, channels=None):
    """A light page of `size` (width, height) inside a dark frame of border
    = (left, top, right, bottom) pixels."""
    width, height = size
    rows = np.full((height, width), dark, np.uint8)
    left, top, right, bottom = border
    rows[top:height - bottom, left:width - right] = light
    return rows if channels is None else np.repeat(rows[..., None], channels, axis=2)


@pytest.mark.parametrize("channels", [None, 3])
def test_content_box_and_remove_margin_crop_to_the_page(channels):
    rows = framed(channels=channels)
    with pixwell.Image.from_array(rows) as image:
        assert image.content_box() == (5, 3, 28, 25)
        assert image.content_box(np.uint8(46)) == (5, 3, 28, 25)
        assert image.content_box(45) == (0, 0, 40, 30)  # 45 is not below 45
        image.remove_margin(tolerance=128)
        assert np.array_equal(image.to_array(), rows[3:28, 5:33])


def test_without_a_tolerance_remove_margin_is_the_black_margin_removal():
    rows = framed(dark=0)
    with pixwell.Image.from_array(rows) as one, pixwell.Image.from_array(rows) as other:
        one.remove_margin()
        other.remove_black_margin()
        assert one.size == other.size == (28, 24)
        assert np.array_equal(one.to_array(), other.to_array())


def test_a_picture_dark_everywhere_has_no_box_and_is_kept():
    rows = np.full((10, 12), 30, np.uint8)
    with pixwell.Image.from_array(rows) as image:
        assert image.content_box(128) is None
        image.remove_margin(128)
        assert np.array_equal(image.to_array(), rows)


@pytest.mark.parametrize("tolerance", [-1, 256, 12.5, "128", True])
def test_bad_tolerances_raise(tolerance):
    with pixwell.Image.from_array(framed()) as image:
        with pytest.raises(pixwell.InvalidArgumentError):
            image.content_box(tolerance)
        with pytest.raises(pixwell.InvalidArgumentError):
            image.remove_margin(tolerance)
        assert image.size == (40, 30)
