"""Runs a chain of steps over many BMP files, as `pixwell run` does for one:
in this process, over local processes, or on a Dask cluster.

A step is a name with its settings: ("resample", {"angle": 0.02, "scale": 0.5,
"method": "cubic", "center": (x, y), "window": (w, h)}), ("sharpen",
{"amount": 0.5, "stencil": 9}), "trim", ("sharpness", {...}), and "gray" or
"bilevel" to end the chain with a converted file. parse_steps() reads the
same chain from `pixwell run`'s options.
"""

import math
import multiprocessing
import os
import socket
import sys
import tempfile
from concurrent.futures import ProcessPoolExecutor
from dataclasses import dataclass, field
from typing import List, Optional

from . import bmp
from .convert import convert_24bpp_to_1bpp, convert_24bpp_to_8bpp, convert_8bpp_to_1bpp
from .errors import InvalidArgumentError, PixwellError
from .image import METHODS, Image, default_window

_OPTIONS = {
    "resample": {"center", "window", "angle", "scale", "method"},
    "sharpen": {"amount", "stencil"},
    "trim": {"threshold", "fuzz"},
    "sharpness": {"center", "window", "angle"},
    "gray": set(),
    "bilevel": set(),
}
# As the tool: the output's size is estimated first, and absurd requests are
# refused with a message rather than a failed allocation.
_MAX_OUTPUT_PIXELS = float(1 << 28)
_COORDINATE_LIMIT = 1e6


@dataclass
class FileResult:
    input: str
    output: str
    error: Optional[str] = None  # the reason the file failed; None when written
    size: Optional[tuple] = None  # (width, height) of what was written
    sharpness: List[int] = field(default_factory=list)  # each sharpness step's measure
    worker: str = ""  # "host/process id" of the process that ran the file

    @property
    def ok(self):
        return self.error is None


def _range(step, name, value, low, high):
    if not isinstance(value, (int, float)) or not math.isfinite(value) or \
            not low <= value <= high:
        raise InvalidArgumentError(f"{step}: {name} {value!r} out of range ({low} to {high})")
    return float(value)


def normalize_steps(steps):
    """Checks every step's settings before any file is read; returns a list
    of (name, settings) with the values as floats."""
    chain = []
    for index, step in enumerate(steps):
        name, settings = (step, {}) if isinstance(step, str) else step
        if name not in _OPTIONS:
            raise InvalidArgumentError(f"unknown step {name!r}; expected one of "
                                       + ", ".join(_OPTIONS))
        unknown = set(settings) - _OPTIONS[name]
        if unknown:
            raise InvalidArgumentError(f"{name}: unknown settings " + ", ".join(sorted(unknown)))
        if chain and chain[-1][0] in ("gray", "bilevel"):
            raise InvalidArgumentError(f"{chain[-1][0]} must be the last step")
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
                if _range(name, key, value, 0, 255) != int(value):
                    raise InvalidArgumentError(f"{name}: threshold must be a whole number")
                checked[key] = int(value)
            elif key == "fuzz":
                # As the tool: a pixel within fuzz% of black is dark.
                checked["threshold"] = math.floor(_range(name, key, value, 0, 100) * 255.0 / 100.0
                                                  + 0.5)
            if key in ("threshold", "fuzz") and {"threshold", "fuzz"} <= set(settings):
                raise InvalidArgumentError(f"{name}: fuzz and threshold cannot be combined")
            if key in ("center", "window") and len(checked[key]) != 2:
                raise InvalidArgumentError(f"{name}: {key} takes two numbers")
        chain.append((name, checked))
    if not chain:
        raise InvalidArgumentError("at least one step is needed")
    return chain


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


def parse_steps(arguments):
    """`pixwell run`'s chain (['--resample', '--angle', '1.2deg', '--trim'])
    as steps."""
    parsers = {"--centre": ("center", _pair_text), "--center": ("center", _pair_text),
               "--window": ("window", _pair_text), "--angle": ("angle", _angle),
               "--scale": ("scale", _number), "--method": ("method", str),
               "--amount": ("amount", _number), "--stencil": ("stencil", int),
               "--threshold": ("threshold", _number),
               "--fuzz": ("fuzz", lambda text: _number(text[:-1] if text.endswith("%") else text))}
    steps = []
    words = iter(arguments)
    for word in words:
        if word.startswith("--") and word[2:] in _OPTIONS:
            steps.append((word[2:], {}))
        elif word in parsers:
            if not steps:
                raise InvalidArgumentError(f"{word} must follow the step it belongs to")
            key, parse = parsers[word]
            try:
                value = next(words)
            except StopIteration:
                raise InvalidArgumentError(f"{word} needs a value") from None
            try:
                steps[-1][1][key] = parse(value)
            except InvalidArgumentError:
                raise
            except ValueError:
                raise InvalidArgumentError(f"{word} {value!r}: not a number") from None
        else:
            raise InvalidArgumentError(f"unknown option {word!r}")
    return normalize_steps(steps)


def _check_output_size(image, settings, center, window):
    width, height = image.size
    angle = settings.get("angle", 0.0)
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


def apply_steps(image, steps):
    """Runs the chain on an open image; returns (converted file or None,
    the measures of the sharpness steps)."""
    measures = []
    for name, settings in steps:
        if name == "resample":
            width, height = image.size
            center = settings.get("center", (width / 2.0, height / 2.0))
            window = settings.get("window") or default_window(
                (width, height), center, settings.get("angle", 0.0), settings.get("scale", 1.0),
                settings.get("method", "cubic"))
            _check_output_size(image, settings, center, window)
            image.resample(settings.get("angle", 0.0), settings.get("scale", 1.0),
                           settings.get("method", "cubic"), center, window)
            _require_picture(image, "resample", "the window or the scale gives 0 pixels")
        elif name == "sharpen":
            image.sharpen(settings.get("amount", 0.5), settings.get("stencil", 9))
        elif name == "trim" and "threshold" in settings:
            image.remove_margin(settings["threshold"])
        elif name == "trim":
            image.remove_black_margin()
            _require_picture(image, "trim",
                             "the non-black content is less than 4 pixels wide or high")
        elif name == "sharpness":
            measures.append(image.sharpness(settings.get("center"), settings.get("window"),
                                            settings.get("angle", 0.0)))
        else:
            return _converted_file(image, name == "bilevel"), measures
    return None, measures


def _converted_file(image, bilevel):
    _require_picture(image, "gray" if not bilevel else "bilevel", "its size is 0")
    rows = image.to_array()
    width = rows.shape[1]
    pels = image.pels_per_metre or (0, 0)
    if bilevel:
        bits = convert_8bpp_to_1bpp(rows, image.library) if rows.ndim == 2 \
            else convert_24bpp_to_1bpp(rows, image.library)
        return bmp.compose_indexed(bits, True, 1, width, pels)
    gray = rows if rows.ndim == 2 else convert_24bpp_to_8bpp(rows, image.library)
    return bmp.compose_indexed(gray, True, 8, width, pels)


def _write_atomically(path, data, overwrite):
    if not overwrite and os.path.exists(path):
        raise FileExistsError(f"{path}: the output exists (pass overwrite=True to replace it)")
    folder = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=".pixwell-", suffix=".tmp")
    try:
        with os.fdopen(handle, "wb") as stream:
            stream.write(data)
        os.replace(temporary, path)
    except BaseException:
        if os.path.exists(temporary):
            os.unlink(temporary)
        raise


def run_file(input_path, output_path, steps, overwrite=False, library=None):
    """One file through the chain. A failure of this file (unreadable,
    compressed, an operation failing, the output not writable) comes back
    as the result's `error`, naming the file and the reason."""
    result = FileResult(os.fspath(input_path), os.fspath(output_path),
                        worker=f"{socket.gethostname()}/{os.getpid()}")
    try:
        steps = normalize_steps(steps)
        with Image.open(input_path, library) as image:
            converted, result.sharpness = apply_steps(image, steps)
            data = converted if converted is not None else image.to_bmp()
            result.size = image.size
        _write_atomically(output_path, data, overwrite)
    except (PixwellError, OSError) as error:
        text = str(error)
        result.error = text if result.input in text else f"{result.input}: {text}"
        result.size = None
    return result


def _resolved_library(library):
    from ._native import load_library
    return load_library(library).path


def run_batch(pairs, steps, scheduler=None, client=None, processes=None, overwrite=False,
              library=None):
    """Runs the chain on every (input, output) pair and returns the results
    in the same order. With `client` (a distributed.Client) or `scheduler`
    (its address, e.g. "tcp://10.0.0.5:8786") the files run on that Dask
    cluster, where each worker finds its own library unless `library` names
    one; otherwise over `processes` local processes (the CPU count by
    default; 1 runs in this process)."""
    steps = normalize_steps(steps)
    pairs = [(os.fspath(source), os.fspath(target)) for source, target in pairs]
    inputs = [source for source, _ in pairs]
    outputs = [target for _, target in pairs]
    if client is not None or scheduler is not None:
        owned = None
        if client is None:
            try:
                from distributed import Client
            except ImportError:
                raise PixwellError("running on a Dask scheduler needs the distributed "
                                   "package (Debian: python3-distributed)") from None
            client = owned = Client(scheduler)
        try:
            futures = client.map(run_file, inputs, outputs, steps=steps, overwrite=overwrite,
                                 library=library, pure=False)
            return client.gather(futures)
        finally:
            if owned is not None:
                owned.close()
    library = _resolved_library(library)
    if processes == 1 or len(pairs) <= 1:
        return [run_file(source, target, steps, overwrite, library) for source, target in pairs]
    # Workers start from a clean server process rather than a fork of this
    # one, which may hold locks of other threads (a Dask client's, say).
    methods = multiprocessing.get_all_start_methods()
    context = multiprocessing.get_context("forkserver" if "forkserver" in methods else None)
    with ProcessPoolExecutor(max_workers=processes, mp_context=context) as pool:
        count = len(pairs)
        return list(pool.map(run_file, inputs, outputs, [steps] * count, [overwrite] * count,
                             [library] * count))


def main(argv=None):
    """python3 -m pixwell.batch [--scheduler ADDRESS] [--processes N] [--force]
    --out FOLDER FILE... -- STEP..."""
    argv = list(sys.argv[1:] if argv is None else argv)
    if "--" not in argv:
        print(main.__doc__.strip(), file=sys.stderr)
        return 2
    split = argv.index("--")
    own, chain = argv[:split], argv[split + 1:]
    scheduler, processes, overwrite, folder, files = None, None, False, None, []
    words = iter(own)
    try:
        for word in words:
            if word == "--scheduler":
                scheduler = next(words)
            elif word == "--processes":
                processes = int(next(words))
            elif word == "--out":
                folder = next(words)
            elif word == "--force":
                overwrite = True
            else:
                files.append(word)
        if folder is None or not files:
            raise InvalidArgumentError("--out FOLDER and at least one input file are needed")
        steps = parse_steps(chain)
    except (StopIteration, ValueError) as error:
        print(f"pixwell.batch: {error or 'an option needs its value'}", file=sys.stderr)
        return 2
    pairs = [(path, os.path.join(folder, os.path.basename(path))) for path in files]
    status = 0
    for result in run_batch(pairs, steps, scheduler=scheduler, processes=processes,
                            overwrite=overwrite):
        if result.ok:
            print(f"wrote {result.output} ({result.size[0]} x {result.size[1]})")
        else:
            print(result.error, file=sys.stderr)
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
