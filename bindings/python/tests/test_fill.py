import numpy as np
import pytest

import pixwell


def turned(picture, **options):
    with pixwell.Image.from_array(picture) as image:
        image.resample(angle=11.5, method="bilinear", **options)
        return image.to_array()


@pytest.mark.parametrize("shape", [(30, 40), (30, 40, 3)])
def test_the_fill_takes_exactly_the_corners_that_black_takes(shape):
    page = np.full(shape, 180, np.uint8)
    black = turned(page)
    for fill, level in [("white", 255), (77, 77), (np.uint8(9), 9), ("black", 0)]:
        filled = turned(page, fill=fill)
        assert filled.shape == black.shape
        assert np.array_equal(filled, np.where(black == 0, level, black))
    assert (black == 0).any()


@pytest.mark.parametrize("fill", [-1, 256, 1.5, "grey", None, True])
def test_a_fill_that_is_no_gray_level_is_refused(fill):
    with pixwell.Image.from_array(np.full((10, 10), 5, np.uint8)) as image:
        with pytest.raises(pixwell.InvalidArgumentError):
            image.resample(angle=11.5, fill=fill)
        assert np.array_equal(image.to_array(), np.full((10, 10), 5, np.uint8))
