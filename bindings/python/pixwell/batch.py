"""Runs a chain of steps over many picture files (BMP, PNG, TIFF, JPEG), as
`pixwell run` does: in this process, over local processes, or on a Dask
cluster. Files are read, written (BMP, PNG, TIFF, JPEG, PDF) and refused by
the tool's own rules, and each file's result keeps the tool's --report
records of it.

A step is a name with its settings: ("resample", {"angle": 0.02, "scale": 0.5,
"method": "cubic", "center": (x, y), "window": (w, h), "fill": "white"}), ("sharpen",
{"amount": 0.5, "stencil": 9}), "trim" (the black margin), ("trim", {"fuzz": 15}) (the
border's level plus 15% of 255; "auto": a level between border and paper) or ("trim",
{"threshold": 100}), ("sharpness", {...}), ("skew", {"range": radians}), ("deskew",
{"range": radians, "min_confidence": 200, "fill": 0}), and
"gray" or ("bilevel", {"method": "adaptive", "window": 61, ...}) to end the chain
with a converted file, or "clean" (`pixwell clean`'s document job, with its
settings: ("clean", {"gray": True, "border_level": "auto", "cell_size": 64,
"range": radians, "deskew": False, "min_confidence": 60, "orient": False, "photo": False,
"method": "local", ...})).
parse_steps() reads the same chain from `pixwell run`'s options (and --clean
with `pixwell clean`'s).
"""

import ctypes
import json
import math
import multiprocessing
import os
import socket
import sys
from dataclasses import dataclass, field
from multiprocessing.connection import wait
from typing import Any, Iterable, Iterator, List, Optional, Sequence, Tuple, Union

import numpy as np

from . import _files
from ._files_library import FORCE as _FORCE, _output_page
from ._native import load_library
from ._version import __version__
from .clean import CLEAN_METHOD, CLEAN_STRENGTH, CLEAN_WINDOW
from .convert import binarize, convert_24bpp_to_8bpp
from .errors import InvalidArgumentError, OutputError, PixwellError
from .image import CLEAN_MIN_CONFIDENCE, FILL_NAMES, METHODS, Image, default_window
from .page import photo_page_step

Step = Union[str, Tuple[str, dict]]
# The tool's limit on an input's length (a signed 32-bit count).
_MAX_INPUT_BYTES = 0x7FFFFFFF
# How much of an input one read takes.
_READ_PIECE = 1 << 24
# How long a Dask client waits for a cluster to answer before failing.
_DASK_TIMEOUT = 60.0

_OPTIONS = {
    "resample": {"center", "window", "angle", "scale", "method", "fill", "deskew", "range",
                 "min_confidence"},
    "sharpen": {"amount", "stencil"},
    "trim": {"threshold", "fuzz"},
    "sharpness": {"center", "window", "angle"},
    "gray": set(),
    "bilevel": {"method", "threshold", "window", "strength", "range"},
    "skew": {"range"},
    "deskew": {"range", "min_confidence", "fill"},
    "clean": {"gray", "border_level", "cell_size", "range", "deskew", "min_confidence",
              "method", "threshold", "window", "strength", "orient", "photo"},
}
# The steps that end a chain with a converted file.
_ENDINGS = ("gray", "bilevel", "clean")
# The skew search's range either way by default, 15 degrees, and its
# largest, 45 degrees as the float the library takes.
_SKEW_RANGE = 0.2617993877991494
_SKEW_LIMIT = 0.785398185
_BILEVEL_METHODS = ("diffusion", "threshold", "otsu", "adaptive", "local")
# As the tool: the output's size is estimated first, and absurd requests are
# refused with a message rather than a failed allocation.
_MAX_OUTPUT_PIXELS = float(1 << 28)
_COORDINATE_LIMIT = 1e6
# PDF is written only, by the file library (its format number 5); one
# file of every page of an input, as the tool writes it.
_PDF = "PDF"
_FILES_PDF = 5


def _format_named(word: str) -> str:
    """A --format word or extension as a format, PDF among them."""
    return _PDF if str(word).lower().lstrip(".") == "pdf" else _files.format_named(word)


def _output_format(path: str, format: Optional[str]) -> str:
    """The output's format as the tool chooses it, PDF among them."""
    if format:
        return _format_named(format)
    if os.path.splitext(os.fspath(path))[1].lower() == ".pdf":
        return _PDF
    return _files.format_for(path, format)


@dataclass
class FileResult:
    """What became of one input: written (error None) or why not. Its
    `records` are the lines of the tool's --report for it, as dicts: per
    page "input", "page" (1 for the first), "output", "format", "width",
    "height", "bits" (of the page as written) and "steps", a dict per step
    with "step", the figures its report line states ("skew_degrees",
    "confidence", "turned", "width_before", "height_before", "width_after",
    "height_after", "border_level", "dark_below", "paper_level",
    "bed_below", "cell", "sharpness", "orientation",
    "orientation_confidence", and a trim's "box_x", "box_y": where the box
    it kept began) and the line itself as "report", and "threshold" for a
    page made 1 bit at one given level (method "threshold"); for
    a file that failed one record of "input", "error" and "status"."""
    input: str
    output: str
    error: Optional[str] = None  # the reason the file failed; None when written
    size: Optional[tuple] = None  # (width, height) of what was written
    sharpness: List[int] = field(default_factory=list)  # each sharpness step's measure
    worker: str = ""  # "host/process id" of the process that ran the file
    pages: int = 0  # pages written
    # (degrees, confidence) of each skew and deskew step (a resample's
    # deskew too), page after page
    skew: List[Tuple[float, int]] = field(default_factory=list)
    clean: List[dict] = field(default_factory=list)  # each cleaned page's Image.clean() report
    # What the tool's --report holds for this file: a record per page
    # written, or one with "error" and "status" for a file that failed.
    records: List[dict] = field(default_factory=list)

    @property
    def ok(self) -> bool:
        """True when the file was written."""
        return self.error is None


def _range(step, name, value, low, high):
    if not isinstance(value, (int, float)) or not math.isfinite(value) or \
            not low <= value <= high:
        raise InvalidArgumentError(f"{step}: {name} {value!r} out of range ({low} to {high})")
    return float(value)


def _whole(step, name, value, low, high):
    if _range(step, name, value, low, high) != int(value):
        raise InvalidArgumentError(f"{step}: {name} must be a whole number ({low} to {high})")
    return int(value)


def _fill(step, value):
    """A fill as the tool takes it: white, black or a whole level 0..255."""
    if isinstance(value, str):
        if value not in FILL_NAMES:
            raise InvalidArgumentError(f"{step}: fill {value!r}: expected white, black or "
                                       "0 to 255")
        return FILL_NAMES[value]
    return _whole(step, "fill", value, 0, 255)


def _skew_range(step, value):
    # Above 0 and, as a float, at most the library's limit.
    if not isinstance(value, (int, float)) or not math.isfinite(value) or not value > 0 or \
            float(np.float32(value)) > float(np.float32(_SKEW_LIMIT)):
        raise InvalidArgumentError(f"{step}: invalid value for range: {value!r} (radians, "
                                   "above 0, at most 45deg)")
    return float(value)


def _bilevel_settings(settings):
    """The bilevel step's settings, each refused unless the method uses it."""
    method = settings.get("method", "adaptive")
    if method not in _BILEVEL_METHODS:
        raise InvalidArgumentError(f"bilevel: method {method!r}: expected diffusion, "
                                   "threshold, otsu, adaptive or local")
    checked = {"method": method}
    for key, value in settings.items():
        if key == "threshold":
            if method != "threshold":
                raise InvalidArgumentError("bilevel: threshold needs method threshold")
            checked[key] = _whole("bilevel", key, value, 0, 255)
        elif key in ("window", "strength", "range"):
            if method != "adaptive":
                raise InvalidArgumentError(f"bilevel: {key} needs method adaptive")
            if key == "strength":
                checked[key] = _range("bilevel", key, value, 0.0, 1.0)
            elif key == "range":
                # None or "auto": taken from the picture.
                checked[key] = None if value in (None, "auto") \
                    else _whole("bilevel", key, value, 1, 255)
            else:
                checked[key] = _whole("bilevel", key, value, 3, 255)
                if checked[key] % 2 == 0:
                    raise InvalidArgumentError(f"bilevel: window {value!r}: expected an odd "
                                               "number")
    return checked


def _clean_level(name, value, low, high):
    """auto, none or a whole number from low to high, as the tool takes
    --border-level and --cell."""
    if value in ("auto", "none"):
        return value
    if isinstance(value, bool):
        raise InvalidArgumentError(f"clean: {name} {value!r}: expected auto, none or a whole "
                                   "number")
    return _whole("clean", name, value, low, high)


def _clean_settings(settings):
    """The clean step's settings, with `pixwell clean`'s defaults and refusals:
    the 1-bit settings not with gray, range and min_confidence not without
    the deskew."""
    gray = bool(settings.get("gray", False))
    checked = {"gray": gray}
    for key, value in settings.items():
        if key == "border_level":
            checked[key] = _clean_level(key, value, 1, 255)
        elif key == "cell_size":
            checked[key] = _clean_level(key, value, 4, 128)
            if isinstance(checked[key], int) and checked[key] & (checked[key] - 1):
                raise InvalidArgumentError(f"clean: cell_size {value!r}: expected a power "
                                           "of two")
        elif key == "range":
            checked[key] = _skew_range("clean", value)
        elif key == "min_confidence":
            checked[key] = int(_range("clean", key, value, 0, 1000))
        elif key in ("deskew", "orient", "photo"):
            checked[key] = bool(value)
    if checked.get("deskew", True) is False:
        for key in ("range", "min_confidence"):
            if key in settings:
                raise InvalidArgumentError(f"clean: {key} and deskew False cannot be combined")
    bilevel = {key: value for key, value in settings.items()
               if key in ("method", "threshold", "window", "strength")}
    if gray and bilevel:
        raise InvalidArgumentError(f"clean: {sorted(bilevel)[0]} belongs to 1-bit output, "
                                   "not gray")
    if not gray:
        bilevel.setdefault("method", CLEAN_METHOD)
        if bilevel["method"] == "adaptive":
            bilevel.setdefault("window", CLEAN_WINDOW)
            bilevel.setdefault("strength", CLEAN_STRENGTH)
        checked.update(_bilevel_settings(bilevel))
    return checked


def normalize_steps(steps: Iterable[Step]) -> List[Tuple[str, dict]]:
    """Checks every step's settings before any file is read; returns a list
    of (name, settings) with the values as floats (fills as levels 0..255).
    Before a bilevel ending, a resample or deskew without a fill fills white,
    as the tool does: black corners would become solid ink."""
    chain = []
    for index, step in enumerate(steps):
        name, settings = (step, {}) if isinstance(step, str) else step
        if name not in _OPTIONS:
            raise InvalidArgumentError(f"unknown step {name!r}; expected one of "
                                       + ", ".join(_OPTIONS))
        # Keys with "_" are this module's own, from an earlier pass.
        unknown = {key for key in settings if not key.startswith("_")} - _OPTIONS[name]
        if unknown:
            raise InvalidArgumentError(f"{name}: unknown settings " + ", ".join(sorted(unknown)))
        if chain and chain[-1][0] in _ENDINGS:
            raise InvalidArgumentError(f"{chain[-1][0]} must be the last step")
        if name == "bilevel":
            chain.append((name, _bilevel_settings(settings)))
            continue
        if name == "clean":
            chain.append((name, _clean_settings(settings)))
            continue
        checked = {}
        for key, value in settings.items():
            if key == "center":
                checked[key] = tuple(_range(name, key, v, -_COORDINATE_LIMIT, _COORDINATE_LIMIT)
                                     for v in value)
            elif key == "window":
                checked[key] = tuple(_range(name, key, v, 0.0, _COORDINATE_LIMIT) for v in value)
            elif key == "angle":
                checked[key] = _range(name, key, value, -4 * math.pi, 4 * math.pi)
            elif key == "scale":
                checked[key] = _range(name, key, value, 0.001, 100.0)
            elif key == "amount":
                checked[key] = _range(name, key, value, -100.0, 100.0)
            elif key == "method":
                if value not in METHODS:
                    raise InvalidArgumentError(f"{name}: unknown method {value!r}")
                checked[key] = value
            elif key == "stencil":
                if value not in (5, 9):
                    raise InvalidArgumentError(f"{name}: stencil must be 5 or 9")
                checked[key] = value
            elif key == "threshold":
                checked[key] = _whole(name, key, value, 0, 255)
            elif key == "fuzz":
                # As the tool: fuzz% of 255 above the border's own level, in
                # whole levels; None or "auto": a level between border and paper.
                checked["_fuzz"] = "auto" if value is None or value == "auto" else \
                    math.floor(_range(name, key, value, 0, 100) * 255.0 / 100.0 + 0.5)
            elif key == "fill":
                checked[key] = _fill(name, value)
            elif key == "range":
                checked[key] = _skew_range(name, value)
            elif key == "min_confidence":
                # Whole confidences: a fraction is dropped, as the tool does.
                checked[key] = int(_range(name, key, value, 0, 1000))
            elif key == "deskew":
                checked[key] = bool(value)
            if key in ("threshold", "fuzz") and {"threshold", "fuzz"} <= set(settings):
                raise InvalidArgumentError(f"{name}: fuzz and threshold cannot be combined")
            if key in ("center", "window") and len(checked[key]) != 2:
                raise InvalidArgumentError(f"{name}: {key} takes two numbers")
        checked.update((key, value) for key, value in settings.items() if key.startswith("_"))
        if name == "resample":
            if checked.get("deskew") and "angle" in checked:
                raise InvalidArgumentError("resample: angle and deskew cannot be given together")
            for key in ("range", "min_confidence"):
                if key in checked and not checked.get("deskew"):
                    raise InvalidArgumentError(f"resample: {key} belongs to deskew")
        chain.append((name, checked))
    if not chain:
        raise InvalidArgumentError("at least one step is needed")
    _trim_after_turns(chain)
    if chain[-1][0] == "bilevel":
        for name, checked in chain:
            if name in ("resample", "deskew"):
                checked.setdefault("fill", 255)
    return chain


def _is_tolerant_trim(step):
    return step[0] == "trim" and ("threshold" in step[1] or "_fuzz" in step[1]) and \
        not step[1].get("_after_turn")


def _trim_after_turns(chain):
    """As the tool: a tolerant trim next to a deskew, in either order, runs
    after the turn ("_after_turn") at the level measured on the page before
    it; the deskew takes the trim's settings ("_trim_after_turn") and, when
    no fill was given, fills black if that page has a dark edge."""
    for index, (name, settings) in enumerate(chain):
        if not (name == "deskew" or (name == "resample" and settings.get("deskew"))) or \
                "_trim_after_turn" in settings:
            continue
        if index > 0 and _is_tolerant_trim(chain[index - 1]):
            chain[index - 1], chain[index] = chain[index], chain[index - 1]
        elif index + 1 < len(chain) and _is_tolerant_trim(chain[index + 1]):
            index += 1
        else:
            continue
        trim = chain[index][1]
        trim["_after_turn"] = True
        turn = chain[index - 1][1]
        turn["_trim_after_turn"] = dict(trim)
        turn["_fill_from_trim"] = "fill" not in turn


def _lower_median(values):
    values = np.asarray(values).ravel()
    middle = (values.size - 1) // 2
    return int(np.partition(values, middle)[middle])


def border_levels(image: Image) -> Tuple[List[int], int, Optional[int]]:
    """The levels the tool's trim takes from a page, a pixel's level being
    the mean of its channel values rounded down: ([the lower medians of the
    top, bottom, left and right edge lines], the lower median of the middle
    half each way taken for the paper, the lightest dark edge or None). An
    edge is dark when it is at most 40% as light as the paper and at least
    48 levels below it."""
    rows = image.to_array().astype(np.int32)
    levels = rows if rows.ndim == 2 else rows.sum(axis=2) // rows.shape[2]
    height, width = levels.shape
    edges = [_lower_median(levels[0]), _lower_median(levels[-1]),
             _lower_median(levels[:, 0]), _lower_median(levels[:, -1])]
    paper = _lower_median(levels[height // 4:height - height // 4,
                                 width // 4:width - width // 4])
    dark = [edge for edge in edges if 5 * edge <= 2 * paper and paper - edge >= 48]
    return edges, paper, max(dark) if dark else None


def trim_level(levels: Tuple[List[int], int, Optional[int]], fuzz: Any,
               after_turn: bool = False) -> Optional[int]:
    """The level below which a pixel is border: fuzz levels (N% of 255)
    above the border, or a third of the way to the paper for "auto", or
    halfway after a turn; never more than halfway to the paper; None when
    no edge is dark."""
    _, paper, border = levels
    if border is None:
        return None
    halfway = border + (paper - border) // 2
    if after_turn:
        return halfway
    if fuzz == "auto":
        return border + (paper - border) // 3
    return min(border + fuzz, halfway)


def _measure_trim_level(image, settings):
    """(The level of a tolerant trim on the image as it is, None when there
    is no dark edge; the level below which a pixel counts toward a sliver;
    the levels as the tool's report line states them)."""
    if "threshold" in settings:
        return settings["threshold"], settings["threshold"], ""
    levels = border_levels(image)
    edges, paper, border = levels
    level = trim_level(levels, settings["_fuzz"], settings.get("_after_turn", False))
    if border is None:
        return level, 0, "edges {} {} {} {}, paper {}".format(*edges, paper)
    return level, border + 3 * (paper - border) // 4, f"border {border}, paper {paper}"


def _has_border(image, level):
    """Whether a side of the image is border at `level` (a trim would move it)."""
    box = image.content_box(level)
    return box is not None and tuple(box[2:]) != tuple(image.size)


# Where a border meets the paper (and where a turn leaves a wedge of it) the
# lines are partly border: a trim around a turn takes up to this many more
# from each side while they have any of it.
_SLIVER_LINES = 4


def _shave_box(image, box, solid, sliver):
    """As the tool: `box` shrunk from each side past the lines that are
    border through and through (15/16 of their pixels below `solid`; none
    when it is 0), then past up to _SLIVER_LINES with any border (1/16 below
    `sliver`); each side stops at the middle."""
    rows = image.to_array().astype(np.int32)
    channels = 1 if rows.ndim == 2 else rows.shape[2]
    sums = rows if rows.ndim == 2 else rows.sum(axis=2)
    left, top, width, height = box
    sums = sums[top:top + height, left:left + width]

    def counts(level):
        dark = sums < level * channels
        return dark.sum(axis=1), dark.sum(axis=0)

    solid_rows, solid_columns = counts(solid) if solid > 0 else (None, None)
    sliver_rows, sliver_columns = counts(sliver)

    def shave(start, step, limit, solid_counts, sliver_counts, length):
        line = start
        while solid > 0 and line != limit and solid_counts[line] * 16 >= 15 * length:
            line += step
        for _ in range(_SLIVER_LINES):
            if line == limit or sliver_counts[line] * 16 < length:
                break
            line += step
        return line

    middle_y, middle_x = height // 2, width // 2
    first_row = shave(0, 1, middle_y, solid_rows, sliver_rows, width)
    last_row = shave(height - 1, -1, middle_y, solid_rows, sliver_rows, width)
    first_column = shave(0, 1, middle_x, solid_columns, sliver_columns, height)
    last_column = shave(width - 1, -1, middle_x, solid_columns, sliver_columns, height)
    return (left + first_column, top + first_row, last_column - first_column + 1,
            last_row - first_row + 1)


def _crop(image, left, top, width, height):
    rows = image.to_array()[top:top + height, left:left + width]
    image.load_array(np.ascontiguousarray(rows))


def _prepare_turn(image, settings, fill):
    """As the tool, before a deskew that a tolerant trim follows: ((the
    trim's level, the sliver level, the levels' text), the turn's fill, the
    report line of the crop or None). With a border, the
    lines of border and the slivers go first, and the turn fills black while
    an edge still has border (the page lies askew on the bed), white once
    paper reaches them (unless given a fill)."""
    measured = _measure_trim_level(image, settings["_trim_after_turn"])
    level, sliver, _ = measured
    if level is None or not _has_border(image, level):
        return measured, fill, None
    before = image.size
    width, height = before
    box = _shave_box(image, (0, 0, width, height), level, sliver)
    line = None
    if tuple(box[2:]) != (width, height):
        _crop(image, *box)
        line = (f"trim {_size_text(before)} -> {_size_text(image.size)} (before the turn: "
                f"the lines of border, below {level}, and of slivers, below {sliver})"
                + _box_text(box))
    if settings["_fill_from_trim"]:
        width, height = image.size
        rest = _shave_box(image, (0, 0, width, height), 0, sliver)
        fill = 0 if tuple(rest[2:]) != (width, height) else 255
    return measured, fill, line


def _box_text(box) -> str:
    """Where a crop's box began in the picture before it, as the tool's
    trim line ends."""
    return f", box at {box[0]}, {box[1]}"


def _trim_after_turn(image, level, sliver):
    """As the tool: the content box at `level`, less the slivers at its
    sides, cropped through the rows; returns that box, None when every
    line is border."""
    box = image.content_box(level)
    if box is None:
        return None
    box = _shave_box(image, tuple(box), 0, sliver)
    if tuple(box[2:]) != tuple(image.size):
        _crop(image, *box)
    return box


def _number(text):
    try:
        value = float(text)
    except ValueError:
        raise InvalidArgumentError(f"not a number: {text!r}") from None
    return value


def _angle(text):
    for suffix, to_radians in (("deg", math.pi / 180.0), ("rad", 1.0)):
        if text.endswith(suffix) and len(text) > len(suffix):
            return _number(text[:-len(suffix)]) * to_radians
    raise InvalidArgumentError(f"angle {text!r} needs its unit (deg or rad)")


def _pair_text(text):
    for separator in "x,":
        if separator in text:
            first, second = text.split(separator, 1)
            return _number(first), _number(second)
    raise InvalidArgumentError(f"expected two numbers, as in 200x100 or 10,20: {text!r}")


def _fill_text(text):
    return text if text in FILL_NAMES else _number(text)


def _percent(text):
    if text == "auto":
        return text
    return _number(text[:-1] if text.endswith("%") else text)


def _level_text(text):
    return text if text in ("auto", "none") else _number(text)


def _looks_like_value(text):
    """What the tool takes for the value of an option whose value may be
    left out: "auto", or something that starts as a number does."""
    if text == "auto":
        return True
    text = text[1:] if text[:1] in "+-" else text
    return text[:1].isdigit() or text[:1] == "."


# Options whose value may be left out, and what they are then.
_OPTIONAL_VALUES = {"--fuzz": "auto"}


# Each step's options in `pixwell run`: the setting each one gives and how
# its value is read (a name of the same spelling in two steps may differ).
_PAIR_OPTIONS = {"--centre": ("center", _pair_text), "--center": ("center", _pair_text),
                 "--window": ("window", _pair_text), "--angle": ("angle", _angle)}
_STEP_OPTIONS = {
    "resample": {**_PAIR_OPTIONS, "--scale": ("scale", _number), "--method": ("method", str),
                 "--fill": ("fill", _fill_text), "--range": ("range", _angle),
                 "--min-confidence": ("min_confidence", _number)},
    "sharpen": {"--amount": ("amount", _number), "--stencil": ("stencil", int)},
    "trim": {"--threshold": ("threshold", _number), "--fuzz": ("fuzz", _percent)},
    "sharpness": dict(_PAIR_OPTIONS),
    "gray": {},
    "bilevel": {"--method": ("method", str), "--threshold": ("threshold", _number),
                "--window": ("window", _number), "--strength": ("strength", _number),
                "--range": ("range", lambda text: text if text == "auto" else _number(text))},
    "skew": {"--range": ("range", _angle)},
    "deskew": {"--range": ("range", _angle), "--min-confidence": ("min_confidence", _number),
               "--fill": ("fill", _fill_text)},
    "clean": {"--gray": ("gray", None), "--border-level": ("border_level", _level_text),
              "--cell": ("cell_size", _level_text), "--range": ("range", _angle),
              "--min-confidence": ("min_confidence", _number), "--no-deskew": ("deskew", None),
              "--method": ("method", str), "--threshold": ("threshold", _number),
              "--window": ("window", _number), "--strength": ("strength", _number),
              "--no-orient": ("orient", None), "--no-photo": ("photo", None)},
}
# Options that take no value, and the setting they give.
_FLAGS = {"--gray": True, "--no-deskew": False, "--no-orient": False, "--no-photo": False}
_ALL_OPTIONS = {option for options in _STEP_OPTIONS.values() for option in options}


def parse_steps(arguments: Sequence[str]) -> List[Tuple[str, dict]]:
    """`pixwell run`'s chain (['--resample', '--angle', '1.2deg', '--trim'])
    as steps."""
    steps = []
    words = list(arguments)
    position = 0
    while position < len(words):
        word = words[position]
        position += 1
        # After --clean, --gray is clean's option rather than a step.
        in_clean = bool(steps) and steps[-1][0] == "clean" and word in _STEP_OPTIONS["clean"]
        if word.startswith("--") and word[2:] in _OPTIONS and not in_clean:
            steps.append((word[2:], {}))
        elif word in _ALL_OPTIONS:
            if not steps:
                raise InvalidArgumentError(f"{word} must follow the step it belongs to")
            name, settings = steps[-1]
            if word not in _STEP_OPTIONS[name]:
                raise InvalidArgumentError(f"{word} does not belong to --{name}")
            key, parse = _STEP_OPTIONS[name][word]
            if key in settings:
                raise InvalidArgumentError(f"{word} given twice")
            if word in _FLAGS and name == "clean":
                value = _FLAGS[word]
            elif word in _OPTIONAL_VALUES and (position >= len(words) or
                                             not _looks_like_value(words[position])):
                value = _OPTIONAL_VALUES[word]
            elif position < len(words):
                value = words[position]
                position += 1
            else:
                raise InvalidArgumentError(f"{word} needs a value")
            try:
                settings[key] = value if parse is None else parse(value)
            except InvalidArgumentError:
                raise
            except ValueError:
                raise InvalidArgumentError(f"{word} {value!r}: not a number") from None
        else:
            raise InvalidArgumentError(f"unknown option {word!r}")
    return normalize_steps(steps)


def _check_output_size(image, settings, center, window, angle):
    width, height = image.size
    scale = settings.get("scale", 1.0)
    cosine, sine = abs(math.cos(angle)), abs(math.sin(angle))
    shift = 2.0 * (abs(center[0] - width / 2.0) + abs(center[1] - height / 2.0))
    box_width = cosine * width + sine * height + shift
    box_height = sine * width + cosine * height + shift
    out_width = (min(window[0], box_width) + 1.0) * scale
    out_height = (min(window[1], box_height) + 1.0) * scale
    if out_width * out_height > _MAX_OUTPUT_PIXELS:
        raise InvalidArgumentError(f"value out of range: the output would be about "
                                   f"{out_width:.0f} x {out_height:.0f} pixels")


def _require_picture(image, step, why):
    width, height = image.size
    if width <= 0 or height <= 0:
        raise InvalidArgumentError(f"{step} left no picture ({why})")


def _skew_degrees(settings):
    # Image.skew() takes degrees; the limit stays the library's float.
    return min(math.degrees(settings.get("range", _SKEW_RANGE)), 45.0)


def _trusted_angle(measure, settings):
    degrees, confidence = measure
    angle = float(np.float32(math.radians(degrees)))
    trusted = confidence > 0 and confidence >= settings.get("min_confidence", 200)
    return angle if trusted and abs(angle) >= 0.001 else 0.0


def _size_text(size) -> str:
    return f"{size[0]} x {size[1]}"


def _skew_text(measure) -> str:
    return f"{measure[0]:.4f}deg confidence {measure[1]}"


def apply_steps(image: Image, steps: Sequence[Tuple[str, dict]],
                skews: Optional[List[Tuple[float, int]]] = None,
                cleans: Optional[List[dict]] = None, lines: Optional[List[str]] = None
                ) -> Tuple[Optional[_files.Page], List[int]]:
    """Runs the chain on an open image; returns (the converted page of a
    gray, bilevel or clean step, or None; the measures of the sharpness
    steps). The (degrees, confidence) of each skew measured (by a skew or
    deskew step, or a resample's deskew) is added to `skews`, a clean
    step's report to `cleans`, and the report lines the tool prints for
    the steps to `lines`, when given."""
    said = lines if lines is not None else []
    measures = []
    before_turn = (None, 0, "")  # the levels a trim after a turn takes
    for name, settings in steps:
        fill = settings.get("fill", 0)
        before = image.size
        if "_trim_after_turn" in settings:
            before_turn, fill, line = _prepare_turn(image, settings, fill)
            if line:
                said.append(line)
            before = image.size
        if name == "resample":
            width, height = before
            center = settings.get("center", (width / 2.0, height / 2.0))
            angle = settings.get("angle", 0.0)
            window = settings.get("window")
            measured = ""
            if settings.get("deskew"):
                measure = image.skew(_skew_degrees(settings))
                if skews is not None:
                    skews.append(measure)
                angle = _trusted_angle(measure, settings)
                measured = ", deskew " + _skew_text(measure)
                # One pixel short each way: the turned picture keeps its size.
                window = window or (width - 1.0, height - 1.0)
            method = settings.get("method", "cubic")
            scale = settings.get("scale", 1.0)
            window = window or default_window((width, height), center, scale=scale,
                                              method=method, angle_radians=angle)
            _check_output_size(image, settings, center, window, angle)
            image.resample(scale=scale, method=method, center=center, window=window, fill=fill,
                           angle_radians=angle)
            _require_picture(image, "resample", "the window or the scale gives 0 pixels")
            said.append(f"resample {_size_text(before)} -> {_size_text(image.size)} "
                        f"({method}, {angle:.4g} rad, scale {scale:g}"
                        + (f", fill {fill}" if fill else "") + measured + ")")
        elif name == "skew":
            measure = image.skew(_skew_degrees(settings))
            if skews is not None:
                skews.append(measure)
            said.append("skew " + _skew_text(measure))
        elif name == "deskew":
            # Measured once, for the record and the turn (as Image.deskew turns).
            measure = image.skew(_skew_degrees(settings))
            if skews is not None:
                skews.append(measure)
            angle = _trusted_angle(measure, settings)
            if angle:
                width, height = before
                image.resample(scale=1.0, method="cubic", center=(width / 2.0, height / 2.0),
                               window=(width - 1.0, height - 1.0), fill=fill,
                               angle_radians=angle)
                said.append(f"deskew {_size_text(before)} -> {_size_text(image.size)} "
                            f"({_skew_text(measure)})")
            else:
                said.append(f"deskew {_size_text(before)} left as it is "
                            f"({_skew_text(measure)})")
        elif name == "sharpen":
            amount, stencil = settings.get("amount", 0.5), settings.get("stencil", 9)
            image.sharpen(amount, stencil)
            said.append(f"sharpen {_size_text(image.size)} ({stencil}-point, amount {amount:g})")
        elif name == "trim" and ("threshold" in settings or "_fuzz" in settings):
            said.append(_tolerant_trim(image, settings, before_turn))
        elif name == "trim":
            image.remove_black_margin()
            _require_picture(image, "trim",
                             "the non-black content is less than 4 pixels wide or high")
            said.append(f"trim {_size_text(before)} -> {_size_text(image.size)}")
        elif name == "clean":
            return _cleaned_file(image, settings, cleans, said), measures
        elif name == "sharpness":
            measures.append(image.sharpness(settings.get("center"), settings.get("window"),
                                            angle_radians=settings.get("angle", 0.0)))
            said.append(f"sharpness {measures[-1]}")
        else:
            return _converted_file(image, settings if name == "bilevel" else None), measures
    return None, measures


def _tolerant_trim(image, settings, before_turn) -> str:
    """A trim at a level (given, or measured on the page, or on the page
    before the turn); returns its report line as the tool prints it."""
    before = image.size
    after_turn = bool(settings.get("_after_turn"))
    level, sliver, measured = before_turn if after_turn else \
        _measure_trim_level(image, settings)
    when = " before the turn" if after_turn else ""
    if level is None:
        return (f"trim {_size_text(before)} -> {_size_text(before)} (kept as it is: no dark "
                f"edge{when}; {measured})")
    if after_turn:
        box = _trim_after_turn(image, level, sliver)
    else:
        # The margin goes by the content box at the same level.
        box = image.content_box(level)
        image.remove_margin(level)
    line = (f"trim {_size_text(before)} -> {_size_text(image.size)} ("
            + (f"{measured}{when}, " if measured else "") + f"dark below {level})")
    if box is None:
        return line + ", kept as it is: every line is border"
    return line + (_box_text(box) if image.size != before else "")


def _converted_file(image: Image, bilevel: Optional[dict]) -> _files.Page:
    """The gray page, or with the bilevel step's settings the 1-bit one."""
    _require_picture(image, "gray" if bilevel is None else "bilevel", "its size is 0")
    rows = image.to_array()
    height, width = rows.shape[:2]
    if bilevel is not None:
        bits = binarize(rows, bilevel.get("method", "adaptive"), bilevel.get("threshold", 128),
                        bilevel.get("window", 61), bilevel.get("strength", 0.2),
                        bilevel.get("range"), image.library)
        return _files.Page(bits, width, height, 1, image.resolution)
    gray = rows if rows.ndim == 2 else convert_24bpp_to_8bpp(rows, image.library)
    return _files.Page(gray, width, height, 8, image.resolution)


def _cleaned_file(image: Image, settings: dict, reports: Optional[list],
                  lines: List[str]) -> _files.Page:
    """`pixwell clean` on the page: Image.clean() with the step's settings,
    then its 1-bit rule unless gray. Its report is added to `reports`, its
    report line to `lines`."""
    max_angle = None if settings.get("deskew") is False else \
        _skew_degrees({"range": settings.get("range", _SKEW_RANGE)})
    width, height = image.size
    # A photo's page first, as the tool takes it.
    cell_size = settings.get("cell_size", "auto")
    photo_cells, photo = photo_page_step(image) if settings.get("photo", True) \
        else (None, "no photo")
    if photo_cells is not None and cell_size == "auto":
        cell_size = photo_cells
    report = image.clean(settings.get("border_level", "auto"), cell_size,
                         max_angle, settings.get("min_confidence", CLEAN_MIN_CONFIDENCE),
                         settings.get("orient", True))
    if reports is not None:
        reports.append(report)
    bilevel = None if settings["gray"] else {key: value for key, value in settings.items()
                                              if key in _OPTIONS["bilevel"]}
    lines.append(_clean_line((width, height), image.size, photo, report,
                             settings.get("orient", True), max_angle is not None, bilevel))
    return _converted_file(image, bilevel)


def _clean_line(before, after, photo, report, orient, deskew, bilevel) -> str:
    """The report line `pixwell clean` prints for a page."""
    turn, confidence = report["orientation"]
    if not orient:
        upright = "no orient"
    elif report["turned_upright"]:
        upright = f"orient turned {turn}deg ({turn} confidence {confidence})"
    else:
        upright = f"orient left as it is ({turn} confidence {confidence})"
    line = f"clean {_size_text(before)} -> {_size_text(after)}: {photo}, {upright}, "
    if report["border_level"] == 0:
        line += "no bed"
    else:
        line += f"bed below {report['border_level']}" + \
            (" removed" if report["bed_removed"] else " (all of it: kept)")
    if report["paper_level"]:
        line += f" (paper {report['paper_level']})"
    if report["cell_size"]:
        line += f", flattened in cells of {report['cell_size']}"
    if not deskew:
        line += ", no deskew"
    elif report["turned"]:
        line += f", skew {report['skew']:.4f}deg confidence {report['confidence']}, turned"
    else:
        line += (f", skew {report['skew']:.4f} degrees confidence {report['confidence']}, "
                 "left as it is (0deg)")
    if bilevel is None:
        return line + ", gray"
    method = bilevel.get("method", "adaptive")
    if method == "adaptive":
        how = (f"adaptive window {bilevel.get('window', 61)} "
               f"strength {bilevel.get('strength', 0.2):g}")
    elif method == "threshold":
        how = f"threshold {bilevel.get('threshold', 128)}"
    else:
        how = method
    return line + ", 1 bit by " + how


def read_input(path: str) -> bytes:
    """An input's bytes, refused as the tool refuses it: a folder, a file
    of 2 GiB or more, one that cannot be opened."""
    if os.path.isdir(path):
        raise PixwellError(f"{path}: unreadable (it is a directory)")
    pieces = []
    length = 0
    try:
        with open(path, "rb") as stream:
            # Piece by piece: one read of the largest length would ask for
            # that much memory up front, even for a small file.
            while True:
                piece = stream.read(_READ_PIECE)
                if not piece:
                    break
                length += len(piece)
                if length > _MAX_INPUT_BYTES:
                    raise PixwellError(f"{path}: too large (2 GiB or more)")
                pieces.append(piece)
    except OSError as error:
        raise PixwellError(f"{path}: unreadable ({error.strerror or error})") from None
    return pieces[0] if len(pieces) == 1 else b"".join(pieces)


def _failure_text(path: str, error: BaseException) -> str:
    if isinstance(error, MemoryError) and not isinstance(error, PixwellError):
        text = "out of memory (the picture does not fit in this process's memory)"
    elif isinstance(error, (PixwellError, OSError)):
        text = str(error) or type(error).__name__
    else:
        text = f"{type(error).__name__}: {error}"
    return text if path in text else f"{path}: {text}"


def _is_number_character(character: str, first: bool) -> bool:
    return character.isdigit() and character.isascii() or character == "." or \
        (first and character == "-")


def _number_after(line: str, key: str, start: int = 0) -> str:
    """The number written right after `key` in `line`, as written, or ""."""
    at = line.find(key, start)
    if at < 0:
        return ""
    begin = end = at + len(key)
    while end < len(line) and _is_number_character(line[end], end == begin):
        end += 1
    # A trailing "." ends a sentence, not the number.
    if end > begin and line[end - 1] == ".":
        end -= 1
    return line[begin:end]


def _number_before(line: str, key: str) -> str:
    end = line.find(key)
    if end < 0:
        return ""
    begin = end
    while begin > 0 and _is_number_character(line[begin - 1], True):
        begin -= 1
    return line[begin:end]


def _figures(line: str) -> List[Tuple[str, str]]:
    """The figures a report line states, by the names of the tool's record."""
    found = []

    def add(name, value):
        if value and value != "-":
            found.append((name, value))

    # "2.9766deg confidence 1000" and clean's "0.0000 degrees confidence 0".
    unit = "deg confidence " if "deg confidence " in line else " degrees confidence "
    add("skew_degrees", _number_before(line, unit))
    add("confidence", _number_after(line, unit))
    # "trim 418 x 322 -> 405 x 307": the size before and after.
    arrow, space = line.find(" -> "), line.find(" ")
    if arrow >= 0 and space < arrow:
        add("width_before", _number_after(line, " ", space))
        add("height_before", _number_after(line, " x ", space))
        add("width_after", _number_after(line, " -> "))
        add("height_after", _number_after(line, " x ", arrow + 4))
    for name, key in (("border_level", "border "), ("bed_below", "bed below "),
                      ("paper_level", "paper "), ("dark_below", "dark below "),
                      ("cell", "cells of ")):
        add(name, _number_after(line, key))
    # A trim's ", box at 6, 8": where the box kept began in the picture before.
    box = line.find(", box at ")
    if box >= 0:
        add("box_x", _number_after(line, ", box at "))
        add("box_y", _number_after(line, ", ", box + 9))
    # "orient turned 90deg (90 confidence 812)", also inside clean's line:
    # the turn measured and its confidence, whether or not it was made.
    orient = line.find("orient ")
    measured = -1 if orient < 0 else line.find(" (", orient)
    if measured >= 0:
        add("orientation", _number_after(line, " (", orient))
        add("orientation_confidence", _number_after(line, " confidence ", measured))
    if line.startswith("sharpness "):
        add("sharpness", _number_after(line, "sharpness "))
    return found


def _json_number(text: str) -> Union[int, float]:
    try:
        return int(text)
    except ValueError:
        return float(text)


def step_record(line: str) -> dict:
    """A step's report line as the tool's record has it: "step", the
    figures the line states, "turned" for a measured turn, "report"."""
    space = line.find(" ")
    record: dict = {"step": line if space < 0 else line[:space]}
    for name, value in _figures(line):
        try:
            record[name] = _json_number(value)
        except ValueError:
            pass
    # A deskew or clean line says whether the page was turned. Clean's
    # says it after its skew: the orientation before it has words of its
    # own ("orient left as it is", "orient turned 90deg").
    skew_at = line.find(", skew ") if line.startswith("clean ") else 0
    decision = "" if skew_at < 0 else line[skew_at:]
    kept = "left as it is" in decision
    turned = "turned" in decision or (line.startswith("deskew ") and " -> " in line)
    if " confidence " in decision and (kept or turned):
        record["turned"] = turned and not kept
    record["report"] = line
    return record


def page_record(input_path: str, page: int, output_path: str, kind: str,
                size: Tuple[int, int], bits: int, lines: Sequence[str],
                threshold: Optional[int] = None) -> dict:
    """One page's record, as a line of the tool's --report holds it."""
    record = {"input": input_path, "page": page, "output": output_path, "format": kind,
              "width": size[0], "height": size[1], "bits": bits}
    if threshold is not None:
        record["threshold"] = threshold
    record["steps"] = [step_record(line) for line in lines]
    return record


def _fixed_threshold(steps) -> Optional[int]:
    """The level the chain's 1-bit step takes, when it is one given level
    (method "threshold"); None for the other methods."""
    for name, settings in steps:
        if name in ("bilevel", "clean"):
            if settings.get("method", "adaptive") != "threshold":
                return None
            return settings.get("threshold", 128)
    return None


def record_lines(results: Iterable[FileResult]) -> str:
    """The results' records as JSON Lines, in the order of the files and
    their pages, as the tool's --report writes them."""
    return "".join(json.dumps(record, ensure_ascii=False, separators=(",", ":")) + "\n"
                   for result in results for record in result.records)


def _run_pages(input_path: str, data: bytes, steps: Sequence[Tuple[str, dict]],
               result: FileResult, library: Any, kind: str, auto_orient: bool
               ) -> Iterator[Tuple[Optional[_files.Page], Image]]:
    """Each page through the chain, one at a time: (the converted page of a
    gray or bilevel step or None, the page's image)."""
    for image in Image.pages_from_bytes(data, library, input_path, auto_orient=auto_orient):
        with image:
            if image.page_count > 1 and kind not in (_files.TIFF, _PDF):
                # Refused before any page is worked on, as the tool does.
                raise PixwellError(f"{input_path}: {image.page_count} pages: only a TIFF or PDF "
                                   "file holds more than one (name the output .tif or .pdf, or "
                                   "give --format tiff)")
            lines = []
            converted, measures = apply_steps(image, steps, result.skew, result.clean, lines)
            result.sharpness.extend(measures)
            result.size = result.size or image.size
            result.pages += 1
            threshold = None
            if converted is not None:
                size, bits = (converted.width, converted.height), converted.bits
                if bits == 1:
                    threshold = _fixed_threshold(steps)
            else:
                size, bits = image.size, 8 * image.channels
            result.records.append(page_record(result.input, result.pages, result.output, kind,
                                              size, bits, lines, threshold))
            yield converted, image


def run_file(input_path: "str | os.PathLike[str]", output_path: "str | os.PathLike[str]",
             steps: Iterable[Step], overwrite: bool = False, library: Any = None,
             format: Optional[str] = None, auto_orient: bool = True,
             accept_same_bytes: bool = False) -> FileResult:
    """One file through the chain, one page at a time, written to
    `output_path` in `format` or the format its name gives, as `pixwell run`
    writes it; `auto_orient=False` keeps the stored order of files with an
    EXIF orientation (the tool's --no-auto-orient). Any failure of this file
    (unreadable or damaged, an operation failing, out of memory, the output
    refused or not writable) comes back as the result's `error`, naming the
    file and the reason; nothing is written then. With `accept_same_bytes`
    an existing output that holds exactly the bytes this run makes counts as
    written (a retry of a task whose first run wrote it, on a cluster)."""
    result = FileResult(os.fspath(input_path), os.fspath(output_path),
                        worker=f"{socket.gethostname()}/{os.getpid()}")
    try:
        steps = normalize_steps(steps)
        kind = _output_format(result.output, format)
        if kind == _PDF and _files.files_library() is None:
            raise OutputError(f"{result.output}: PDF output needs the Pixwell file library "
                              "(PixwellFiles)")
        _refuse_bilevel_jpeg(steps, kind, result.output if not format else f"format {format}")
        # Refused before any work, as the tool does; decided again at the end.
        try:
            _files.check_output(result.output, overwrite)
            compare = False
        except FileExistsError:
            if not accept_same_bytes:
                raise
            compare = True
        try:
            _make_output(result, steps, kind, overwrite, library, auto_orient, compare)
        except FileExistsError:
            # Written meanwhile (by a first run still going when its worker
            # was lost): the same bytes are this file's output all the same.
            if not accept_same_bytes or compare:
                raise
            _clear_measures(result)
            _make_output(result, steps, kind, overwrite, library, auto_orient, True)
    except Exception as error:  # noqa: BLE001 - every failure is this file's
        result.error = _failure_text(result.input, error)
        result.size = None
        result.pages = 0
        # The pages done before the failure were not written.
        result.records = [{"input": result.input, "error": result.error, "status": 1}]
    return result


def _clear_measures(result: FileResult) -> None:
    result.size, result.pages = None, 0
    for values in (result.sharpness, result.skew, result.clean, result.records):
        values.clear()


def _make_output(result: FileResult, steps, kind: str, overwrite: bool, library: Any,
                 auto_orient: bool, compare: bool) -> None:
    """The file through the chain, written; with `compare`, matched with
    the existing output instead (FileExistsError unless it holds the same
    bytes)."""
    data = read_input(result.input)
    pages = _run_pages(result.input, data, steps, result, library, kind, auto_orient)
    if kind == _files.BMP:
        _write_or_match(_bmp_bytes(pages, result), result.output, overwrite, compare)
        return
    written = (converted if converted is not None else image.to_page()
               for converted, image in pages)
    if kind == _PDF:
        _write_pdf(written, result.output, overwrite, compare)
        return
    page_count = _files.page_count_of(data, result.input)
    if compare:
        _write_or_match(_files.encode_pages(written, kind, result.output, page_count),
                        result.output, overwrite, True)
    else:
        _files.write_pages(written, kind, result.output, overwrite, page_count=page_count)


def _write_or_match(data: bytes, path: str, overwrite: bool, compare: bool) -> None:
    if compare:
        try:
            same = os.path.isfile(path) and read_input(path) == data
        except PixwellError:
            same = False
        if same:
            return
        if os.path.lexists(path):
            raise FileExistsError(f"{path}: already exists (use --force to overwrite it)")
    _files.write_bytes(data, path, overwrite)


def _ends_in_bilevel(steps) -> bool:
    """A chain that ends in 1 bit: bilevel, or clean without gray."""
    return bool(steps) and (steps[-1][0] == "bilevel" or
                            (steps[-1][0] == "clean" and not steps[-1][1].get("gray")))


def _refuse_bilevel_jpeg(steps, kind, what) -> None:
    """As the tool: a 1-bit page is never written as JPEG (lossy 8-bit gray)."""
    if _ends_in_bilevel(steps) and kind == _files.JPEG:
        raise InvalidArgumentError(f"{what}: 1-bit pages are not written as JPEG (name the "
                                   "output .png, .tif, .pdf or .bmp)")


def _write_pdf(pages: Iterable[_files.Page], path: str, overwrite: bool,
               compare: bool) -> None:
    """The pages as one PDF file through the file library's writer, each
    added as it comes; with `compare` matched with the existing file."""
    files = _files.files_library()
    writer = ctypes.c_void_p()
    result = files.PixwellFilesOpenWriter(_FILES_PDF, path.encode("utf-8", "replace"),
                                          ctypes.byref(writer))
    if result != 0:
        raise files.failure(result, path, "writing")
    try:
        for page in pages:
            out, keep = _output_page(page)
            result = files.PixwellFilesAddPage(writer, ctypes.byref(out))
            del keep
            if result != 0:
                raise files.failure(result, path, "encoding")
        if compare:
            block, size = ctypes.c_void_p(), ctypes.c_size_t()
            result = files.PixwellFilesTakeBytes(writer, ctypes.byref(block), ctypes.byref(size))
            if result != 0:
                raise files.failure(result, path, "writing")
            try:
                data = ctypes.string_at(block, size.value)
            finally:
                files.PixwellFilesFree(block)
            _write_or_match(data, path, overwrite, True)
            return
        result = files.PixwellFilesWriteFile(writer, os.fsencode(path),
                                             _FORCE if overwrite else 0)
        if result != 0:
            raise files.output_failure(result, path)
    finally:
        files.PixwellFilesCloseWriter(writer)


def _bmp_bytes(pages: Iterator[Tuple[Optional[_files.Page], Image]],
               result: FileResult) -> bytes:
    # One page only; a picture goes through the library's own writer, as
    # the tool writes it.
    first = next(pages, None)
    if first is None:
        raise PixwellError(f"{result.input}: no page to write")
    converted, image = first
    data = image.to_bmp() if converted is None \
        else _files.encode_pages([converted], _files.BMP, result.output)
    count = 1 + sum(1 for _ in pages)
    if count > 1:
        raise PixwellError(f"{result.output}: {count} pages: only a TIFF or PDF file holds more "
                           "than one (name the output .tif or .pdf, or give --format tiff)")
    return data


def _resolved_library(library: Any) -> str:
    return load_library(library).path


def _worker_report(library: Any) -> str:
    """Run on each Dask worker before any file: the package and the library
    it finds there ("pixwell VERSION, LIBRARY")."""
    return f"pixwell {__version__}, {load_library(library).path}"


def check_outputs(pairs: Sequence[Tuple[str, str]]) -> None:
    """Refuses, before any file, two inputs that would be written to one output."""
    seen = {}
    for source, target in pairs:
        key = os.path.abspath(target)
        if key in seen:
            raise InvalidArgumentError(f"{seen[key]} and {source} would both be written to "
                                       f"{target}")
        seen[key] = source


def _check_workers(client: Any, library: Any) -> None:
    """Fails at once, with the worker's own message, when a worker cannot
    import this package or load the library, instead of waiting for tasks
    that never run."""
    try:
        client.wait_for_workers(1, timeout=_DASK_TIMEOUT)
    except Exception as error:  # noqa: BLE001 - the cluster's reason
        raise PixwellError(f"the Dask cluster has no worker ({type(error).__name__}: "
                           f"{error})") from None
    # The check is sent as text for a builtin, so that a worker without
    # the package can still run it and say so.
    code = f"__import__('pixwell.batch', fromlist=['_'])._worker_report({library!r})"
    try:
        client.run(eval, code)
    except Exception as error:  # noqa: BLE001 - the worker's reason
        raise PixwellError(f"a Dask worker cannot run the batch: {type(error).__name__}: "
                           f"{error}") from None


def run_batch(pairs: Iterable[Tuple[Any, Any]], steps: Iterable[Step],
              scheduler: Optional[str] = None, client: Any = None,
              processes: Optional[int] = None, overwrite: bool = False, library: Any = None,
              format: Optional[str] = None, auto_orient: bool = True) -> List[FileResult]:
    """Runs the chain on every (input, output) pair and returns the results
    in the same order; each file succeeds or fails on its own. With `client`
    (a distributed.Client) or `scheduler` (its address, e.g.
    "tcp://10.0.0.5:8786") the files run on that Dask cluster, named by
    absolute paths, each worker finding its own library unless `library`
    names one; otherwise over `processes` local processes (the CPU count by
    default; 1 runs in this process). Two inputs written to one output are
    refused before any file. A worker process that dies fails only the file
    it began; on Dask, a task run again after its worker was lost accepts
    the output its first run wrote (the same bytes)."""
    steps = normalize_steps(steps)
    pairs = [(os.fspath(source), os.fspath(target)) for source, target in pairs]
    check_outputs(pairs)
    if format:
        _format_named(format)
    if client is not None or scheduler is not None:
        return _run_on_dask(pairs, steps, scheduler, client, overwrite, library, format,
                            auto_orient)
    library = _resolved_library(library)
    if processes == 1 or len(pairs) <= 1:
        return [run_file(source, target, steps, overwrite, library, format, auto_orient)
                for source, target in pairs]
    return _run_in_processes(pairs, (steps, overwrite, library, format, auto_orient),
                             processes or os.cpu_count() or 1)


def _pool_worker(connection, started) -> None:
    """A local worker process: runs the files it is sent, one at a time,
    until it is sent None; `started` holds the index of the file it began
    last, for the pool to tell if it dies."""
    while True:
        try:
            task = connection.recv()
        except EOFError:
            return
        if task is None:
            return
        index, arguments = task
        started.value = index
        connection.send((index, run_file(*arguments)))


def _ended_text(process) -> str:
    code = process.exitcode
    if code is not None and code < 0:
        return f"killed by signal {-code}"
    return f"exit status {code}"


def _run_in_processes(pairs, arguments, processes) -> List[FileResult]:
    """The files over `processes` worker processes, each sent one file at a
    time, so that a process that dies (killed, out of memory) fails only
    the file it had; a new process takes its place for the rest. A process
    pool of the standard library fails every pending file instead."""
    # Workers start from a clean server process rather than a fork of this
    # one, which may hold locks of other threads (a Dask client's, say).
    methods = multiprocessing.get_all_start_methods()
    context = multiprocessing.get_context("forkserver" if "forkserver" in methods else None)
    results: List[Optional[FileResult]] = [None] * len(pairs)
    pending = list(range(len(pairs)))[::-1]
    # connection -> [process, index of the file sent to it, index of the file it began]
    workers = {}

    def start():
        ours, theirs = context.Pipe()
        started = context.Value("q", -1, lock=False)
        process = context.Process(target=_pool_worker, args=(theirs, started), daemon=True)
        process.start()
        theirs.close()
        workers[ours] = [process, None, started]
        give(ours)

    def give(connection):
        if not pending:
            retire(connection)
            return
        index = pending.pop()
        workers[connection][1] = index
        try:
            connection.send((index, (*pairs[index], *arguments)))
        except OSError:
            pass  # it died meanwhile: its end is seen below

    def retire(connection):
        process = workers.pop(connection)[0]
        try:
            connection.send(None)
        except OSError:
            pass
        connection.close()
        process.join()

    try:
        for _ in range(min(processes, len(pairs))):
            start()
        while workers:
            busy = list(workers)
            ready = set(wait(busy + [workers[c][0].sentinel for c in busy]))
            for connection in busy:
                process, index, started = workers[connection]
                if connection not in ready and process.sentinel not in ready:
                    continue
                finished = None
                try:
                    if connection.poll():
                        finished = connection.recv()
                except (EOFError, OSError):
                    pass
                if finished is not None:
                    results[finished[0]] = finished[1]
                    workers[connection][1] = None
                    if process.sentinel not in ready:
                        give(connection)
                        continue
                process.join()
                del workers[connection]
                connection.close()
                if finished is not None or index is None:
                    pass
                elif 0 <= started.value != index:
                    # Ended between two files: the one it was sent is not begun.
                    pending.append(index)
                else:
                    source, target = pairs[index]
                    results[index] = FileResult(source, target, error=_failure_text(
                        source, PixwellError(f"the worker process working on it ended "
                                             f"({_ended_text(process)})")))
                if pending:
                    start()
    finally:
        for connection, (process, _, _) in list(workers.items()):
            process.terminate()
            process.join()
            connection.close()
    return results


def _run_dask_file(input_path, output_path, fresh, **settings) -> FileResult:
    return run_file(input_path, output_path, accept_same_bytes=fresh, **settings)


def _run_on_dask(pairs, steps, scheduler, client, overwrite, library, format, auto_orient):
    # Workers may run in other folders: they get absolute names.
    absolute = [(os.path.abspath(source), os.path.abspath(target)) for source, target in pairs]
    owned = None
    if client is None:
        try:
            from distributed import Client
        except ImportError:
            raise PixwellError("running on a Dask scheduler needs the distributed "
                               "package (Debian: python3-distributed)") from None
        try:
            client = owned = Client(scheduler, timeout=_DASK_TIMEOUT)
        except Exception as error:  # noqa: BLE001 - the connection's reason
            raise PixwellError(f"cannot reach the Dask scheduler {scheduler}: {error}") \
                from None
    try:
        _check_workers(client, library)
        # A task whose worker is lost runs again, and finds the output its
        # first run wrote: that is a failure only where the file was there
        # before the batch, or its bytes differ.
        fresh = [overwrite or not os.path.lexists(target) for _, target in absolute]
        futures = client.map(_run_dask_file, [a for a, _ in absolute], [b for _, b in absolute],
                             fresh, steps=steps, overwrite=overwrite, library=library,
                             format=format, auto_orient=auto_orient, pure=False)
        results = client.gather(futures, errors="skip")
        by_key = {future.key: result for future, result in zip(
            [f for f in futures if f.status == "finished"], results)}
        out = []
        for (source, target), future in zip(pairs, futures):
            result = by_key.get(future.key)
            if result is None:
                error = future.exception() if future.status == "error" else "lost"
                result = FileResult(source, target, error=f"{source}: the Dask task failed "
                                                          f"({error})")
            else:
                result.input, result.output = source, target
            out.append(result)
        return out
    finally:
        if owned is not None:
            owned.close()


_EXTENSIONS = {_files.BMP: ".bmp", _files.PNG: ".png", _files.TIFF: ".tif", _files.JPEG: ".jpg",
               _PDF: ".pdf"}


def renamed_for(name: str, format: str) -> str:
    """An input's name for an output of `format`, as the tool names folder
    outputs under --format: the extension replaced unless it already names
    that format (scan.tiff stays scan.tiff)."""
    stem, extension = os.path.splitext(name)
    try:
        if extension and _format_named(extension) == format:
            return name
    except PixwellError:
        pass
    return (stem if extension else name) + _EXTENSIONS[format]


USAGE = """usage: python3 -m pixwell.batch [--scheduler ADDRESS] [--processes N] [--force]
                               [--format FORMAT] [--no-auto-orient] [--report FILE]
                               --out FOLDER FILE... -- STEP...

Runs `pixwell run`'s chain of steps over every FILE (BMP, PNG, TIFF or
JPEG) and writes each result into FOLDER under the input's own name, as the
pixwell tool does; FOLDER is created when missing. A chain that ends in 1
bit (--bilevel, --clean without --gray) never writes JPEG: photo.jpg gives
photo.png, --format jpeg is refused.

  --out FOLDER         where the results go
  --force              replace existing outputs (the tool's --force)
  --format FORMAT      bmp, png, tiff, jpeg or pdf for every output, named
                       with that format's extension (default: each input's
                       extension decides); a PDF holds all of its input's pages
  --no-auto-orient     keep the stored order of files with an EXIF orientation
  --report FILE        what was measured and decided, one JSON object per page
                       (JSON Lines, the records of the tool's --report)
  --processes N        local worker processes (default: the CPU count)
  --scheduler ADDRESS  run on that Dask cluster (tcp://host:port)
  -h, --help           this text

STEP... are `pixwell run`'s: --resample [--angle A(deg|rad)] [--scale S]
[--method M] [--center X,Y] [--window WxH] [--fill white|black|N],
--sharpen [--amount A] [--stencil 5|9], --trim [--fuzz [P%] | --threshold N],
--sharpness [...], --skew [--range A], --deskew [--range A]
[--min-confidence N] [--fill F], and last --gray or --bilevel [--method
diffusion|threshold|otsu|adaptive|local] [--threshold N] [--window N]
[--strength K] [--range N|auto], or last --clean with `pixwell clean`'s
options ([--gray] [--border-level auto|none|L] [--cell auto|none|N] [--range
A] [--min-confidence C] [--no-deskew] [--method M] [--threshold N]
[--window N] [--strength K]), which writes the bytes `pixwell clean` does.
Before --bilevel every turn fills white unless its --fill says otherwise.

Each file succeeds or fails on its own: one line on standard output for a
file written, one on standard error for a file that failed. Exit status 0
when all were written, 1 when any failed, 2 for a usage error."""


def main(argv: Optional[Sequence[str]] = None) -> int:
    """The command line (see USAGE); returns the exit status."""
    argv = list(sys.argv[1:] if argv is None else argv)
    own, chain = (argv[:argv.index("--")], argv[argv.index("--") + 1:]) if "--" in argv \
        else (argv, None)
    if "-h" in own or "--help" in own:
        print(USAGE)
        return 0
    scheduler, processes, overwrite, folder, format, files = None, None, False, None, None, []
    record = None
    auto_orient = True
    words = iter(own)
    try:
        for word in words:
            if word == "--scheduler":
                scheduler = next(words)
            elif word == "--processes":
                processes = int(next(words))
                if processes < 1:
                    raise InvalidArgumentError("--processes takes a whole number from 1")
            elif word == "--out":
                folder = next(words)
            elif word == "--force":
                overwrite = True
            elif word == "--report":
                record = next(words)
                if not record:
                    raise InvalidArgumentError("--report: expected a file name")
            elif word == "--no-auto-orient":
                auto_orient = False
            elif word == "--format":
                format = next(words)
                _format_named(format)
            elif word.startswith("--"):
                raise InvalidArgumentError(f"unknown option {word!r}")
            else:
                files.append(word)
        if chain is None:
            raise InvalidArgumentError("the steps follow -- (as in -- --trim)")
        if folder is None or not files:
            raise InvalidArgumentError("--out FOLDER and at least one input file are needed")
        steps = parse_steps(chain)
        pairs = []
        for path in files:
            name = os.path.basename(path)
            if not name:
                raise InvalidArgumentError(f"{path} names no file")
            if format:
                # The name says the new format too: page.jpg becomes page.png.
                name = renamed_for(name, _format_named(format))
            # An output of no known format is refused before any file.
            kind = _output_format(os.path.join(folder, name), format)
            if format:
                _refuse_bilevel_jpeg(steps, kind, f"--format {format}")
            elif _ends_in_bilevel(steps) and kind == _files.JPEG:
                # Named after a JPEG input: the 1-bit page goes to PNG, as the tool does.
                name = renamed_for(name, _files.PNG)
            pairs.append((path, os.path.join(folder, name)))
        check_outputs(pairs)
    except StopIteration:
        print("pixwell.batch: an option needs its value (see --help)", file=sys.stderr)
        return 2
    except ValueError as error:
        print(f"pixwell.batch: {error} (see --help)", file=sys.stderr)
        return 2
    if record is not None:
        # Refused before any work, as outputs are.
        try:
            _files.check_output(record, overwrite)
        except (OSError, PixwellError) as error:
            print(f"pixwell.batch: {error}", file=sys.stderr)
            return 1
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError as error:
        print(f"pixwell.batch: {folder}: cannot create the directory ({error.strerror})",
              file=sys.stderr)
        return 1
    if not os.path.isdir(folder):
        print(f"pixwell.batch: {folder}: is not a directory", file=sys.stderr)
        return 1
    try:
        results = run_batch(pairs, steps, scheduler=scheduler, processes=processes,
                            overwrite=overwrite, format=format, auto_orient=auto_orient)
    except PixwellError as error:
        print(f"pixwell.batch: {error}", file=sys.stderr)
        return 1
    failed = 0
    for result in results:
        if result.ok:
            print(f"wrote {result.output} ({result.size[0]} x {result.size[1]})", flush=True)
        else:
            print(result.error, file=sys.stderr, flush=True)
            failed += 1
    if failed and len(results) > 1:
        print(f"pixwell.batch: {failed} of {len(results)} files failed", file=sys.stderr)
    if record is not None:
        try:
            _files.write_bytes(record_lines(results).encode("utf-8"), record, overwrite)
        except (OSError, PixwellError) as error:
            print(f"pixwell.batch: {error}", file=sys.stderr)
            return 1
    return 1 if failed else 0


if __name__ == "__main__":
    # Run from the imported module, so the work sent to worker processes
    # is named pixwell.batch.run_file, not a function of __main__.
    from pixwell.batch import main as _main
    sys.exit(_main())
