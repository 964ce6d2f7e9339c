"""FileResult.records: the measures and decisions of each page, the very
objects the tool's --report writes for the same file and steps (less the
tool's report line)."""

import json

import numpy as np
import pytest
from PIL import Image as PillowImage

from pixwell.batch import parse_steps, run_file

from test_clean import scan
from test_orient import text_page


def tool_records(run_tool, tmp_path, command, source, output, steps):
    audit = tmp_path / "audit.jsonl"
    done = run_tool(command, source, output, *steps, "--report", audit, "--force", "--quiet")
    assert done.returncode == 0, done.stderr
    records = [json.loads(line) for line in audit.read_text().splitlines()]
    for record in records:
        for step in record.get("steps", []):
            del step["report"]
    return records


@pytest.mark.parametrize("command,steps", [
    ("run", ["--deskew", "--trim", "--fuzz", "--sharpen", "--sharpness", "--bilevel"]),
    ("run", ["--resample", "--angle", "1deg", "--scale", "0.5", "--trim", "--skew"]),
    ("run", ["--trim", "--threshold", "100", "--gray"]),
    ("run", ["--trim", "--fuzz", "20%", "--deskew", "--range", "1deg"]),
    ("clean", []),
    ("clean", ["--no-deskew", "--gray"]),
], ids=["deskew and trims", "resample", "threshold", "no skew in range", "clean",
        "clean without deskew"])
def test_each_page_records_what_the_tools_report_records(command, steps, run_tool,
                                                         file_library, tmp_path):
    source = str(tmp_path / "scan.tif")
    pages = [PillowImage.fromarray(scan(seed=seed)) for seed in (5, 6)]
    pages[0].save(source, save_all=True, append_images=pages[1:], dpi=(300, 300))
    output = str(tmp_path / "out.tif")
    expected = tool_records(run_tool, tmp_path, command, source, output, steps)
    chain = parse_steps(["--clean", *steps] if command == "clean" else steps)
    result = run_file(source, output, chain, overwrite=True)
    assert result.ok, result.error
    assert result.records == expected
    assert [record["page"] for record in result.records] == [1, 2]


@pytest.mark.parametrize("steps", [[], ["--no-orient"]], ids=["orient", "no orient"])
def test_a_page_on_its_side_records_its_orientation(steps, run_tool, file_library, tmp_path):
    side = np.ascontiguousarray(np.rot90(text_page(), 1))
    source = str(tmp_path / "side.png")
    PillowImage.fromarray(side).rotate(-2, fillcolor=240).save(source)
    output = str(tmp_path / "out.png")
    expected = tool_records(run_tool, tmp_path, "clean", source, output, steps)
    result = run_file(source, output, parse_steps(["--clean", *steps]), overwrite=True)
    assert result.records == expected
    step = result.records[0]["steps"][0]
    if steps:
        assert "orientation" not in step
    else:
        # Upright first: then the skew of its lines is found and turned.
        assert step["orientation"] == 90 and step["orientation_confidence"] >= 500
        # Measured upright: the page's width is the lying page's height.
        assert (step["width_before"], step["height_before"]) == side.shape[:2]
        assert step["turned"]


def test_a_deskew_step_records_its_skew_in_the_result(file_library, tmp_path):
    source = str(tmp_path / "scan.png")
    PillowImage.fromarray(scan(degrees=3.0)).save(source)
    result = run_file(source, str(tmp_path / "out.png"), [("resample", {"deskew": True})])
    assert result.ok, result.error
    degrees, confidence = result.skew[0]
    assert degrees == pytest.approx(3.0, abs=0.05) and confidence > 0
    step = result.records[0]["steps"][0]
    assert step["skew_degrees"] == round(degrees, 4) and step["turned"]


def test_a_file_that_failed_records_its_error(tmp_path):
    result = run_file(str(tmp_path / "missing.png"), str(tmp_path / "out.png"), ["trim"])
    assert not result.ok
    assert result.records == [{"input": str(tmp_path / "missing.png"), "error": result.error,
                               "status": 1}]
