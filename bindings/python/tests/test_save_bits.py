"""Writing 1-bit files and files of many pages: Image.save(path, bits=1) and
pixwell.save_all(path, images, bits=...), with the tool's 1-bit rules and
its bytes; a 1-bit JPEG refused."""

import shutil
import subprocess

import numpy as np
import pytest
from PIL import Image as PillowImage

import pixwell

from test_clean import scan


def scan_file(tmp_path, name="scan.png", seed=5):
    """A dim, skewed scan on a dark bed, in color, at 300 dpi."""
    gray = scan(seed=seed)
    path = tmp_path / name
    PillowImage.fromarray(np.dstack([gray, gray * 9 // 10, gray])).save(path, dpi=(300, 300))
    return path


def tool_output(run_tool, tmp_path, arguments, name):
    out = tmp_path / ("tool-" + name)
    done = run_tool(*arguments[:2], out, *arguments[2:])
    assert done.returncode == 0, done.stderr
    return out.read_bytes()


@pytest.mark.parametrize("extension", ["bmp", "png", "tif", "pdf"])
def test_bits_1_writes_the_file_of_the_tools_bilevel_step(extension, run_tool, file_library,
                                                          tmp_path):
    source = scan_file(tmp_path)
    expected = tool_output(run_tool, tmp_path, ["run", source, "--bilevel"], "out." + extension)
    with pixwell.Image.open(source) as page:
        assert page.bilevel_method == "adaptive"
        page.save(tmp_path / ("out." + extension), bits=1)
    assert (tmp_path / ("out." + extension)).read_bytes() == expected


@pytest.mark.parametrize("extension", ["tif", "png"])
def test_a_cleaned_page_saved_at_1_bit_is_what_pixwell_clean_writes(extension, run_tool,
                                                                     file_library, tmp_path):
    source = scan_file(tmp_path)
    expected = tool_output(run_tool, tmp_path, ["clean", source], "out." + extension)
    with pixwell.Image.open(source) as page:
        page.clean()
        assert page.bilevel_method == "local"
        page.save(tmp_path / ("out." + extension), bits=1)
    assert (tmp_path / ("out." + extension)).read_bytes() == expected


def test_bits_8_writes_the_file_of_the_tools_gray_step(run_tool, file_library, tmp_path):
    source = scan_file(tmp_path)
    for extension in ("bmp", "png"):
        expected = tool_output(run_tool, tmp_path, ["run", source, "--gray"], "out." + extension)
        with pixwell.Image.open(source) as page:
            page.save(tmp_path / ("out." + extension), bits=8)
        assert (tmp_path / ("out." + extension)).read_bytes() == expected, extension


@pytest.mark.parametrize("extension", ["bmp", "png", "tif"])
def test_bits_1_files_are_1_bit_files_to_any_reader(extension, tmp_path):
    picture = scan(seed=8)
    with pixwell.Image.from_array(picture) as page:
        page.save(tmp_path / ("out." + extension), bits=1)
    expected = pixwell.unpack_bits(pixwell.binarize(picture), picture.shape[1], white=255)
    with PillowImage.open(tmp_path / ("out." + extension)) as written:
        assert written.mode == "1"
        if extension == "tif":
            assert written.info["compression"] == "group4"
        assert np.array_equal(np.asarray(written.convert("L")), expected)


def test_a_1_bit_file_opened_and_saved_at_1_bit_keeps_its_pixels(tmp_path):
    bits = np.random.default_rng(3).integers(0, 2, (90, 133), dtype=np.uint8) * 255
    PillowImage.fromarray(bits).convert("1").save(tmp_path / "in.tif", compression="group4")
    with pixwell.Image.open(tmp_path / "in.tif") as page:
        page.save(tmp_path / "out.tif", bits=1)
    with PillowImage.open(tmp_path / "out.tif") as written:
        assert np.array_equal(np.asarray(written.convert("L")), bits)


@pytest.mark.parametrize("call", [
    lambda image, path: image.save(path / "page.jpg", bits=1),
    lambda image, path: image.save(path / "page.png", format="jpeg", bits=1),
    lambda image, path: image.to_bytes("jpg", bits=1),
    lambda image, path: pixwell.save_all(path / "page.jpeg", [image, image], bits=1),
], ids=["name", "format", "bytes", "save_all"])
def test_a_1_bit_jpeg_is_refused_before_any_work(call, tmp_path):
    with pixwell.Image.from_array(scan(seed=2)) as image:
        with pytest.raises(pixwell.InvalidArgumentError, match="not written as JPEG"):
            call(image, tmp_path)
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("bits", [None, 1])
def test_save_all_writes_every_page_into_one_tiff_file(bits, tmp_path):
    gray = scan(seed=11)[:300, :400]
    color = np.dstack([gray, 255 - gray, gray // 2])
    with pixwell.Image.from_array(gray) as first, pixwell.Image.from_array(color) as second:
        # Images and arrays alike, from an iterator: one page at a time.
        pixwell.save_all(tmp_path / "pages.tif", iter([first, second, gray]), bits=bits)
    expected = [gray, color, gray] if bits is None else [
        pixwell.unpack_bits(pixwell.binarize(page), page.shape[1], white=255)
        for page in (gray, color, gray)]
    pages = list(pixwell.Image.open_pages(tmp_path / "pages.tif"))
    assert [np.asarray(page).tolist() for page in pages] == [page.tolist() for page in expected]
    for page in pages:
        page.close()


def test_save_all_of_a_multi_page_scan_is_the_tools_pdf_and_tiff(run_tool, file_library,
                                                                 tmp_path):
    frames = [PillowImage.fromarray(scan(seed=seed)) for seed in (1, 2, 3)]
    frames[0].save(tmp_path / "scan.tif", save_all=True, append_images=frames[1:],
                   compression="tiff_lzw", dpi=(200, 200))
    for name in ("book.pdf", "book.tif"):
        expected = tool_output(run_tool, tmp_path, ["run", tmp_path / "scan.tif", "--bilevel"],
                               name)
        pages = list(pixwell.Image.open_pages(tmp_path / "scan.tif"))
        pixwell.save_all(tmp_path / name, pages, bits=1)
        for page in pages:
            page.close()
        assert (tmp_path / name).read_bytes() == expected, name
    if shutil.which("qpdf"):
        assert subprocess.run(["qpdf", "--check", tmp_path / "book.pdf"],
                              capture_output=True).returncode == 0


def test_save_all_refuses_many_pages_for_a_one_page_format(tmp_path):
    page = scan(seed=4)[:100, :100]
    for extension in ("png", "bmp", "jpg"):
        with pytest.raises(pixwell.InvalidArgumentError, match="TIFF or PDF"):
            pixwell.save_all(tmp_path / ("two." + extension), [page, page])
    with pytest.raises(pixwell.PixwellError):
        pixwell.save_all(tmp_path / "two.png", iter([page, page]))
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("options", [{"bits": 2}, {"bits": 24}, {"bits": True},
                                     {"method": "otsu"}, {"bits": 8, "method": "otsu"},
                                     {"bits": 1, "method": "sideways"}])
def test_bad_depths_and_methods_are_refused(options, tmp_path):
    with pixwell.Image.from_array(scan(seed=6)[:64, :64]) as image:
        with pytest.raises(pixwell.InvalidArgumentError):
            image.save(tmp_path / "page.png", **options)
    assert list(tmp_path.iterdir()) == []
