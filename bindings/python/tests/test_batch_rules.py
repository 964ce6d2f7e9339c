"""The batch runner's files: every format the tool takes, and outputs
written, refused and replaced by the tool's rules."""

import io
import json
import os
import resource
import stat
import subprocess
import sys

import numpy as np
import pytest
from PIL import Image as PillowImage

import pixwell
from pixwell import _output
from pixwell.batch import parse_steps, run_batch, run_file

from bmpfiles import fixture, scan

HOOKS = os.path.join(os.path.dirname(__file__), "hooks")


def pillow_file(format, pages=1, mode="RGB", **options):
    """A file written by Pillow (an outside writer), of one or more pages."""
    pil = pytest.importorskip("PIL.Image")
    pictures = []
    for page in range(pages):
        rgb = scan(37 + 2 * page, 52, page)[:, :, ::-1]
        pictures.append(pil.fromarray(np.ascontiguousarray(rgb), "RGB").convert(mode))
    stream = io.BytesIO()
    if pages > 1:
        options.update(save_all=True, append_images=pictures[1:])
    pictures[0].save(stream, format, **options)
    return stream.getvalue()


INPUTS = {
    "rgb.png": lambda: pillow_file("PNG", dpi=(300, 300)),
    "gray.png": lambda: pillow_file("PNG", mode="L"),
    "rgb.tif": lambda: pillow_file("TIFF", compression="tiff_deflate", dpi=(200, 200)),
    "pages.tif": lambda: pillow_file("TIFF", pages=3),
    "rgb.jpg": lambda: pillow_file("JPEG", quality=92, dpi=(300, 300)),
    "gray.jpg": lambda: pillow_file("JPEG", mode="L"),
    "page.bmp": lambda: fixture("24-bottom-up", 33, 47, 4, pels=(11811, 11811)),
    "turned.jpg": lambda: pillow_file("JPEG", exif=_orientation(6)),
}


def _orientation(value):
    pil = pytest.importorskip("PIL.Image")
    exif = pil.Exif()
    exif[0x0112] = value
    return exif.tobytes()
OUTPUTS = [".bmp", ".png", ".tif", ".jpg"]
FORMAT_CHAINS = [["--resample", "--angle", "3deg", "--sharpen"], ["--trim", "--bilevel"],
                 ["--sharpen", "--amount", "0.4", "--gray"]]


def _pages(path):
    pages = []
    for image in pixwell.Image.open_pages(path):
        with image:
            pages.append((image.to_array().tobytes(), image.resolution))
    return pages


@pytest.mark.parametrize("orient", [True, False], ids=["auto-orient", "no-auto-orient"])
@pytest.mark.parametrize("chain", FORMAT_CHAINS, ids=[" ".join(c) for c in FORMAT_CHAINS])
def test_every_format_in_and_out_gives_the_tools_bytes(chain, orient, run_tool, tmp_path,
                                                       file_library):
    steps = parse_steps(chain)
    chain = chain + ([] if orient else ["--no-auto-orient"])
    for name, make in INPUTS.items():
        source = tmp_path / name
        source.write_bytes(make())
        for extension in OUTPUTS:
            ours = tmp_path / ("ours-" + name + extension)
            theirs = tmp_path / ("tool-" + name + extension)
            result = run_file(source, ours, steps, auto_orient=orient)
            done = run_tool("run", source, theirs, *chain)
            assert result.ok == (done.returncode == 0), (name, extension, result.error,
                                                         done.stderr)
            if result.ok:
                assert ours.read_bytes() == theirs.read_bytes(), (name, extension)
            else:
                # The same refusal (a multi-page file into a one-page format).
                assert not ours.exists() and "pages" in result.error


def test_pages_are_written_one_file_of_pages(file_library, run_tool, tmp_path):
    source = tmp_path / "pages.tif"
    source.write_bytes(INPUTS["pages.tif"]())
    ours, theirs = tmp_path / "out.tif", tmp_path / "tool.tif"
    result = run_file(source, ours, ["trim", "sharpness"])
    assert result.ok and result.pages == 3, result.error
    sizes = [image.size for image in pixwell.Image.open_pages(ours)]
    assert len(sizes) == 3
    # A record per page, numbered from 1, as the tool's --report has them.
    done = run_tool("run", source, theirs, "--trim", "--sharpness", "--report",
                    tmp_path / "audit.jsonl")
    assert done.returncode == 0, done.stderr
    expected = [json.loads(line) for line in open(tmp_path / "audit.jsonl", encoding="utf-8")]
    for record in expected:
        record["output"] = str(ours)
    assert result.records == expected
    assert [record["page"] for record in result.records] == [1, 2, 3]


def _special_outputs(tmp_path):
    """(name, prepare, expected outcome) for outputs of every kind."""
    def link(target_name):
        def prepare(path):
            (tmp_path / target_name).write_bytes(b"old")
            os.chmod(tmp_path / target_name, 0o640)
            os.symlink(target_name, path)
        return prepare

    def dangling(path):
        os.symlink("made-by-link.bmp", path)

    def fifo(path):
        os.mkfifo(path)

    def folder(path):
        os.mkdir(path)

    return [
        ("new file", None, False, "written"),
        ("existing file", lambda path: path.write_bytes(b"old"), False, "exists"),
        ("existing file forced", lambda path: path.write_bytes(b"old"), True, "written"),
        ("link to a file forced", link("linked.bmp"), True, "through link"),
        ("link to a file", link("kept.bmp"), False, "exists"),
        ("dangling link", dangling, False, "through dangling link"),
        ("fifo", fifo, False, "fifo"),
        ("link to a character device", lambda path: os.symlink("/dev/null", path), False,
         "device"),
        ("folder", folder, True, "is a directory"),
    ]


# BMP goes through the library's own writer and this package's output
# rules; PNG through the file library's writer where it is installed.
@pytest.mark.parametrize("format,signature", [("bmp", b"BM"), ("png", b"\x89PNG")])
@pytest.mark.parametrize("index", range(9), ids=[case[0] for case in _special_outputs("")])
def test_outputs_are_written_by_the_tools_rules(index, format, signature, tmp_path):
    name, prepare, force, outcome = _special_outputs(tmp_path)[index]
    source = tmp_path / "in.bmp"
    source.write_bytes(fixture("24-top-down", 12, 16, 1))
    target = tmp_path / "out.bmp"
    if prepare:
        prepare(target)
    os.umask(0o022)
    if outcome == "fifo":
        reader = subprocess.Popen(["cat", str(target)], stdout=subprocess.PIPE)
        result = run_file(source, target, ["trim"], format=format)
        data = reader.communicate(timeout=30)[0]
        assert result.ok, result.error
        assert data.startswith(signature) and stat.S_ISFIFO(os.lstat(target).st_mode)
        return
    result = run_file(source, target, ["trim"], overwrite=force, format=format)
    if outcome == "device":
        assert result.ok, result.error
        assert os.readlink(target) == "/dev/null" and stat.S_ISCHR(os.stat("/dev/null").st_mode)
        return
    if outcome in ("exists", "is a directory"):
        assert not result.ok and outcome in result.error and "out.bmp" in result.error
        if outcome == "exists":
            assert open(os.path.realpath(target), "rb").read() == b"old"
        return
    assert result.ok, result.error
    if outcome == "written":
        assert stat.S_IMODE(os.stat(target).st_mode) == 0o644
    elif outcome == "through link":
        assert os.path.islink(target)
        assert (tmp_path / "linked.bmp").read_bytes().startswith(signature)
        assert stat.S_IMODE(os.stat(tmp_path / "linked.bmp").st_mode) == 0o640
    else:
        assert os.path.islink(target) and (tmp_path / "made-by-link.bmp").read_bytes().startswith(
            signature)
    assert [n for n in os.listdir(tmp_path) if n.startswith(".pixwell-")] == []


def test_a_file_that_appears_meanwhile_is_never_replaced(tmp_path, monkeypatch):
    target = tmp_path / "out.bmp"
    real = _output._resolve

    def racing(path, force):
        # Checked while absent, then another process writes the name.
        kind, resolved = real(path, force)
        target.write_bytes(b"theirs")
        return kind, resolved

    monkeypatch.setattr(_output, "_resolve", racing)
    with pytest.raises(FileExistsError, match="already exists"):
        _output.write_output(str(target), b"ours", False)
    assert target.read_bytes() == b"theirs"
    assert [n for n in os.listdir(tmp_path) if n.startswith(".pixwell-")] == []


def test_with_the_file_library_outputs_never_use_the_packages_copy_of_the_rules(
        file_library, tmp_path, monkeypatch):
    def copy_used(*args):
        raise AssertionError("the package's own output rules were used")

    for name in ("_resolve", "write_output", "check_output"):
        monkeypatch.setattr(_output, name, copy_used)
    source = tmp_path / "in.bmp"
    source.write_bytes(fixture("24-top-down", 12, 16, 1))
    for target in ("out.bmp", "out.tif"):
        assert run_file(source, tmp_path / target, ["trim"]).ok
        result = run_file(source, tmp_path / target, ["trim"])
        assert "already exists" in result.error
    with pixwell.Image.open(source) as image:
        with pytest.raises(FileExistsError, match="already exists"):
            image.save(tmp_path / "out.bmp", force=False)
        with pytest.raises(pixwell.OutputError, match="is a directory"):
            image.save(tmp_path, format="bmp")


def test_two_inputs_of_one_name_are_refused_before_any_file(tmp_path):
    for folder in ("a", "b"):
        (tmp_path / folder).mkdir()
        (tmp_path / folder / "page.bmp").write_bytes(fixture("24-top-down", 8, 8, 1))
    pairs = [(tmp_path / f / "page.bmp", tmp_path / "page.bmp") for f in ("a", "b")]
    with pytest.raises(pixwell.InvalidArgumentError, match="would both be written to"):
        run_batch(pairs, ["trim"], processes=1)
    assert not (tmp_path / "page.bmp").exists()


def test_any_exception_is_that_files_failure(tmp_path, monkeypatch):
    import pixwell.batch as batch
    sources = []
    for name in ("a.bmp", "huge.bmp", "c.bmp"):
        (tmp_path / name).write_bytes(fixture("24-top-down", 30, 41, 2))
        sources.append(tmp_path / name)
    real = batch.read_input

    def failing(path):
        if "huge" in path:
            raise MemoryError()
        if path.endswith("c.bmp"):
            raise RuntimeError("a fault of its own")
        return real(path)

    monkeypatch.setattr(batch, "read_input", failing)
    results = run_batch([(s, tmp_path / ("out-" + s.name)) for s in sources], ["trim"],
                        processes=1)
    assert [r.ok for r in results] == [True, False, False]
    assert "huge.bmp: out of memory" in results[1].error
    assert "c.bmp: RuntimeError: a fault of its own" in results[2].error
    assert not (tmp_path / "out-huge.bmp").exists()


def _batch(*arguments, env=None, cwd=None):
    return subprocess.run([sys.executable, "-m", "pixwell.batch", *map(str, arguments)],
                          capture_output=True, text=True, env=env, cwd=cwd, timeout=240)


def test_the_command_line_creates_its_folder_and_reports_each_failure(tmp_path, run_tool):
    sources = []
    for index in range(4):
        path = tmp_path / f"{index}.bmp"
        path.write_bytes(fixture("24-bottom-up", 30, 41 + index, index))
        sources.append(path)
    bad = tmp_path / "bad.bmp"
    bad.write_bytes(b"BM" + bytes(10))
    huge = tmp_path / "huge.bmp"
    huge.write_bytes(sources[0].read_bytes())
    out = tmp_path / "new" / "out"
    chain = ["--resample", "--angle", "2deg", "--trim"]
    # Worker processes that run out of memory on one file (the hook makes
    # reading huge.bmp raise MemoryError) report it and go on.
    env = {**os.environ, "PYTHONPATH": os.pathsep.join(
        [HOOKS] + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p])}
    done = _batch("--processes", "2", "--out", out, *sources, bad, huge, "--", *chain,
                  env=env)
    assert done.returncode == 1, done.stderr
    assert "bad.bmp: " in done.stderr and "huge.bmp: out of memory" in done.stderr
    assert "2 of 6 files failed" in done.stderr
    assert done.stdout.count("wrote ") == 4
    for path in sources:
        theirs = tmp_path / "tool.bmp"
        assert run_tool("run", path, theirs, *chain, "--force").returncode == 0
        assert (out / path.name).read_bytes() == theirs.read_bytes()
    assert sorted(os.listdir(out)) == sorted(p.name for p in sources)


@pytest.mark.parametrize("processes", ["1", "2"])
def test_every_file_is_read_under_a_2_gib_address_space_limit(processes, tmp_path):
    # A read buffer of the largest input length, taken before reading,
    # failed every file under such a limit, a 30 x 20 BMP too.
    names = ["small.bmp"]
    (tmp_path / "small.bmp").write_bytes(fixture("24-bottom-up", 30, 20, 1))
    for name, make in INPUTS.items():
        (tmp_path / name).write_bytes(make())
        names.append(name)
    limit = 2 << 30

    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    done = subprocess.run([sys.executable, "-m", "pixwell.batch", "--processes", processes,
                           "--out", "out", *names, "--", "--trim", "--sharpen"],
                          capture_output=True, text=True, cwd=tmp_path, timeout=240,
                          preexec_fn=limited)
    assert done.returncode == 0, done.stderr
    assert sorted(os.listdir(tmp_path / "out")) == sorted(names)


def test_a_dead_worker_process_fails_only_the_file_it_had(tmp_path, run_tool):
    # Two files end the process that reads them (the hook), one at the
    # start and one in the middle; a standard process pool would fail every
    # file still pending with them.
    names = []
    for index in range(12):
        name = f"{index:02d}.bmp"
        (tmp_path / name).write_bytes(fixture("24-bottom-up", 30, 41 + index, index))
        names.append(name)
    for position, name in ((0, "dies-first.bmp"), (7, "dies-later.bmp")):
        (tmp_path / name).write_bytes(fixture("24-top-down", 30, 40, position))
        names.insert(position, name)
    chain = ["--resample", "--angle", "2deg", "--trim"]
    env = {**os.environ, "PYTHONPATH": os.pathsep.join(
        [HOOKS] + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p])}
    done = _batch("--processes", "3", "--out", "out", *names, "--", *chain, env=env,
                  cwd=tmp_path)
    assert done.returncode == 1, done.stderr
    failed = [line for line in done.stderr.splitlines() if "worker process" in line]
    assert sorted(failed) == [f"{name}: the worker process working on it ended (exit status 70)"
                              for name in ("dies-first.bmp", "dies-later.bmp")], done.stderr
    assert "2 of 14 files failed" in done.stderr
    written = sorted(os.listdir(tmp_path / "out"))
    assert written == sorted(name for name in names if not name.startswith("dies"))
    for name in written:
        theirs = tmp_path / "tool.bmp"
        assert run_tool("run", tmp_path / name, theirs, *chain, "--force").returncode == 0
        assert (tmp_path / "out" / name).read_bytes() == theirs.read_bytes()


def test_the_report_holds_a_record_per_page_and_one_per_failure(tmp_path, file_library):
    (tmp_path / "pages.tif").write_bytes(INPUTS["pages.tif"]())
    (tmp_path / "bad.bmp").write_bytes(b"BM" + bytes(10))
    chain = ["--deskew", "--sharpness", "--bilevel"]
    done = _batch("--report", "audit.jsonl", "--out", "out", "pages.tif", "bad.bmp", "--",
                  *chain, cwd=tmp_path)
    assert done.returncode == 1, done.stderr
    records = [json.loads(line) for line in open(tmp_path / "audit.jsonl", encoding="utf-8")]
    assert [(r["input"], r.get("page")) for r in records] == \
        [("pages.tif", 1), ("pages.tif", 2), ("pages.tif", 3), ("bad.bmp", None)]
    assert records[-1]["status"] == 1 and records[-1]["error"].startswith("bad.bmp: ")
    for record in records[:3]:
        assert (record["output"], record["format"], record["bits"]) == \
            (os.path.join("out", "pages.tif"), "TIFF", 1)
        assert [step["step"] for step in record["steps"]] == ["deskew", "sharpness"]
        assert {"skew_degrees", "confidence", "turned"} <= set(record["steps"][0])
    # An existing record is refused before any work, as outputs are.
    again = _batch("--report", "audit.jsonl", "--out", "again", "pages.tif", "--", *chain,
                   cwd=tmp_path)
    assert again.returncode == 1 and "already exists" in again.stderr
    assert not (tmp_path / "again").exists()


PDF_CHAINS = [("run", ["--deskew", "--bilevel"]), ("run", ["--sharpen", "--gray"]),
              ("run", ["--resample", "--angle", "2deg"]), ("clean", [])]


@pytest.mark.parametrize("command,chain", PDF_CHAINS,
                         ids=[" ".join([c, *o]) for c, o in PDF_CHAINS])
def test_pdf_outputs_are_the_tools_files(command, chain, tmp_path, run_tool, file_library):
    # One PDF per input, of all its pages: 1-bit pages as G4 images, the
    # others as JPEG, as the tool writes them.
    for name in ("pages.tif", "rgb.png"):
        (tmp_path / name).write_bytes(INPUTS[name]())
    steps = chain if command == "run" else ["--clean"]
    done = _batch("--format", "pdf", "--report", "audit.jsonl", "--out", "out", "pages.tif",
                  "rgb.png", "--", *steps, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert sorted(os.listdir(tmp_path / "out")) == ["pages.pdf", "rgb.pdf"]
    formats = {json.loads(line)["format"] for line in open(tmp_path / "audit.jsonl")}
    assert formats == {"PDF"}
    for name in ("pages", "rgb"):
        ours = tmp_path / "out" / f"{name}.pdf"
        theirs = tmp_path / f"tool-{name}.pdf"
        source = tmp_path / ("pages.tif" if name == "pages" else "rgb.png")
        tool = run_tool(command, source, theirs, *chain)
        assert tool.returncode == 0, tool.stderr
        assert ours.read_bytes() == theirs.read_bytes(), name
    if os.path.exists("/usr/bin/qpdf"):
        check = subprocess.run(["/usr/bin/qpdf", "--check", tmp_path / "out" / "pages.pdf"],
                               capture_output=True, text=True)
        assert check.returncode == 0, check.stdout + check.stderr


def test_pdf_and_one_bit_jpeg_are_refused_before_any_work(tmp_path, monkeypatch):
    import pixwell.batch as batch
    read = []
    monkeypatch.setattr(batch, "read_input", lambda path: read.append(path))
    result = run_file(tmp_path / "a.bmp", tmp_path / "a.jpg", ["clean"])
    assert not result.ok and "1-bit pages are not written as JPEG" in result.error
    monkeypatch.setattr(batch._files, "files_library", lambda: None)
    result = run_file(tmp_path / "a.bmp", tmp_path / "a.pdf", ["trim"])
    assert not result.ok and "PDF output needs the Pixwell file library" in result.error
    assert read == [] and os.listdir(tmp_path) == []


def test_format_names_folder_outputs_with_its_extension(tmp_path, file_library):
    for name in ("page.jpg", "scan.tiff", "plain"):
        (tmp_path / name).write_bytes(fixture("24-top-down", 30, 40, 1))
    done = _batch("--format", "tiff", "--out", "out", "page.jpg", "scan.tiff", "plain", "--",
                  "--sharpen", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert sorted(os.listdir(tmp_path / "out")) == ["page.tif", "plain.tif", "scan.tiff"]
    assert (tmp_path / "out" / "page.tif").read_bytes()[:4] == b"II*\x00"


@pytest.mark.parametrize("command,chain", [("run", ["--bilevel"]), ("clean", [])])
def test_one_bit_pages_of_jpeg_inputs_are_written_as_png_as_the_tool_does(
        command, chain, tmp_path, run_tool, file_library):
    PillowImage.new("RGB", (30, 20), (200, 180, 40)).save(tmp_path / "photo.jpg")
    steps = chain if command == "run" else ["--clean"]
    done = _batch("--out", "out", "photo.jpg", "--", *steps, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert os.listdir(tmp_path / "out") == ["photo.png"]
    tool = run_tool(command, tmp_path / "photo.jpg", f"{tmp_path / 'tool'}/", *chain)
    assert tool.returncode == 0, tool.stderr
    assert (tmp_path / "out" / "photo.png").read_bytes() == \
        (tmp_path / "tool" / "photo.png").read_bytes()


@pytest.mark.parametrize("arguments,status,words", [
    (["--out", "x", "--format", "jpeg", "a.png", "--", "--bilevel"], 2,
     "1-bit pages are not written as JPEG"),
    (["--out", "x", "--format", "jpg", "a.png", "--", "--trim", "--clean"], 2,
     "1-bit pages are not written as JPEG"),
    (["--help"], 0, "usage: python3 -m pixwell.batch"),
    (["-h"], 0, "--processes N"),
    ([], 2, "the steps follow --"),
    (["--out", "x", "a.bmp", "--", "--blur"], 2, "unknown option"),
    (["--out", "x", "--", "--trim"], 2, "at least one input"),
    (["--out", "x", "--format", "gif", "a.bmp", "--", "--trim"], 2, "unknown format"),
    (["--out", "x", "a/p.bmp", "b/p.bmp", "--", "--trim"], 2, "would both be written"),
    (["--out", "x", "a.gif", "--", "--trim"], 2, "unknown output format .gif"),
    (["--out", "x", "--format", "png", "a.jpg", "a.bmp", "--", "--trim"], 2,
     "would both be written"),
])
def test_the_command_lines_usage(arguments, status, words, tmp_path):
    done = _batch(*arguments, cwd=tmp_path)
    assert done.returncode == status, done.stderr
    assert words in (done.stdout if status == 0 else done.stderr)
    assert not (tmp_path / "x").exists()
