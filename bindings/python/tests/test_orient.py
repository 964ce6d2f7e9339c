"""Image.orientation() and Image.upright(): the clockwise quarter turn that
makes a page of text upright, silence without text, and the exact turn."""

import random

import numpy as np
import pytest
from PIL import Image as PillowImage, ImageDraw, ImageFont

import pixwell

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"
WORDS = ("the quick brown fox jumps over a lazy dog while it looks at the bright "
         "light of the old hill and thinks of fields").split()


def text_page():
    """An upright page of Latin text at about 200 dpi."""
    page = PillowImage.new("L", (1200, 1600), 240)
    draw = ImageDraw.Draw(page)
    face = ImageFont.truetype(FONT, 30)
    words = random.Random(5)
    for top in range(120, 1450, 44):
        line = " ".join(words.choice(WORDS) for _ in range(11)).capitalize()
        draw.text((110, top), line, font=face, fill=20)
    return np.asarray(page)


@pytest.fixture(scope="module")
def upright_page():
    return text_page()


@pytest.mark.parametrize("page_turn, answer", [(0, 0), (90, 270), (180, 180), (270, 90)])
def test_orientation_gives_the_clockwise_turn_that_makes_the_page_upright(
        upright_page, page_turn, answer):
    turned = np.ascontiguousarray(np.rot90(upright_page, -(page_turn // 90)))
    with pixwell.Image.from_array(turned) as image:
        turn, confidence = image.orientation()
    assert turn == answer
    assert 500 <= confidence <= 1000


def test_upright_turns_exactly_and_swaps_the_resolution(upright_page):
    turned = np.ascontiguousarray(np.rot90(upright_page, -1))  # lying on its right side
    with pixwell.Image.from_array(turned) as image:
        image.resolution = pixwell.Resolution("inch", 200.0, 100.0)
        assert image.upright() is image
        assert np.array_equal(image.to_array(), upright_page)
        assert (image.resolution.x, image.resolution.y) == (100.0, 200.0)


def test_pages_without_text_say_nothing_and_stay_as_they_are():
    blank = np.full((900, 700), 238, np.uint8)
    y, x = np.mgrid[0:900, 0:700]
    photo = (128 + 90 * np.sin(x / 53.0) * np.cos(y / 37.0)).astype(np.uint8)
    for page in (blank, photo):
        with pixwell.Image.from_array(page) as image:
            assert image.orientation() == (0, 0)
            image.upright(1)
            assert np.array_equal(image.to_array(), page)


def test_upright_refuses_a_minimum_outside_1_to_1000(upright_page):
    with pixwell.Image.from_array(upright_page) as image:
        for minimum in (0, 1001):
            with pytest.raises(pixwell.InvalidArgumentError):
                image.upright(minimum)
