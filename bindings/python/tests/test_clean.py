"""The document job: Image.border_level(), remove_bed(), flatten(), clean()
and pixwell.clean(), which gives the bits `pixwell clean` writes; the
arguments refused."""

import random

import numpy as np
import pytest
from PIL import Image as PillowImage, ImageDraw, ImageFilter

import pixwell


def scan(degrees=2.0, bed=30, paper=190, seed=5):
    """Word-like bars on paper, turned, on a dark bed, blurred, lit less to
    the right."""
    page = PillowImage.new("L", (700, 900), paper)
    draw = ImageDraw.Draw(page)
    words = random.Random(seed)
    for top in range(90, 810, 28):
        left = 90 + words.randrange(0, 30)
        while True:
            width = words.randrange(15, 80)
            if left + width > 610:
                break
            draw.rectangle((left, top, left + width, top + 9), fill=70)
            left += width + words.randrange(10, 20)
    turned = page.rotate(-degrees, resample=PillowImage.BICUBIC, expand=True, fillcolor=bed)
    canvas = PillowImage.new("L", (turned.width + 100, turned.height + 100), bed)
    canvas.paste(turned, (50, 50))
    pixels = np.asarray(canvas.filter(ImageFilter.GaussianBlur(1)), dtype=np.int32)
    light = np.linspace(100, 60, pixels.shape[1])[None, :]
    return (pixels * light / 100).astype(np.uint8)


def test_the_steps_find_the_bed_flatten_and_clean_reports_them():
    page = scan()
    with pixwell.Image.from_array(page) as image:
        level, paper = image.border_level()
        assert 30 < level < paper
        image.remove_bed(level)
        width, height = image.size
        assert width < page.shape[1] and height < page.shape[0]
        rows = image.flatten().to_array()
        assert rows[rows.shape[0] // 2, 10] > 240
    with pixwell.Image.from_array(np.dstack([page] * 3)) as image:
        report = image.clean()
        assert image.channels == 1
        assert report["border_level"] == level and report["bed_removed"]
        assert report["turned"] and report["skew"] == pytest.approx(2.0, abs=0.05)
        assert report["cell_size"] == 16 and report["paper_level"] == paper


def test_a_page_without_a_bed_is_not_cut():
    paper = np.full((300, 400), 120, np.uint8)
    paper[100:110, 50:350] = 60
    with pixwell.Image.from_array(paper) as image:
        assert image.border_level()[0] == 0
        report = image.clean(max_angle=None)
        assert image.size == (400, 300) and not report["bed_removed"]


@pytest.mark.parametrize("call", [
    lambda image: image.remove_bed(256),
    lambda image: image.flatten(12),
    lambda image: image.flatten("none"),
    lambda image: image.clean(border_level="some"),
    lambda image: image.clean(cell_size=2),
    lambda image: image.clean(max_angle=50),
    lambda image: image.clean(min_confidence=1001),
    lambda image: pixwell.clean(np.zeros((20, 20), np.uint8), gray=True, method="adaptive"),
])
def test_bad_arguments_are_refused(call):
    with pixwell.Image.from_array(np.full((20, 20), 200, np.uint8)) as image:
        with pytest.raises(pixwell.InvalidArgumentError):
            call(image)


@pytest.mark.parametrize("options", [[], ["--gray"], ["--method", "adaptive"], ["--method", "local"],
                                     ["--border-level", "none", "--cell", "64", "--no-deskew"]])
def test_clean_gives_the_tools_bits(run_tool, tmp_path, options):
    page = scan(degrees=-1.5)
    PillowImage.fromarray(page).save(tmp_path / "scan.png")
    done = run_tool("clean", tmp_path / "scan.png", tmp_path / "out.png", *options)
    assert done.returncode == 0, done.stderr
    written = PillowImage.open(tmp_path / "out.png")
    settings = {}
    if "--gray" in options:
        settings["gray"] = True
    if "--method" in options:
        settings["method"] = options[options.index("--method") + 1]
    if "--no-deskew" in options:
        settings.update(border_level="none", cell_size=64, max_angle=None)
    result = pixwell.clean(page, **settings)
    if settings.get("gray"):
        assert np.array_equal(result, np.asarray(written))
    else:
        assert written.mode == "1"
        bits = pixwell.unpack_bits(result, written.width)
        assert np.array_equal(bits.astype(bool), np.asarray(written))


def sideways_text_page():
    """The orientation tests' page of Latin text lying on its right side
    (turned 90 degrees clockwise), on paper without a bed."""
    from test_orient import text_page
    return np.ascontiguousarray(np.rot90(text_page(), -1))


@pytest.mark.parametrize("orient", [True, False])
def test_clean_turns_a_sideways_page_upright_as_the_tool_does(run_tool, tmp_path, orient):
    page = sideways_text_page()
    PillowImage.fromarray(page).save(tmp_path / "scan.png")
    options = [] if orient else ["--no-orient"]
    done = run_tool("clean", tmp_path / "scan.png", tmp_path / "out.png", "--gray", *options)
    assert done.returncode == 0, done.stderr
    written = np.asarray(PillowImage.open(tmp_path / "out.png"))
    result = pixwell.clean(page, gray=True, orient=orient)
    assert np.array_equal(result, written)
    # Upright, the page is taller than wide again.
    assert (result.shape[0] > result.shape[1]) == orient
    with pixwell.Image.from_array(page) as image:
        report = image.clean(orient=orient)
    assert report["turned_upright"] == orient
    if orient:
        assert report["orientation"][0] == 270
