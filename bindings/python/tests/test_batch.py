import os
import struct

import numpy as np
import pytest

import pixwell
from pixwell.batch import normalize_steps, parse_steps, run_file

from bmpfiles import KINDS, fixture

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
        done = run_tool("run", path, theirs, *chain)
        assert done.returncode == 0, done.stderr
        assert result.ok, result.error
        assert ours.read_bytes() == theirs.read_bytes(), name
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


@pytest.mark.parametrize("steps,words", [
    (["--angle", "3deg"], "must follow"),
    (["--resample", "--angle", "3"], "unit"),
    (["--resample", "--scale", "0"], "out of range"),
    (["--gray", "--trim"], "last step"),
    (["--sharpen", "--stencil", "7"], "5 or 9"),
    (["--blur"], "unknown option"),
    (["--trim", "--fuzz", "5", "--threshold", "9"], "cannot be combined"),
    (["--trim", "--threshold", "12.5"], "whole number"),
    (["--trim", "--fuzz", "101"], "out of range"),
    ([], "at least one step"),
])
def test_bad_chains_are_refused_before_any_file(steps, words):
    with pytest.raises(pixwell.InvalidArgumentError, match=words):
        parse_steps(steps)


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
