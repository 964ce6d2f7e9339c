"""The record of what was measured and decided on each page, as the tool's
--report writes it: one object a page, the same fields and names (the
tool's report line itself, the "report" field, is the tool's alone)."""

import math
from typing import Any, Dict, List, Optional, Tuple

import numpy as np

Size = Tuple[int, int]

# The order the tool writes a step's figures in.
_FIGURES = ("skew_degrees", "confidence", "width_before", "height_before", "width_after",
            "height_after", "border_level", "bed_below", "paper_level", "dark_below", "cell",
            "sharpness", "orientation", "orientation_confidence", "turned")


def skew_degrees(degrees: float) -> float:
    """A measured skew as the record states it: the library's angle in
    degrees, by the tool's product, to the four decimals its line prints."""
    radians = float(np.float32(math.radians(degrees)))
    return float("%.4f" % (radians * 180.0 / 3.14159265358979323846))


def skew_figures(measure: Tuple[float, int], turned: Optional[bool] = None) -> Dict[str, Any]:
    """The figures of a skew measure (degrees, confidence), and whether the
    page was turned by it."""
    figures = {"skew_degrees": skew_degrees(measure[0]), "confidence": int(measure[1])}
    if turned is not None:
        figures["turned"] = bool(turned)
    return figures


def size_figures(before: Size, after: Size) -> Dict[str, int]:
    """The size before and after a step that may change it."""
    return {"width_before": before[0], "height_before": before[1], "width_after": after[0],
            "height_after": after[1]}


def step_record(step: str, **figures: Any) -> Dict[str, Any]:
    """One step's object: its name, then its figures in the tool's order."""
    record = {"step": step}
    record.update((name, figures[name]) for name in _FIGURES if name in figures)
    return record


def clean_figures(report: Dict[str, Any], before: Size, after: Size,
                  settings: Dict[str, Any]) -> Dict[str, Any]:
    """The figures of Image.clean()'s report with the clean step's
    `settings`, `before` the size of the page as it came (clean measures its
    size once the page is upright)."""
    if report["turned_upright"] and report["orientation"][0] in (90, 270):
        before = (before[1], before[0])
    figures = size_figures(before, after)
    if report["border_level"]:
        figures["bed_below"] = report["border_level"]
    if report["paper_level"]:
        figures["paper_level"] = report["paper_level"]
    if report["cell_size"]:
        figures["cell"] = report["cell_size"]
    if settings.get("orient", True):
        figures["orientation"], figures["orientation_confidence"] = report["orientation"]
    if settings.get("deskew") is not False:
        figures.update(skew_figures((report["skew"], report["confidence"]), report["turned"]))
    return figures


def page_record(input: str, page: int, output: str, format: str, size: Size, bits: int,
                steps: List[Dict[str, Any]]) -> Dict[str, Any]:
    """A page's object: where it came from and went, as written, and its steps."""
    return {"input": input, "page": page, "output": output, "format": format,
            "width": size[0], "height": size[1], "bits": bits, "steps": steps}


def failure_record(input: str, error: str) -> Dict[str, Any]:
    """The one object of a file that failed: its message and exit status."""
    return {"input": input, "error": error, "status": 1}
