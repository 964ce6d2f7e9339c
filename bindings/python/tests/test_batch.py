import json
import os
import random
import re
import struct

import numpy as np
import pytest
from PIL import Image as PillowImage, ImageDraw

import pixwell
from pixwell.batch import normalize_steps, parse_steps, run_file

from bmpfiles import KINDS, fixture
from test_orient import text_page

# Chains in `pixwell run`'s own words.
CHAINS = [
    ["--resample", "--angle", "4deg", "--sharpen", "--amount", "0.3", "--trim"],
    ["--resample", "--angle", "-0.05rad", "--scale", "0.75", "--method", "quadratic"],
    ["--resample", "--centre", "20,15", "--window", "30x20", "--method", "bilinear"],
    ["--resample", "--scale", "0.5", "--method", "nearest", "--sharpen", "--stencil", "5"],
    ["--resample", "--method", "copy", "--window", "25x18"],
    ["--trim", "--sharpness", "--window", "32x8", "--sharpen", "--amount", "-0.2"],
    ["--resample", "--angle", "10deg", "--gray"],
    ["--sharpen", "--amount", "0.6", "--bilevel"],
    ["--trim", "--gray"],
    # Scaling up without a turn: the default window is what the kernel fills.
    *[["--resample", "--scale", scale, "--method", method]
      for scale in ("2", "1.5") for method in ("nearest", "bilinear", "quadratic", "cubic")],
    ["--resample", "--scale", "1.5", "--centre", "9,30"],
    ["--resample", "--scale", "3", "--method", "cubic", "--gray"],
    ["--resample", "--scale", "2", "--method", "quadratic", "--trim", "--bilevel"],
    ["--resample", "--scale", "1.0005", "--method", "bilinear"],
    ["--resample", "--angle", "3deg", "--scale", "2", "--method", "bilinear"],
    ["--resample", "--scale", "2", "--method", "copy"],
    ["--trim", "--fuzz", "50%", "--sharpen"],
    ["--trim", "--threshold", "100", "--bilevel"],
]


def _write_inputs(folder, count):
    paths = []
    for index in range(count):
        kind = KINDS[index % len(KINDS)]
        path = os.path.join(folder, f"{index:02d}-{kind}.bmp")
        with open(path, "wb") as stream:
            stream.write(fixture(kind, 30 + index % 7, 41 + 3 * (index % 5), index))
        paths.append(path)
    return paths


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    return _write_inputs(str(tmp_path_factory.mktemp("inputs")), len(KINDS))


@pytest.mark.parametrize("chain", CHAINS, ids=[" ".join(c) for c in CHAINS])
def test_every_kind_of_file_gives_the_tools_bytes(chain, inputs, run_tool, tmp_path,
                                                  file_library):
    steps = parse_steps(chain)
    for path in inputs:
        name = os.path.basename(path)
        ours, theirs = tmp_path / ("ours-" + name), tmp_path / ("tool-" + name)
        result = run_file(path, ours, steps)
        done = run_tool("run", path, theirs, *chain, "--report", tmp_path / "report")
        assert done.returncode == 0, done.stderr
        assert result.ok, result.error
        assert ours.read_bytes() == theirs.read_bytes(), name
        assert result.records == _tools_records(tmp_path / "report", ours, theirs)
        (tmp_path / "report").unlink()
        measures = [int(line.split()[1]) for line in done.stdout.splitlines()
                    if line.startswith("sharpness ")]
        assert result.sharpness == measures


# Stated resolutions; one field 0 or negative leaves it to the library.
RESOLUTIONS = [(3780, 3780), (11811, 11811), (3780, 2835), (2835, 11811), (3780, 0),
               (-3780, -3780)]
RESOLUTION_CHAINS = [["--sharpen"], ["--sharpen", "--gray"], ["--sharpen", "--bilevel"],
                     ["--resample", "--scale", "1.5", "--gray"]]


@pytest.mark.parametrize("pels", RESOLUTIONS, ids=[f"{x}x{y}" for x, y in RESOLUTIONS])
def test_a_stated_resolution_comes_out_as_the_tool_writes_it(pels, run_tool, tmp_path,
                                                             file_library):
    for kind in ("24-bottom-up", "8-gray-ramp", "4-color", "8-rle", "16-bit", "16-bit-565"):
        path = tmp_path / f"{kind}.bmp"
        path.write_bytes(fixture(kind, 21, 34, 2, pels=pels))
        for chain in RESOLUTION_CHAINS:
            ours, theirs = tmp_path / "ours.bmp", tmp_path / "tool.bmp"
            result = run_file(path, ours, parse_steps(chain), overwrite=True)
            done = run_tool("run", path, theirs, *chain, "--force")
            assert done.returncode == 0, done.stderr
            assert result.ok, result.error
            data = ours.read_bytes()
            assert data == theirs.read_bytes(), (kind, chain)
            if min(pels) > 0:
                assert struct.unpack_from("<ii", data, 38) == pels


def test_parsed_chain_equals_the_python_form():
    assert parse_steps(["--resample", "--angle", "90deg", "--scale", "0.5", "--trim",
                        "--sharpen", "--stencil", "5", "--gray"]) == normalize_steps([
        ("resample", {"angle": np.pi / 2, "scale": 0.5}), "trim",
        ("sharpen", {"stencil": 5}), "gray"])
    # --fuzz alone is "auto"; a percent is kept as whole levels of 255.
    assert parse_steps(["--trim", "--fuzz", "--sharpen"]) == normalize_steps([
        ("trim", {"fuzz": "auto"}), "sharpen"])
    assert parse_steps(["--trim", "--fuzz", "15%"]) == normalize_steps([("trim", {"fuzz": 15})])
    assert normalize_steps([("trim", {"fuzz": 15})]) == [("trim", {"_fuzz": 38})]
    # Normalized steps normalize to themselves, as run_batch hands them on.
    chain = parse_steps(["--trim", "--fuzz", "--deskew", "--bilevel"])
    assert normalize_steps(chain) == chain
    assert [name for name, _ in chain] == ["deskew", "trim", "bilevel"]


BAD_CHAINS = [
    (["--angle", "3deg"], "must follow"),
    (["--resample", "--angle", "3"], "unit"),
    (["--resample", "--scale", "0"], "out of range"),
    (["--gray", "--trim"], "last step"),
    (["--sharpen", "--stencil", "7"], "5 or 9"),
    (["--blur"], "unknown option"),
    (["--trim", "--fuzz", "5", "--threshold", "9"], "cannot be combined"),
    (["--trim", "--threshold", "12.5"], "whole number"),
    (["--trim", "--fuzz", "101"], "out of range"),
    (["--trim", "--fuzz", "5x"], "not a number"),
    (["--trim", "--threshold", "9", "--fuzz"], "cannot be combined"),
    ([], "at least one step"),
    (["--trim", "--angle", "3deg"], "does not belong"),
    (["--resample", "--scale", "2", "--scale", "3"], "given twice"),
    (["--resample", "--centre", "2,2", "--center", "3,3"], "given twice"),
    (["--resample", "--fill", "grey"], "not a number"),
    (["--resample", "--fill", "256"], "out of range"),
    (["--resample", "--range", "5deg"], "belongs to deskew"),
    (["--resample", "--min-confidence", "5"], "belongs to deskew"),
    (["--deskew", "--fill", "12.5"], "whole number"),
    (["--deskew", "--range", "46deg"], "at most 45deg"),
    (["--skew", "--range", "0deg"], "above 0"),
    (["--skew", "--fill", "white"], "does not belong"),
    (["--deskew", "--min-confidence", "1001"], "out of range"),
    (["--bilevel", "--method", "fuzzy"], "expected diffusion"),
    (["--bilevel", "--threshold", "100"], "needs method threshold"),
    (["--bilevel", "--method", "otsu", "--window", "15"], "needs method adaptive"),
    (["--bilevel", "--method", "threshold", "--threshold", "99.5"], "whole number"),
    (["--bilevel", "--method", "adaptive", "--window", "16"], "odd"),
    (["--bilevel", "--method", "adaptive", "--window", "1"], "out of range"),
    (["--bilevel", "--method", "adaptive", "--strength", "1.5"], "out of range"),
    (["--bilevel", "--method", "adaptive", "--range", "0"], "out of range"),
    (["--bilevel", "--method", "adaptive", "--range", "autox"], "not a number"),
]


@pytest.mark.parametrize("steps,words", BAD_CHAINS)
def test_bad_chains_are_refused_before_any_file(steps, words):
    with pytest.raises(pixwell.InvalidArgumentError, match=words):
        parse_steps(steps)


@pytest.mark.parametrize("steps", [steps for steps, _ in BAD_CHAINS])
def test_the_tool_refuses_the_same_chains(steps, inputs, run_tool, tmp_path):
    done = run_tool("run", inputs[0], tmp_path / "out.bmp", *steps)
    assert done.returncode == 2, (done.stdout, done.stderr)
    assert not (tmp_path / "out.bmp").exists()


@pytest.mark.parametrize("steps,words", [
    ([("resample", {"deskew": True, "angle": 0.1})], "cannot be given together"),
    ([("resample", {"range": 0.1})], "belongs to deskew"),
    ([("deskew", {"fill": "grey"})], "expected white, black"),
    ([("deskew", {"range": 0.7854})], "at most 45deg"),
    ([("bilevel", {"method": "adaptive", "range": 3.5})], "whole number"),
    ([("skew", {"min_confidence": 3})], "unknown settings"),
])
def test_bad_python_steps_are_refused(steps, words):
    with pytest.raises(pixwell.InvalidArgumentError, match=words):
        normalize_steps(steps)


def test_a_bilevel_ending_makes_every_turn_fill_white():
    assert parse_steps(["--resample", "--angle", "2deg", "--deskew", "--resample",
                        "--fill", "7", "--bilevel"]) == [
        ("resample", {"angle": np.radians(2), "fill": 255}), ("deskew", {"fill": 255}),
        ("resample", {"fill": 7}), ("bilevel", {"method": "adaptive"})]
    assert normalize_steps([("deskew", {"fill": "black"}), "gray"]) == [
        ("deskew", {"fill": 0}), ("gray", {})]
    assert normalize_steps(["deskew"]) == [("deskew", {})]
    assert parse_steps(["--bilevel", "--method", "adaptive", "--range", "auto",
                        "--window", "9"]) == normalize_steps(
        [("bilevel", {"method": "adaptive", "range": None, "window": 9})])


def _lined_page(degrees, size=(260, 180), color=False):
    """Word-like dark bars on light paper, falling to the right by `degrees`."""
    page = PillowImage.new("L", size, 230)
    draw = ImageDraw.Draw(page)
    words = random.Random(7)
    for top in range(30, size[1] - 30, 14):
        left = 30 + words.randrange(0, 10)
        while True:
            width = words.randrange(8, 40)
            if left + width > size[0] - 30:
                break
            draw.rectangle((left, top, left + width, top + 5), fill=30)
            left += width + words.randrange(6, 12)
    page = page.rotate(-degrees, resample=PillowImage.BICUBIC, fillcolor=230)
    return page.convert("RGB") if color else page


@pytest.fixture(scope="module")
def pages(tmp_path_factory, inputs):
    """Lined pages, gray and color, straight and skewed either way, and two
    of the unlined fixtures (nothing to measure)."""
    folder = tmp_path_factory.mktemp("pages")
    paths = []
    for degrees, color, kind in ((3.0, False, "bmp"), (-5.5, True, "bmp"), (0.0, False, "png"),
                                 (1.2, True, "png")):
        path = folder / f"lined{degrees}-{'color' if color else 'gray'}.{kind}"
        _lined_page(degrees, color=color).save(path)
        paths.append(str(path))
    return paths + inputs[:2]


SKEW_CHAINS = [
    ["--skew"],
    ["--skew", "--range", "2deg", "--sharpen", "--skew", "--range", "0.5rad"],
    ["--deskew"],
    ["--deskew", "--range", "0.1rad", "--min-confidence", "0", "--fill", "white"],
    ["--deskew", "--min-confidence", "1000"],
    ["--deskew", "--fill", "128", "--gray"],
    ["--deskew", "--bilevel"],
    ["--deskew", "--fill", "black", "--skew", "--bilevel", "--method", "otsu"],
    ["--resample", "--angle", "5deg", "--fill", "white"],
    ["--resample", "--angle", "-3deg", "--scale", "0.8", "--fill", "77", "--sharpen"],
    ["--resample", "--angle", "4deg", "--bilevel", "--method", "adaptive"],
    ["--resample", "--angle", "4deg", "--fill", "black", "--bilevel", "--method", "threshold",
     "--threshold", "100"],
    ["--resample", "--scale", "1.5", "--method", "copy", "--fill", "white", "--bilevel"],
    ["--bilevel", "--method", "diffusion"],
    ["--bilevel", "--method", "otsu"],
    ["--sharpen", "--bilevel", "--method", "threshold"],
    ["--bilevel", "--method", "adaptive", "--window", "15", "--strength", "0.3", "--range", "100"],
    ["--trim", "--threshold", "100", "--bilevel", "--method", "adaptive", "--range", "auto",
     "--window", "3", "--strength", "1"],
]


def _skew_lines(stdout):
    """The figures of the tool's skew lines and, in parentheses, of its
    deskew lines and of its resample lines' deskew."""
    figures = []
    for line in stdout.splitlines():
        if line.startswith("skew "):
            figures.append(line.split(" ", 1)[1])
        elif line.startswith("deskew "):
            figures.append(re.search(r"\((-?[0-9.]+deg confidence [0-9]+)\)", line).group(1))
        elif line.startswith("resample ") and ", deskew " in line:
            figures.append(re.search(r", deskew (-?[0-9.]+deg confidence [0-9]+)", line).group(1))
    return figures


def _bedded_page(degrees, color=False):
    """A lined page turned by `degrees` on a dark scanner bed."""
    page = _lined_page(0.0)
    scan = PillowImage.new("L", (page.width + 50, page.height + 40), 30)
    scan.paste(page, (25, 20))
    scan = scan.rotate(-degrees, resample=PillowImage.BICUBIC, fillcolor=30)
    return scan.convert("RGB") if color else scan


@pytest.fixture(scope="module")
def bedded_pages(tmp_path_factory, pages):
    """Lined pages on a dark bed, skewed and straight, and the pages without one."""
    folder = tmp_path_factory.mktemp("bedded")
    paths = []
    for degrees, color in ((2.5, False), (-4.0, True), (0.0, False)):
        path = folder / f"bed{degrees}-{'color' if color else 'gray'}.png"
        _bedded_page(degrees, color).save(path)
        paths.append(str(path))
    # A copy made askew: straight paper edges on the bed, the print turned.
    copy = PillowImage.new("L", (300, 230), 30)
    copy.paste(_lined_page(3.0), (20, 25))
    copy.save(folder / "askew-copy.png")
    paths.append(str(folder / "askew-copy.png"))
    return paths + pages[:3]


TRIM_CHAINS = [
    ["--trim", "--fuzz"],
    ["--trim", "--fuzz", "15%", "--sharpen"],
    ["--trim", "--fuzz", "--deskew", "--bilevel"],
    ["--deskew", "--trim", "--fuzz", "30%"],
    ["--deskew", "--fill", "white", "--trim", "--fuzz", "--gray"],
    ["--trim", "--threshold", "100", "--deskew", "--gray"],
    ["--trim", "--fuzz", "--bilevel", "--method", "threshold", "--threshold", "99"],
]


def _tools_records(report, ours, theirs):
    """The tool's --report records, its output named as ours."""
    records = [json.loads(line) for line in open(report, encoding="utf-8")]
    for record in records:
        if record.get("output") == str(theirs):
            record["output"] = str(ours)
    return records


@pytest.mark.parametrize("chain", TRIM_CHAINS, ids=[" ".join(c) for c in TRIM_CHAINS])
def test_tolerant_trims_and_turns_give_the_tools_bytes(chain, bedded_pages, run_tool, tmp_path,
                                                       file_library):
    steps = parse_steps(chain)
    for path in bedded_pages:
        name = os.path.basename(path)
        ours, theirs = tmp_path / ("ours-" + name), tmp_path / ("tool-" + name)
        result = run_file(path, ours, steps)
        done = run_tool("run", path, theirs, *chain, "--report", tmp_path / "report")
        assert done.returncode == 0, done.stderr
        assert result.ok, result.error
        assert ours.read_bytes() == theirs.read_bytes(), name
        assert result.records == _tools_records(tmp_path / "report", ours, theirs)
        (tmp_path / "report").unlink()


@pytest.mark.parametrize("chain,threshold", [
    (["--trim", "--fuzz", "--bilevel", "--method", "threshold", "--threshold", "99"], 99),
    (["--trim", "--threshold", "100", "--bilevel", "--method", "threshold"], 128),
    (["--trim", "--fuzz", "--bilevel", "--method", "otsu"], None),
], ids=["given", "default", "otsu"])
def test_a_trim_records_its_box_and_a_bilevel_its_threshold(chain, threshold, run_tool,
                                                            tmp_path, file_library):
    # Paper at 10, 7 on a dark bed: the box the trim keeps.
    page = PillowImage.new("L", (120, 90), 30)
    page.paste(235, (10, 7, 100, 80))
    page.paste(20, (40, 30, 60, 40))
    page.save(tmp_path / "framed.png")
    ours, theirs = tmp_path / "ours.png", tmp_path / "tool.png"
    result = run_file(tmp_path / "framed.png", ours, parse_steps(chain))
    done = run_tool("run", tmp_path / "framed.png", theirs, *chain, "--report",
                    tmp_path / "report")
    assert done.returncode == 0, done.stderr
    assert result.records == _tools_records(tmp_path / "report", ours, theirs)
    record = result.records[0]
    trim = record["steps"][0]
    assert (trim["box_x"], trim["box_y"], trim["width_after"], trim["height_after"]) == \
        (10, 7, 90, 73)
    assert record.get("threshold") == threshold


@pytest.mark.parametrize("chain", SKEW_CHAINS, ids=[" ".join(c) for c in SKEW_CHAINS])
def test_skew_fill_and_bilevel_steps_give_the_tools_bytes(chain, pages, run_tool, tmp_path,
                                                          file_library):
    steps = parse_steps(chain)
    for path in pages:
        name = os.path.basename(path)
        ours, theirs = tmp_path / ("ours-" + name), tmp_path / ("tool-" + name)
        result = run_file(path, ours, steps)
        done = run_tool("run", path, theirs, *chain, "--report", tmp_path / "report")
        assert done.returncode == 0, done.stderr
        assert result.ok, result.error
        assert ours.read_bytes() == theirs.read_bytes(), name
        assert result.records == _tools_records(tmp_path / "report", ours, theirs)
        (tmp_path / "report").unlink()
        assert [f"{degrees:.4f}deg confidence {confidence}"
                for degrees, confidence in result.skew] == _skew_lines(done.stdout)


# resample's --deskew belongs to the resample command (in a chain --deskew
# is a step of its own).
RESAMPLE_DESKEW = [
    ({}, []),
    ({"range": np.radians(4)}, ["--range", "4deg"]),
    ({"min_confidence": 1000}, ["--min-confidence", "1000"]),
    ({"scale": 0.7, "method": "bilinear", "fill": "white"},
     ["--scale", "0.7", "--method", "bilinear", "--fill", "white"]),
    ({"window": (120, 90), "center": (12, 15), "fill": 200},
     ["--window", "120x90", "--center", "12,15", "--fill", "200"]),
]


@pytest.mark.parametrize("settings,words", RESAMPLE_DESKEW,
                         ids=[" ".join(words) or "defaults" for _, words in RESAMPLE_DESKEW])
def test_resample_deskew_gives_the_tools_bytes(settings, words, pages, run_tool, tmp_path,
                                               file_library):
    steps = [("resample", {"deskew": True, **settings})]
    for path in pages:
        name = os.path.basename(path)
        ours, theirs = tmp_path / ("ours-" + name), tmp_path / ("tool-" + name)
        result = run_file(path, ours, steps)
        done = run_tool("resample", path, theirs, "--deskew", *words, "--report",
                        tmp_path / "report")
        assert done.returncode == 0, done.stderr
        assert result.ok, result.error
        assert ours.read_bytes() == theirs.read_bytes(), name
        assert result.records == _tools_records(tmp_path / "report", ours, theirs)
        (tmp_path / "report").unlink()
        assert [f"{degrees:.4f}deg confidence {confidence}"
                for degrees, confidence in result.skew] == _skew_lines(done.stdout)


def test_an_existing_output_is_kept_unless_overwriting(tmp_path):
    source = tmp_path / "in.bmp"
    source.write_bytes(fixture("24-top-down", 20, 20, 1))
    target = tmp_path / "out.bmp"
    target.write_bytes(b"keep me")
    result = run_file(source, target, ["trim"])
    assert not result.ok and "exists" in result.error
    assert target.read_bytes() == b"keep me"
    assert run_file(source, target, ["trim"], overwrite=True).ok
    assert target.read_bytes()[:2] == b"BM"


@pytest.mark.parametrize("name", ["out.bmp", "out.tif"])
def test_a_retry_accepts_only_the_output_of_the_same_bytes(name, tmp_path):
    # What a cluster's retry of a lost task meets: its first run's output.
    source = tmp_path / "in.bmp"
    source.write_bytes(fixture("24-top-down", 20, 20, 1))
    target = tmp_path / name
    first = run_file(source, target, ["sharpen"])
    assert first.ok, first.error
    written = target.read_bytes()
    again = run_file(source, target, ["sharpen"], accept_same_bytes=True)
    assert again.ok and again.size == first.size, again.error
    other = run_file(source, target, [("sharpen", {"amount": 0.9})], accept_same_bytes=True)
    assert not other.ok and "already exists" in other.error
    assert target.read_bytes() == written


@pytest.mark.parametrize("height,width", [(2, 2), (1, 5), (3, 1), (4, 3), (5, 6)])
def test_tiny_pictures_scaled_up_give_the_tools_bytes(height, width, run_tool, tmp_path,
                                                      file_library):
    path = tmp_path / "tiny.bmp"
    path.write_bytes(fixture("24-top-down", height, width, 3))
    for method in ("nearest", "bilinear", "quadratic", "cubic"):
        chain = ["--resample", "--scale", "2.5", "--method", method]
        ours, theirs = tmp_path / "ours.bmp", tmp_path / "tool.bmp"
        result = run_file(path, ours, parse_steps(chain), overwrite=True)
        done = run_tool("run", path, theirs, *chain, "--force")
        assert (result.ok, done.returncode == 0) == (True, True), (result.error, done.stderr)
        assert ours.read_bytes() == theirs.read_bytes(), method


# `pixwell clean`'s options after --clean, and the output formats a 1-bit page goes to.
CLEAN_CHAINS = [
    ([], ".png"), ([], ".tif"), ([], ".bmp"), (["--gray"], ".png"), (["--gray"], ".tif"),
    (["--method", "adaptive", "--window", "31"], ".png"), (["--method", "local"], ".tif"),
    (["--method", "threshold", "--threshold", "150"], ".tif"),
    (["--border-level", "none", "--cell", "32", "--no-deskew"], ".png"),
    (["--border-level", "60", "--range", "5deg", "--min-confidence", "0"], ".png"),
]


@pytest.mark.parametrize("options,extension", CLEAN_CHAINS,
                         ids=[" ".join(o) + e for o, e in CLEAN_CHAINS])
def test_the_clean_step_gives_the_clean_commands_bytes(options, extension, bedded_pages,
                                                       run_tool, tmp_path, file_library):
    steps = parse_steps(["--clean", *options])
    for path in bedded_pages[:4]:
        name = os.path.splitext(os.path.basename(path))[0] + extension
        ours, theirs = tmp_path / ("ours-" + name), tmp_path / ("tool-" + name)
        result = run_file(path, ours, steps)
        done = run_tool("clean", path, theirs, *options, "--report", tmp_path / "report")
        assert done.returncode == 0, done.stderr
        assert result.ok, result.error
        assert ours.read_bytes() == theirs.read_bytes(), name
        assert result.records == _tools_records(tmp_path / "report", ours, theirs)
        (tmp_path / "report").unlink()
        assert len(result.clean) == 1 and result.clean[0]["cell_size"] > 0


@pytest.mark.parametrize("options", [[], ["--no-orient"]], ids=["orient", "no orient"])
def test_a_page_on_its_side_records_its_orientation(options, run_tool, tmp_path,
                                                    file_library):
    side = np.ascontiguousarray(np.rot90(text_page(), 1))
    source = tmp_path / "side.png"
    PillowImage.fromarray(side).rotate(-2, fillcolor=240).save(source)
    ours, theirs = tmp_path / "ours.png", tmp_path / "tool.png"
    result = run_file(source, ours, parse_steps(["--clean", *options]))
    done = run_tool("clean", source, theirs, *options, "--report", tmp_path / "report")
    assert done.returncode == 0, done.stderr
    assert result.ok, result.error
    assert ours.read_bytes() == theirs.read_bytes()
    assert result.records == _tools_records(tmp_path / "report", ours, theirs)
    step = result.records[0]["steps"][0]
    if options:
        assert "orientation" not in step
    else:
        # Upright first: then the skew of its lines is found and turned.
        assert step["orientation"] == 90 and step["orientation_confidence"] >= 500
        # The size before is the lying page's, as it came in.
        assert (step["width_before"], step["height_before"]) == side.shape[1::-1]
        assert step["turned"]


def test_the_clean_step_in_python_words():
    assert parse_steps(["--clean", "--gray", "--cell", "none", "--no-deskew"]) == \
        normalize_steps([("clean", {"gray": True, "cell_size": "none", "deskew": False})])
    # The 1-bit rule is clean's own, not the bilevel step's adaptive default.
    assert parse_steps(["--clean"]) == [("clean", {"gray": False, "method": "local"})]
    assert parse_steps(["--clean", "--method", "adaptive"]) == [
        ("clean", {"gray": False, "method": "adaptive", "window": 61, "strength": 0.2})]
    chain = parse_steps(["--trim", "--clean", "--method", "threshold", "--threshold", "90"])
    assert normalize_steps(chain) == chain


@pytest.mark.parametrize("words,message", [
    (["--clean", "--gray", "--method", "otsu"], "belongs to 1-bit output"),
    (["--clean", "--no-deskew", "--range", "5deg"], "cannot be combined"),
    (["--clean", "--cell", "48"], "power of two"),
    (["--clean", "--cell", "2"], "out of range"),
    (["--clean", "--border-level", "some"], "not a number"),
    (["--clean", "--border-level", "256"], "out of range"),
    (["--clean", "--trim"], "last step"),
    (["--clean", "--fill", "white"], "does not belong"),
])
def test_bad_clean_steps_are_refused(words, message):
    with pytest.raises(pixwell.InvalidArgumentError, match=message):
        parse_steps(words)
