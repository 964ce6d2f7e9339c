import ctypes
import ctypes.util
import math
import os
import struct
import subprocess
import sys
import threading

import numpy as np
import pytest

import pixwell
from pixwell.image import pixel_rows

from bmpfiles import bit_field_file, bmp_file, fixture, scan

RNG = np.random.default_rng(7)
RGB = RNG.integers(0, 256, (29, 43, 3), dtype=np.uint8)
GRAY = RNG.integers(0, 256, (31, 37), dtype=np.uint8)


def test_round_trip_through_every_function():
    library = pixwell.load_library()
    with pixwell.Image.from_array(RGB) as image:
        assert image.size == (43, 29) and image.shape == (29, 43, 3) and image.dpi == (0, 0)
        assert np.array_equal(image.to_array(), RGB)
        with pixwell.Image.from_bmp(image.to_bmp()) as again:
            assert np.array_equal(again.to_array(), RGB)
        # An axis-aligned copy of the whole picture and a zero amount keep it.
        image.resample(method="copy", window=(43, 29))
        image.sharpen5(0.0).sharpen9(0.0)
        assert np.array_equal(image.to_array(), RGB)
        image.resample(11.5, 0.8, "bilinear").sharpen5(0.3).sharpen9(0.3)
        image.remove_black_margin()
        width, height = image.size
        assert width % 4 == 0 and height % 4 == 0 and width > 0
        assert image.sharpness() > 0
    flat = np.full((40, 40), 90, np.uint8)
    with pixwell.Image.from_array(flat) as image:
        assert image.sharpness() == 0 and image.channels == 1
    gray = pixwell.convert_24bpp_to_8bpp(RGB)
    assert np.array_equal(gray, (RGB.astype(np.int32).sum(axis=2) // 3).astype(np.uint8))
    bits = pixwell.convert_24bpp_to_1bpp(RGB)
    assert bits.shape == (29, 6)
    assert np.array_equal(bits, pixwell.convert_8bpp_to_1bpp(gray))
    assert library.release_block is not None


def test_bmp_files_load_the_right_way_up_and_in_their_colors():
    bgr = scan(13, 22, 3)
    rgb = bgr[:, :, ::-1]
    for top_down in (False, True):
        with pixwell.Image.from_bmp(bmp_file(bgr, 24, top_down)) as image:
            assert np.array_equal(image.to_array(), rgb)
            written = image.to_bmp()
            # A top-down file, blue first, as any BMP reader expects.
            assert struct.unpack_from("<i", written, 22)[0] == -13
            assert written[54:57] == bytes(bgr[0, 0])
    palette = np.array([[10, 20, 30], [200, 100, 0]], np.uint8)
    indices = (np.arange(22)[None, :] + np.arange(13)[:, None]) % 2
    with pixwell.Image.from_bmp(bmp_file(indices.astype(np.uint8), 1, False, palette)) as image:
        assert np.array_equal(image.to_array(), palette[indices][:, :, ::-1])


def _views():
    """Views of RGB and GRAY as a host might hold them; the values each
    view shows are what the picture must hold."""
    bgr_buffer = np.ascontiguousarray(RGB[:, :, ::-1])
    rgba = np.zeros((29, 43, 4), np.uint8)
    rgba[:, :, :3] = RGB
    wide = np.zeros((58, 86, 3), np.uint8)
    wide[1::2, 1::2] = RGB
    return [
        ("contiguous rgb", RGB),
        ("bgr buffer reversed", bgr_buffer[:, :, ::-1]),
        ("rows reversed", RGB[::-1]),
        ("columns reversed", RGB[:, ::-1]),
        ("every second pixel", wide[1::2, 1::2]),
        ("fortran order", np.asfortranarray(RGB)),
        ("rgb of rgba", rgba[:, :, :3]),
        ("odd window", RGB[3:20, 5:38]),
        ("gray", GRAY),
        ("gray rows reversed", GRAY[::-1]),
        ("gray every third column", np.ascontiguousarray(np.repeat(GRAY, 3, 1))[:, ::3]),
        ("gray single channel", GRAY[:, :, None]),
        ("gray transposed", GRAY.T),
    ]


@pytest.mark.parametrize("name,view", _views(), ids=[name for name, _ in _views()])
def test_arrays_with_any_strides_load_as_their_values(name, view):
    expected = np.array(view)
    if expected.ndim == 3 and expected.shape[2] == 1:
        expected = expected[:, :, 0]
    with pixwell.Image.from_array(view) as image:
        assert np.array_equal(image.to_array(), expected)
    if expected.ndim == 3:
        copy = np.ascontiguousarray(expected)
        assert np.array_equal(pixwell.convert_24bpp_to_8bpp(view),
                              pixwell.convert_24bpp_to_8bpp(copy))
        assert np.array_equal(pixwell.convert_24bpp_to_1bpp(view),
                              pixwell.convert_24bpp_to_1bpp(copy))
    else:
        before = np.array(view)
        assert np.array_equal(pixwell.convert_8bpp_to_1bpp(view),
                              pixwell.convert_8bpp_to_1bpp(expected.copy()))
        assert np.array_equal(np.asarray(view).reshape(before.shape), before)  # untouched


@pytest.mark.parametrize("view", [np.ascontiguousarray(RGB[:, :, ::-1])[:, :, ::-1],
                                  GRAY[::-1], GRAY[:, 4:9]])
def test_layouts_the_library_reads_are_not_copied(view):
    address, _, _, kept = pixel_rows(view)
    assert kept is view


def test_resolution_fields_are_written_back_exactly():
    # 3780 pels per metre is 96.012 dpi: whole dpi would give back 3779.
    data = fixture("24-bottom-up", 12, 16, 1, pels=(3780, 2835))
    with pixwell.Image.from_bmp(data) as image:
        assert image.dpi == (96.01, 72.01)
        assert image.resolution == ("metre", 3780, 2835)
        assert struct.unpack_from("<ii", image.to_bmp(), 38) == (3780, 2835)


def _png_bytes():
    pil = pytest.importorskip("PIL.Image")
    import io
    stream = io.BytesIO()
    pil.fromarray(RGB, "RGB").save(stream, "PNG")
    return stream.getvalue()


@pytest.mark.parametrize("data,words", [
    (b"", "not a BMP, PNG, TIFF or JPEG file"),
    (b"PK\x03\x04" + bytes(60), "not a BMP, PNG, TIFF or JPEG file"),
    (fixture("24-bottom-up", 8, 8, 0)[:40], ""),
    (fixture("24-bottom-up", 8, 8, 0)[:-5], ""),
    (b"\x89PNG\r\n\x1a\n" + bytes(30), ""),
    (b"\xff\xd8\xff\xe0" + bytes(30), ""),
    (b"II*\x00" + bytes(30), ""),
    # JPEG inside a BMP file, which is not decoded.
    (bmp_file(np.zeros((4, 4), np.uint8), 8, False, np.zeros((256, 3), np.uint8),
              compression=4), ""),
], ids=["empty", "zip", "short-headers", "short-rows", "png-headers", "jpeg-headers",
        "tiff-headers", "jpeg-in-bmp"])
def test_unreadable_files_say_which_and_why(data, words):
    with pixwell.Image.from_array(GRAY) as image:
        with pytest.raises(pixwell.FileFormatError, match="^scan.x: " + words):
            image.load_bytes(data, "scan.x")
        # Refused whole: the picture loaded before stays.
        assert np.array_equal(image.to_array(), GRAY)


def test_a_png_is_not_called_a_bmp(tmp_path):
    path = tmp_path / "page.bmp"
    path.write_bytes(_png_bytes()[:-30])
    with pytest.raises(pixwell.FileFormatError, match="page.bmp: .*PNG") as caught:
        pixwell.Image.open(path)
    assert not isinstance(caught.value, pixwell.UnreadableBmpError)
    path.write_bytes(_png_bytes())
    with pytest.raises(pixwell.FileFormatError, match="not a BMP file .it is PNG"):
        pixwell.Image.open(path, format="bmp")
    with pixwell.Image.open(path, format="png") as image:
        assert np.array_equal(image.to_array(), RGB) and image.format == "PNG"


def _palette_tiff_with_color_map(count_change=0, offset=None):
    """Pillow's palette TIFF with its color map entry's count or offset
    changed."""
    import io
    from PIL import Image as pil
    picture = pil.fromarray(GRAY, "L").convert("P")
    picture.putpalette([200, 10, 30] * 256)
    stream = io.BytesIO()
    picture.save(stream, "TIFF")
    data = bytearray(stream.getvalue())
    directory = struct.unpack_from("<I", data, 4)[0]
    for entry in range(struct.unpack_from("<H", data, directory)[0]):
        at = directory + 2 + 12 * entry
        tag, _, count, value = struct.unpack_from("<HHII", data, at)
        if tag == 320:
            struct.pack_into("<II", data, at + 4, count + count_change,
                             value if offset is None else offset)
    return bytes(data)


@pytest.mark.parametrize("data", [
    _palette_tiff_with_color_map(offset=1 << 24),
    _palette_tiff_with_color_map(count_change=-3),
], ids=["map-past-the-end", "map-too-short"])
def test_a_palette_tiff_without_its_color_map_is_refused(data, file_library, tmp_path):
    """Not read as its index values in gray."""
    (tmp_path / "good.tif").write_bytes(_palette_tiff_with_color_map())
    with pixwell.Image.open(tmp_path / "good.tif") as image:
        assert image.to_array()[0, 0].tolist() == [200, 10, 30]
    path = tmp_path / "palette.tif"
    path.write_bytes(data)
    with pytest.raises(pixwell.FileFormatError, match="page 1: .*color map cannot be read"):
        pixwell.Image.open(path)


SIGNATURES = {"BMP": b"BM", "PNG": b"\x89PNG", "TIFF": b"II*\x00", "JPEG": b"\xff\xd8\xff"}


@pytest.mark.parametrize("name,format,written", [
    ("page.bmp", None, "BMP"), ("page.png", None, "PNG"), ("page.TIF", None, "TIFF"),
    ("page.tiff", None, "TIFF"), ("page.jpg", None, "JPEG"), ("page.jpeg", None, "JPEG"),
    ("page", None, "BMP"), ("page.png", "tiff", "TIFF"), ("page.bin", "png", "PNG"),
])
def test_save_chooses_the_format_by_name_or_format(name, format, written, tmp_path):
    picture = np.repeat(np.repeat(RGB, 2, 0), 2, 1)
    with pixwell.Image.from_array(picture) as image:
        image.resolution = pixwell.Resolution("inch", 300.0, 300.0)
        image.save(tmp_path / name, format=format)
    data = (tmp_path / name).read_bytes()
    assert data.startswith(SIGNATURES[written])
    with pixwell.Image.open(tmp_path / name) as again:
        assert again.format == written and again.size == (86, 58)
        assert again.dpi == (300.0, 300.0)
        if written != "JPEG":
            assert np.array_equal(again.to_array(), picture)
        else:
            assert np.abs(again.to_array().astype(int) - picture).mean() < 40


def test_an_unknown_extension_is_refused_before_writing(tmp_path):
    with pixwell.Image.from_array(GRAY) as image, \
            pytest.raises(pixwell.FileFormatError, match="unknown output format .gif"):
        image.save(tmp_path / "page.gif")
    assert not (tmp_path / "page.gif").exists()


@pytest.mark.parametrize("format,dpi", [("PNG", (300, 300)), ("TIFF", (300, 300)),
                                        ("JPEG", (300, 300)), ("BMP", (300, 300)),
                                        ("TIFF", (72, 150))])
def test_a_stated_resolution_is_read_as_the_file_states_it(format, dpi, tmp_path):
    pil = pytest.importorskip("PIL.Image")
    path = tmp_path / ("page." + format.lower())
    pil.fromarray(RGB, "RGB").save(path, format, dpi=dpi)
    with pixwell.Image.open(path) as image:
        assert image.dpi == (float(dpi[0]), float(dpi[1]))
    with pixwell.Image.from_pillow(pil.open(path)) as image:
        assert image.dpi == pytest.approx(dpi, abs=0.005)


@pytest.mark.parametrize("white,levels", [(1, {0, 1}), (255, {0, 255})])
def test_unpacked_bits_take_the_level_asked_for(white, levels):
    bits = pixwell.convert_8bpp_to_1bpp(GRAY)
    pixels = pixwell.unpack_bits(bits, GRAY.shape[1], white=white)
    assert pixels.shape == GRAY.shape and set(np.unique(pixels)) == levels
    if white == 255:
        pil = pytest.importorskip("PIL.Image")
        bilevel = np.asarray(pil.fromarray(pixels).convert("1"), np.uint8) * 255
        assert np.array_equal(bilevel, pixels)


def test_every_public_name_has_a_docstring_and_type_hints():
    import inspect
    missing = []
    for name in pixwell.__all__:
        value = getattr(pixwell, name)
        if not (inspect.isclass(value) or inspect.isfunction(value)):
            continue
        members = [(name, value)] + [(f"{name}.{key}", member) for key, member in
                                     vars(value).items() if not key.startswith("_")] \
            if inspect.isclass(value) else [(name, value)]
        for label, member in members:
            function = member.fget if isinstance(member, property) else \
                getattr(member, "__func__", member)
            if not callable(function) and not isinstance(member, property):
                continue
            if not inspect.getdoc(member if not isinstance(member, property) else function):
                missing.append(label + " (docstring)")
            if inspect.isfunction(function) and "return" not in function.__annotations__:
                missing.append(label + " (hints)")
    assert not missing, missing


def _package_imports(path, modules):
    """The package's modules that the file at `path` imports, anywhere in it."""
    import ast
    found = set()
    for node in ast.walk(ast.parse(open(path, encoding="utf-8").read())):
        if isinstance(node, ast.ImportFrom) and (node.level == 1 or node.module == "pixwell"
                                                 or (node.module or "").startswith("pixwell.")):
            base = (node.module or "").removeprefix("pixwell").lstrip(".")
            if base:
                found.add(base.split(".")[0])
            else:
                found.update(a.name if a.name in modules else "__init__" for a in node.names)
        elif isinstance(node, ast.Import):
            found.update(a.name.split(".")[1] if "." in a.name else "__init__"
                         for a in node.names if a.name.split(".")[0] == "pixwell")
    return found


def test_the_package_has_no_import_circle():
    # An import inside a function that only breaks a circle counts too.
    folder = os.path.dirname(pixwell.__file__)
    modules = {name[:-3] for name in os.listdir(folder) if name.endswith(".py")}
    imports = {module: _package_imports(os.path.join(folder, module + ".py"), modules) - {module}
               for module in modules}
    done, path = set(), []

    def visit(module):
        assert module not in path, " -> ".join(path[path.index(module):] + [module])
        if module in done:
            return
        path.append(module)
        for imported in sorted(imports[module] & modules):
            visit(imported)
        path.pop()
        done.add(module)

    for module in sorted(modules):
        visit(module)


@pytest.mark.parametrize("call,error", [
    (lambda image: image.resample(scale=0.0), pixwell.InvalidArgumentError),
    (lambda image: image.resample(angle=math.nan), pixwell.InvalidArgumentError),
    (lambda image: image.resample(method="lanczos"), pixwell.InvalidArgumentError),
    (lambda image: image.resample(window=(-5, 10)), pixwell.InvalidArgumentError),
    (lambda image: image.sharpen(0.5, stencil=7), pixwell.InvalidArgumentError),
    (lambda image: image.load_array(np.zeros((4, 4), np.uint16)), pixwell.InvalidArgumentError),
    (lambda image: image.load_array(np.zeros((4, 4, 4), np.uint8)),
     pixwell.InvalidArgumentError),
    (lambda image: image.load_array(np.zeros((0, 4), np.uint8)), pixwell.InvalidArgumentError),
])
def test_bad_arguments_raise(call, error):
    with pixwell.Image.from_array(GRAY) as image:
        before = image.to_array()
        with pytest.raises(error):
            call(image)
        assert np.array_equal(image.to_array(), before)


@pytest.mark.parametrize("call", [
    lambda image: image.remove_black_margin(), lambda image: image.sharpen5(0.5),
    lambda image: image.sharpen9(0.5), lambda image: image.resample(0.1),
    lambda image: image.to_bmp()])
def test_operations_without_a_picture_raise(call):
    with pixwell.Image() as image, pytest.raises(pixwell.InvalidArgumentError):
        call(image)


def test_closed_image_raises_and_closing_twice_is_harmless():
    image = pixwell.Image.from_array(GRAY)
    image.close()
    image.close()
    with pytest.raises(pixwell.ClosedImageError):
        image.to_array()


@pytest.mark.parametrize("array,error", [
    (np.zeros((0, 3, 3), np.uint8), pixwell.InvalidArgumentError),
    (np.zeros((3, 3), np.uint8), pixwell.InvalidArgumentError),
    (np.zeros((3, 3, 3), np.float32), pixwell.InvalidArgumentError)])
def test_conversions_refuse_bad_arrays(array, error):
    with pytest.raises(error):
        pixwell.convert_24bpp_to_8bpp(array)


def test_library_found_where_cmake_install_puts_it_or_named():
    found = pixwell.load_library()
    assert os.path.isabs(found.path) and os.path.exists(found.path), found.path
    assert os.path.basename(found.path).startswith("libPixwellAPI.so") or \
        found.path.endswith(".dll")
    if "PIXWELL_LIBRARY" not in os.environ and \
            os.path.exists(os.path.join(sys.prefix, "lib", "libPixwellAPI.so")):
        assert found.path.startswith(sys.prefix)
    with pytest.raises(pixwell.LibraryNotFoundError, match="does not exist"):
        pixwell.load_library("/nonexistent/libPixwellAPI.so")
    libc = ctypes.util.find_library("c")
    libc_path = next((p for p in ("/lib/x86_64-linux-gnu/" + libc, "/usr/lib/" + libc)
                      if os.path.exists(p)), None) if libc else None
    if libc_path:
        with pytest.raises(pixwell.LibraryNotFoundError, match="does not export"):
            pixwell.load_library(libc_path)
    code = "import pixwell; print(pixwell.load_library().path)"
    folder = os.path.dirname(found.path)
    # Named by path, by a bare soname the loader's search finds, or found by
    # that search alone: each reports the file it loaded.
    for environment in ({"PIXWELL_LIBRARY": found.path},
                        {"PIXWELL_LIBRARY": "libPixwellAPI.so.1", "LD_LIBRARY_PATH": folder},
                        {"LD_LIBRARY_PATH": folder}):
        env = {**os.environ, **environment}
        if "PIXWELL_LIBRARY" not in environment:
            env.pop("PIXWELL_LIBRARY", None)
        named = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                               env=env, cwd="/", check=True)
        reported = named.stdout.strip()
        assert os.path.isabs(reported), (environment, reported)
        assert os.path.realpath(reported) == os.path.realpath(found.path), environment
    for name, words in [("/nonexistent/x.so", "does not exist"),
                        ("libPixwellNothing.so.1", "not found by the system's search")]:
        missing = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                                 env={**os.environ, "PIXWELL_LIBRARY": name})
        assert missing.returncode != 0 and words in missing.stderr


def test_threads_writing_and_measuring_at_once_get_the_sequential_results():
    pictures = [scan(40 + 3 * k, 70 + 5 * k, k) for k in range(8)]

    def work(picture):
        with pixwell.Image.from_array(picture) as image:
            image.resample(3.0)
            return image.to_bmp(), image.sharpness(), image.sharpness(window=(33, 9))

    expected = [work(picture) for picture in pictures]
    results = [None] * (len(pictures) * 4)

    def worker(slot):
        for _ in range(5):
            results[slot] = work(pictures[slot % len(pictures)])

    threads = [threading.Thread(target=worker, args=(slot,)) for slot in range(len(results))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [expected[slot % len(pictures)] for slot in range(len(results))]


def test_pillow_images_in_and_out():
    pil = pytest.importorskip("PIL.Image")
    picture = pil.fromarray(RGB, "RGB")
    with pixwell.Image.from_pillow(picture) as image:
        assert np.array_equal(np.asarray(image.to_pillow()), RGB)
    with pixwell.Image.from_pillow(pil.fromarray(GRAY, "L")) as image:
        back = image.to_pillow()
        assert back.mode == "L" and np.array_equal(np.asarray(back), GRAY)


# Every edge of the rounding: 128 is the last level of 0, 129 the first of 1.
SIXTEEN = np.array([[0, 1, 128, 129, 385, 386, 32767, 32768, 65406, 65407, 65534, 65535],
                    [257 * k + 128 for k in range(12)]], np.uint16)


def _pillow_of(mode, levels):
    pil = pytest.importorskip("PIL.Image")
    height, width = levels.shape
    if mode in ("I;16", "I;16L"):
        return pil.frombytes(mode, (width, height), levels.astype("<u2").tobytes())
    if mode == "I;16B":
        return pil.frombytes(mode, (width, height), levels.astype(">u2").tobytes())
    if mode == "I":
        return pil.fromarray(levels.astype(np.int32), "I")
    return pil.fromarray(levels.astype(np.float32), "F")


@pytest.mark.parametrize("mode", ["I;16", "I;16L", "I;16B", "I", "F"])
def test_from_pillow_scales_16_bit_and_float_gray_as_open_scales_16_bit_files(mode):
    with pixwell.Image.from_pillow(_pillow_of(mode, SIXTEEN)) as image:
        assert image.channels == 1
        assert np.array_equal(image.to_array(), (SIXTEEN.astype(np.int64) + 128) // 257)


@pytest.mark.parametrize("extension", ["png", "tif"])
def test_a_16_bit_scan_through_pillow_is_the_scan_open_reads(extension, tmp_path):
    pil = pytest.importorskip("PIL.Image")
    levels = (np.arange(40 * 60, dtype=np.uint32).reshape(40, 60) * 27 % 65536).astype(np.uint16)
    path = tmp_path / f"scan16.{extension}"
    _pillow_of("I;16", levels).save(path)
    with pixwell.Image.open(path) as opened:
        expected = opened.to_array()
    assert np.array_equal(expected, (levels.astype(np.int64) + 128) // 257)
    with pil.open(path) as picture:
        for converted in (picture, picture.convert("F")):
            with pixwell.Image.from_pillow(converted) as image:
                assert np.array_equal(image.to_array(), expected), converted.mode


def test_from_pillow_takes_a_gray_palette_as_gray_as_open_does():
    pil = pytest.importorskip("PIL.Image")
    picture = pil.fromarray(GRAY, "L").convert("P")
    with pixwell.Image.from_pillow(picture) as image:
        assert image.channels == 1 and np.array_equal(image.to_array(), GRAY)


@pytest.mark.parametrize("picture", [GRAY, RGB], ids=["gray", "color"])
def test_numpy_asarray_gives_the_pixels(picture):
    with pixwell.Image.from_array(picture) as image:
        pixels = np.asarray(image)
        assert pixels.dtype == np.uint8 and pixels.shape == picture.shape
        assert np.array_equal(pixels, picture)
        assert np.array_equal(np.asarray(image, dtype=np.float32), picture.astype(np.float32))
        # numpy 2's copy=False means "never copy": the pixels live in the
        # library's object, so that cannot be had.
        with pytest.raises(ValueError):
            image.__array__(copy=False)
        assert np.array_equal(image.__array__(copy=True), picture)


@pytest.mark.parametrize("release", ["close", "context", "garbage collection"])
def test_the_object_is_destroyed_once_however_the_image_ends(release, monkeypatch):
    import gc
    library = pixwell.load_library()
    destroyed = []
    real = library.DestroyPixwell
    monkeypatch.setattr(library, "DestroyPixwell", lambda handle: (destroyed.append(handle),
                                                                   real(handle)))
    image = pixwell.Image.from_array(GRAY)
    handle = image._handle
    if release == "close":
        image.close()
        image.close()
    elif release == "context":
        with image:
            pass
    else:
        del image
        gc.collect()
    assert destroyed == [handle]


@pytest.mark.parametrize("name,view", _views(), ids=[name for name, _ in _views()])
def test_any_view_gives_the_tools_bytes_for_the_same_picture(name, view, run_tool, tmp_path):
    picture = np.array(view)
    if picture.ndim == 3 and picture.shape[2] == 1:
        picture = picture[:, :, 0]
    if picture.ndim == 2:
        ramp = np.repeat(np.arange(256, dtype=np.uint8)[:, None], 3, 1)
        data = bmp_file(picture, 8, False, ramp)
    else:
        data = bmp_file(picture[:, :, ::-1], 24, False)
    (tmp_path / "in.bmp").write_bytes(data)
    done = run_tool("run", tmp_path / "in.bmp", tmp_path / "out.bmp", "--resample", "--angle",
                    "4deg", "--scale", "0.9", "--sharpen", "--amount", "0.7", "--trim")
    assert done.returncode == 0, done.stderr
    with pixwell.Image.from_array(view) as image:
        image.resample(4, 0.9).sharpen9(0.7).remove_black_margin()
        assert image.to_bmp() == (tmp_path / "out.bmp").read_bytes()


@pytest.mark.parametrize("method", ["nearest", "bilinear", "quadratic", "cubic"])
@pytest.mark.parametrize("scale", [2.0, 1.5, 3.7])
def test_scaling_up_without_a_window_leaves_no_black_frame(method, scale):
    white = np.full((23, 31), 255, np.uint8)
    with pixwell.Image.from_array(white) as image:
        image.resample(scale=scale, method=method)
        width, height = image.size
        assert width >= 31 * scale - 6 * scale and height >= 23 * scale - 6 * scale
        assert image.to_array().min() == 255
    # A turned resample keeps the whole turned picture, black corners and all.
    with pixwell.Image.from_array(white) as image:
        image.resample(angle=17, scale=scale, method=method)
        assert image.width > 31 * scale and image.to_array().min() == 0


@pytest.mark.parametrize("size,method", [((2, 2), "cubic"), ((1, 5), "bilinear"),
                                         ((3, 1), "quadratic")])
def test_a_picture_too_small_for_the_kernel_keeps_the_whole_picture_window(size, method):
    window = pixwell.image.default_window(size, (size[0] / 2, size[1] / 2), 0.0, 2.0, method)
    assert window[0] == window[1] and window[0] > 2 * sum(size)


def _rle_bytes(width, height, bits, body, palette):
    entries = np.zeros((len(palette), 4), np.uint8)
    entries[:, :3] = np.asarray(palette, np.uint8)[:, None]
    offset = 54 + entries.size
    return struct.pack("<2sIHHIIiiHHIIiiII", b"BM", offset + len(body), 0, 0, offset, 40,
                       width, height, 1, bits, 1 if bits == 8 else 2, len(body), 0, 0,
                       len(palette), 0) + entries.tobytes() + bytes(body)


@pytest.mark.parametrize("data,expected", [
    # 5-5-5: five bits abcde widen to abcdeabc.
    (bit_field_file(np.array([[0x7FFF, 0x4210, 0x001F]]), 16, None),
     [[[255, 255, 255], [132, 132, 132], [0, 0, 255]]]),
    (bit_field_file(np.array([[0xF800, 0x07E0, 0x0400]]), 16, (0xF800, 0x07E0, 0x001F)),
     [[[255, 0, 0], [0, 255, 0], [0, 130, 0]]]),
    # Ten bits narrow to their top eight; bits outside the fields are ignored.
    (bit_field_file(np.array([[0xFFF003FF, 0x80080200]]), 32,
                    (0x3FF00000, 0x000FFC00, 0x000003FF)),
     [[[255, 0, 255], [0, 128, 128]]]),
    # A run, stored pixels padded to 16 bits, a move, an early end after
    # the last row's first pixel.
    (_rle_bytes(5, 3, 8, [3, 7, 0, 3, 1, 2, 9, 0, 0, 0, 0, 2, 1, 0, 2, 5, 0, 0, 1, 0, 0, 1],
                [10 * k for k in range(10)]),
     [[0, 0, 0, 0, 0], [0, 50, 50, 0, 0], [70, 70, 70, 10, 20]]),
    # RLE4: a run alternates its two nibbles and is cut at the row's end.
    (_rle_bytes(5, 1, 4, [7, 0x12, 0, 1], [17 * k for k in range(16)]),
     [[17, 34, 17, 34, 17]]),
])
def test_run_length_and_bit_field_files_decode_to_known_pixels(data, expected, file_library):
    with pixwell.Image.from_bmp(data) as image:
        assert image.to_array().tolist() == expected


def test_a_decoded_file_after_a_plain_one_keeps_none_of_its_resolution():
    plain = fixture("24-bottom-up", 10, 12, 1, pels=(11811, 11811))
    for pels, written in [((0, 0), (0, 0)), ((3780, 0), (0, 0)), ((2835, 3780), (2835, 3780))]:
        with pixwell.Image.from_bmp(plain) as image:
            image.load_bmp(fixture("16-bit-565", 10, 12, 1, pels=pels))
            assert struct.unpack_from("<ii", image.to_bmp(), 38) == written


@pytest.mark.parametrize("name", ["kept.bmp", "kept.png", "kept.tif"])
def test_save_keeps_an_existing_file_unless_forced(name, tmp_path):
    target = tmp_path / name
    target.write_bytes(b"keep me")
    with pixwell.Image.from_array(RGB) as image:
        with pytest.raises(FileExistsError, match="already exists"):
            image.save(target, force=False)
        assert target.read_bytes() == b"keep me"
        image.save(target)
    with pixwell.Image.open(target) as again:
        assert np.array_equal(again.to_array(), RGB)


def _pillow_written(array, mode):
    pil = pytest.importorskip("PIL.Image")
    import io
    stream = io.BytesIO()
    pil.fromarray(array, mode).save(stream, "PNG")
    return stream.getvalue()


WIDE = (np.arange(48 * 64, dtype=np.uint32).reshape(48, 64) * 21).astype(np.uint16)


@pytest.mark.parametrize("make,expected", [
    # 16-bit samples scaled, v * 255 / 65535 rounded; alpha dropped.
    (lambda: _pillow_written(WIDE, "I;16"),
     ((WIDE.astype(np.uint32) * 255 + 32767) // 65535).astype(np.uint8)),
    (lambda: _pillow_written(np.dstack([GRAY, 255 - GRAY]), "LA"), GRAY),
    (lambda: _pillow_written(np.dstack([RGB, RGB[:, :, :1]]), "RGBA"), RGB),
], ids=["16-bit gray", "gray and alpha", "rgba"])
def test_either_file_layer_reads_wide_and_alpha_files_alike(make, expected):
    with pixwell.Image.from_bytes(make()) as image:
        assert np.array_equal(image.to_array(), expected)


# ---- Threshold binarization ------------------------------------------------

def _page(height=48, width=70):
    """Strokes every 10 columns on paper lit from 230 down to 100."""
    paper = (230 - 130 * np.arange(width) / width).astype(np.uint8)
    page = np.tile(paper, (height, 1))
    page[:, 4::10] //= 3
    return page


@pytest.mark.parametrize("method,options", [
    ("threshold", dict(threshold=100)), ("otsu", {}), ("local", {}), ("adaptive", dict(window=9)),
    ("adaptive", dict(window=15, strength=0.3, dynamic_range=128)), ("diffusion", {})])
def test_binarize_of_color_equals_binarize_of_its_gray(method, options):
    gray = pixwell.convert_24bpp_to_8bpp(RGB)
    expected = pixwell.binarize(gray, method, **options)
    assert expected.shape == (29, 6)
    assert np.array_equal(pixwell.binarize(RGB, method, **options), expected)
    # A view of the rows (every other column, reversed) gives the bits of its copy.
    view = RGB[:, ::-2]
    assert np.array_equal(pixwell.binarize(view, method, **options),
                          pixwell.binarize(np.ascontiguousarray(view), method, **options))


def test_binarize_rules_on_known_pictures():
    ramp = np.tile(np.arange(256, dtype=np.uint8), (2, 1))
    bits = pixwell.unpack_bits(pixwell.binarize(ramp, "threshold", threshold=77), 256)
    assert np.array_equal(bits[0], (np.arange(256) > 77).astype(np.uint8))
    page = _page()
    strokes = np.broadcast_to(np.arange(70) % 10 == 4, page.shape)
    light = pixwell.unpack_bits(pixwell.binarize(page, "adaptive", window=9), page.shape[1])
    assert np.array_equal(light == 0, strokes)
    # The default is the tool's: adaptive, window 61, strength 0.2, automatic
    # range (the batch runner's bilevel step is compared with the tool's bytes).
    assert np.array_equal(pixwell.binarize(page), pixwell.binarize(
        page, "adaptive", window=61, strength=0.2, dynamic_range=None))
    assert not np.array_equal(pixwell.binarize(page), pixwell.binarize(page, "diffusion"))
    before = page.copy()
    pixwell.binarize(page, "otsu")
    assert np.array_equal(page, before), "the array is only read"


@pytest.mark.parametrize("options", [
    dict(method="sauvola"), dict(method="threshold", threshold=256),
    dict(method="threshold", threshold=1.5), dict(method="adaptive", window=16),
    dict(method="adaptive", window=1), dict(method="adaptive", strength=1.5),
    dict(method="adaptive", dynamic_range=0)])
def test_binarize_refuses_bad_parameters(options):
    with pytest.raises(pixwell.InvalidArgumentError):
        pixwell.binarize(GRAY, **options)
