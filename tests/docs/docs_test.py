#!/usr/bin/env python3
"""Runs the code blocks of README.md and docs/*.md as a reader would.

Every fenced block names its language in its info string, and that decides
what happens to it:

    ```sh        run with bash -eu -o pipefail in a fresh scratch folder
    ```c         compiled against the installed library and run there
    ```cmake     the body of a project's CMakeLists.txt with a target myapp
                 (myapp.c), configured against the installed package, built, run
    ```python    run with the installed package's interpreter
    ```csharp    statements of a Main, or a whole program: compiled with mcs
                 against Pixwell.dll and run with mono (only with --dotnet,
                 which tier 75-dotnet passes; the native tier counts them)
    ```text      not a command: output, or a file's contents
    ```text output   the exact standard output of the runnable block before it

A block that cannot run here says so after its language, with the reason:
"```sh no-run: Windows only". Blocks without a language, with a language not
listed above, or indented four spaces instead of fenced fail the test, so no
sample goes unchecked without saying why. Local links and pictures must lead
to files that exist, and #anchors to headings of the page they name.

The scratch folder of each block holds small generated pictures under the
names the pages use (scan.png, scan.bmp, scan.tif, scan.jpg, photo.bmp,
photo.jpg, text.png, pages/*.bmp, scans/*.tif, in/*.bmp), myapp.c, a copy of
bindings/python and a link `build` to the build tree. The build is installed
once into a virtual environment whose bin/ comes first on PATH, so `pixwell`,
`python3` and `pip` are the installed ones; `$prefix` is that environment.

    docs_test.py --source DIR --build DIR --work DIR
    docs_test.py --source DIR --work DIR --dotnet Pixwell.dll --prefix PREFIX
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
from dataclasses import dataclass, field
from typing import List, Optional

RUNNABLE = ("sh", "c", "cmake", "python", "csharp")

# The host the build and link samples build: the image library alone, run
# without arguments (tests/cli/consumer is the host of both libraries).
MYAPP = r"""#include <stdio.h>
#include <string.h>

#include <PixwellAPI.h>

int main(void) {
    /* 2 x 2 pixels, blue-green-red, rows 8 bytes apart. */
    const uint8_t pixels[16] = {10, 20, 30, 40, 50, 60, 0, 0, 70, 80, 90, 100, 110, 120, 0, 0};
    uint8_t back[16] = {0};
    int32_t width = 0, height = 0;
    Pixwell* image = CreatePixwell();
    if (image == NULL) return 1;
    SetBitmap(image, 2, 2, 8, 3, pixels);
    GetBitmapInfo(image, &width, &height);
    GetBitmap(image, NULL, NULL, 8, 3, back);
    DestroyPixwell(image);
    if (width != 2 || height != 2 || memcmp(back, pixels, sizeof back) != 0) return 1;
    printf("myapp: ok\n");
    return 0;
}
"""
LANGUAGES = RUNNABLE + ("text",)
FENCE = re.compile(r"^(?P<indent>\s*)(?P<fence>```+)(?P<info>.*)$")
LINK = re.compile(r"!?\[[^\]]*\]\((?P<target>[^)\s]+)\)")


@dataclass
class Block:
    page: str
    line: int
    language: str
    markers: List[str]
    text: str
    skip_reason: Optional[str] = None
    expected_output: Optional[str] = None
    problems: List[str] = field(default_factory=list)

    @property
    def where(self):
        return "%s:%d" % (self.page, self.line)


def pages(source):
    found = [os.path.join(source, "README.md")]
    docs = os.path.join(source, "docs")
    found += sorted(os.path.join(docs, name) for name in os.listdir(docs) if name.endswith(".md"))
    return found


def parse_blocks(path, source):
    """The fenced blocks of one page, and the page's structural problems."""
    name = os.path.relpath(path, source)
    with open(path, encoding="utf-8") as page:
        lines = page.read().split("\n")
    blocks, problems = [], []
    index = 0
    previous_blank = True
    while index < len(lines):
        line = lines[index]
        match = FENCE.match(line)
        if match is None:
            # Four spaces after a blank line outside a list item is an
            # indented code block, which carries no language.
            if (previous_blank and line.startswith("    ") and line.strip()
                    and not _inside_list(lines, index)):
                problems.append("%s:%d: an indented code block; fence it and name its "
                                "language" % (name, index + 1))
            previous_blank = not line.strip()
            index += 1
            continue
        indent = len(match.group("indent"))
        fence = match.group("fence")
        words = match.group("info").split()
        start = index + 1
        index += 1
        body = []
        while index < len(lines) and lines[index].strip() != fence:
            body.append(lines[index][indent:] if lines[index][:indent].strip() == "" else
                        lines[index])
            index += 1
        if index == len(lines):
            problems.append("%s:%d: a fence that is never closed" % (name, start))
            break
        index += 1
        previous_blank = False
        block = Block(name, start, words[0] if words else "", words[1:], "\n".join(body) + "\n")
        if not block.language:
            block.problems.append("a block without a language")
        elif block.language not in LANGUAGES:
            block.problems.append("language %r is none of %s" % (block.language,
                                                                  ", ".join(LANGUAGES)))
        if block.markers and block.markers[0].startswith("no-run"):
            reason = " ".join(block.markers)[len("no-run"):].lstrip(":").strip()
            if not reason:
                block.problems.append("no-run without a reason")
            block.skip_reason = reason
        elif block.language == "text" and block.markers == ["output"]:
            if not blocks or blocks[-1].language not in RUNNABLE or blocks[-1].skip_reason:
                block.problems.append("an output block after no runnable block")
            else:
                blocks[-1].expected_output = block.text
        elif block.markers:
            block.problems.append("unknown markers %r" % " ".join(block.markers))
        blocks.append(block)
    return blocks, problems


def _inside_list(lines, index):
    """Whether line `index` continues a list item (or a table) above it."""
    for earlier in range(index - 1, -1, -1):
        text = lines[earlier]
        if not text.strip() or text.startswith(" "):
            continue
        return bool(re.match(r"^(\s*[-*+] |\s*\d+\. |\|)", text))
    return False


def anchor(heading):
    """The anchor a heading gets: lower case, punctuation dropped, spaces to dashes."""
    text = re.sub(r"[`*_]", "", heading.strip().lower())
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def page_anchors(path):
    anchors = set()
    inside = False
    with open(path, encoding="utf-8") as page:
        for line in page:
            if FENCE.match(line):
                inside = not inside
            elif not inside and line.startswith("#"):
                anchors.add(anchor(line.lstrip("#")))
    return anchors


def check_links(path, source):
    problems = []
    name = os.path.relpath(path, source)
    inside = False
    with open(path, encoding="utf-8") as page:
        for number, line in enumerate(page, 1):
            if FENCE.match(line):
                inside = not inside
            if inside:
                continue
            for match in LINK.finditer(line):
                target = match.group("target")
                if re.match(r"^[a-z]+:", target):
                    continue
                file_part, _, fragment = target.partition("#")
                linked = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) \
                    if file_part else path
                if not os.path.exists(linked):
                    problems.append("%s:%d: %s leads to no file" % (name, number, target))
                elif fragment and linked.endswith(".md") and fragment not in page_anchors(linked):
                    problems.append("%s:%d: %s names no heading of %s" %
                                    (name, number, target, os.path.relpath(linked, source)))
    return problems


# The pictures and files every block finds in its scratch folder.
def make_fixtures(folder, source):
    import numpy as np
    from PIL import Image

    os.makedirs(folder)
    rng = np.random.default_rng(27)
    width, height = 640, 880
    page = np.full((height, width), 235, np.uint8)
    for top in range(90, height - 90, 26):  # lines of "words" as ink blocks
        x = 70
        while x < width - 120:
            length = int(rng.integers(20, 90))
            page[top:top + 11, x:x + length] = 30
            x += length + int(rng.integers(10, 20))
    page = (page.astype(np.int16) + rng.normal(0, 6, page.shape)).clip(0, 255).astype(np.uint8)
    turned = Image.fromarray(page).rotate(2.0, resample=Image.BILINEAR, fillcolor=235)
    # A dark scanner border around the page.
    scan = Image.new("L", (width + 60, height + 60), 40)
    scan.paste(turned, (30, 30))
    scan.save(os.path.join(folder, "scan.png"))
    scan.convert("RGB").save(os.path.join(folder, "scan.bmp"))
    scan.save(os.path.join(folder, "scan.jpg"), quality=90)
    scan.save(os.path.join(folder, "scan.tif"), compression="tiff_lzw", dpi=(300, 300))
    turned.save(os.path.join(folder, "text.png"))
    yy, xx = np.mgrid[0:240, 0:320]
    photo = np.stack([xx * 255 // 319, yy * 255 // 239, (xx + yy) * 255 // 558], axis=2)
    Image.fromarray(photo.astype(np.uint8)).save(os.path.join(folder, "photo.bmp"))
    Image.fromarray(photo.astype(np.uint8)).save(os.path.join(folder, "photo.jpg"), quality=90)
    for subfolder, extension in (("pages", "bmp"), ("scans", "tif"), ("in", "bmp")):
        os.makedirs(os.path.join(folder, subfolder))
        for stem in ("a", "b"):
            scan.convert("RGB").save(os.path.join(folder, subfolder, stem + "." + extension))
    with open(os.path.join(folder, "myapp.c"), "w", encoding="utf-8") as out:
        out.write(MYAPP)
    python_copy = os.path.join(folder, "bindings", "python")
    os.makedirs(python_copy)
    shutil.copy(os.path.join(source, "bindings", "python", "pyproject.toml"), python_copy)
    shutil.copytree(os.path.join(source, "bindings", "python", "pixwell"),
                    os.path.join(python_copy, "pixwell"))


def install(build, work, source):
    """The build installed into a virtual environment with the Python package."""
    venv = os.path.join(work, "venv")
    subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", venv], check=True)
    subprocess.run(["cmake", "--install", build, "--prefix", venv], check=True,
                   stdout=subprocess.DEVNULL)
    package = os.path.join(work, "package")
    os.makedirs(package)
    shutil.copy(os.path.join(source, "bindings", "python", "pyproject.toml"), package)
    shutil.copytree(os.path.join(source, "bindings", "python", "pixwell"),
                    os.path.join(package, "pixwell"))
    subprocess.run([os.path.join(venv, "bin", "pip"), "install", "-q", "--no-index",
                    "--no-build-isolation", package], check=True)
    return venv


def library_dir(prefix):
    for root, _, files in os.walk(prefix):
        if "libPixwellAPI.so" in files:
            return root
    raise RuntimeError("no libPixwellAPI.so under " + prefix)


class Runner:
    def __init__(self, args):
        self.args = args
        self.work = os.path.abspath(args.work)
        self.source = os.path.abspath(args.source)
        self.fixtures = os.path.join(self.work, "fixtures")
        self.prefix = None
        self.count = 0

    def prepare(self):
        if os.path.exists(self.work):
            shutil.rmtree(self.work)
        os.makedirs(self.work)
        make_fixtures(self.fixtures, self.source)
        if self.args.dotnet:
            self.prefix = os.path.abspath(self.args.prefix)
        else:
            self.prefix = install(os.path.abspath(self.args.build), self.work, self.source)
        self.libdir = library_dir(self.prefix)

    def scratch(self, block):
        self.count += 1
        folder = os.path.join(self.work, "blocks", "%03d-%s-%d" %
                              (self.count, re.sub(r"\W", "_", block.page), block.line))
        shutil.copytree(self.fixtures, folder, symlinks=True)
        if self.args.build:
            os.symlink(os.path.abspath(self.args.build), os.path.join(folder, "build"))
        return folder

    def environment(self):
        env = dict(os.environ)
        for name in ("PIXWELL_LIBRARY", "PIXWELL_FILES_LIBRARY", "PYTHONPATH", "PKG_CONFIG_PATH"):
            env.pop(name, None)
        env["PATH"] = os.path.join(self.prefix, "bin") + os.pathsep + env.get("PATH", "")
        env["prefix"] = self.prefix
        env["LANG"] = "C.UTF-8"
        return env

    def run(self, block):
        """Runs one block; returns its standard output."""
        folder = self.scratch(block)
        env = self.environment()
        if block.language == "sh":
            return self.call(["bash", "-eu", "-o", "pipefail", "-c", block.text], folder, env)
        if block.language == "python":
            # From a file: the batch runner's worker processes import the main module.
            program = os.path.join(folder, "sample.py")
            with open(program, "w", encoding="utf-8") as out:
                out.write(block.text)
            return self.call([os.path.join(self.prefix, "bin", "python"), program], folder, env)
        if block.language == "c":
            program = os.path.join(folder, "sample.c")
            with open(program, "w", encoding="utf-8") as out:
                out.write(block.text)
            libraries = ["-lPixwellAPI"]
            if "PixwellFiles.h" in block.text:
                libraries.append("-lPixwellFiles")
            self.call(["cc", "-std=c11", "-Wall", "-Wextra", "-Werror", "-I",
                       os.path.join(self.prefix, "include"), program, "-o",
                       os.path.join(folder, "sample"), "-L", self.libdir] + libraries +
                      ["-Wl,-rpath," + self.libdir], folder, env)
            return self.call([os.path.join(folder, "sample")], folder, env)
        if block.language == "cmake":
            with open(os.path.join(folder, "CMakeLists.txt"), "w", encoding="utf-8") as out:
                out.write("cmake_minimum_required(VERSION 3.25)\nproject(sample C)\n"
                          "add_executable(myapp myapp.c)\n" + block.text)
            tree = os.path.join(folder, "tree")
            self.call(["cmake", "-S", folder, "-B", tree, "-DCMAKE_PREFIX_PATH=" + self.prefix],
                      folder, env)
            self.call(["cmake", "--build", tree], folder, env)
            return self.call([os.path.join(tree, "myapp")], folder, env)
        if block.language == "csharp":
            return self.run_csharp(block, folder, env)
        raise AssertionError(block.language)

    def run_csharp(self, block, folder, env):
        text = block.text
        if "static void Main" not in text:
            body = "\n".join("        " + line for line in text.splitlines())
            text = ("using System;\nusing System.IO;\n\nstatic class Sample {\n"
                    "    static void Main() {\n" + body + "\n    }\n}\n")
        program = os.path.join(folder, "Sample.cs")
        with open(program, "w", encoding="utf-8") as out:
            out.write(text)
        dll = os.path.abspath(self.args.dotnet)
        shutil.copy(dll, folder)
        self.call(["mcs", "-langversion:7.2", "-warnaserror", "-r:" + dll,
                   "-out:" + os.path.join(folder, "Sample.exe"), program], folder, env)
        env["LD_LIBRARY_PATH"] = self.libdir + os.pathsep + env.get("LD_LIBRARY_PATH", "")
        return self.call(["mono", os.path.join(folder, "Sample.exe")], folder, env)

    @staticmethod
    def call(command, folder, env):
        done = subprocess.run(command, cwd=folder, env=env, capture_output=True, text=True)
        if done.returncode != 0:
            raise BlockFailed("%s exited with %d\n--- stdout\n%s--- stderr\n%s" %
                              (command[0], done.returncode, done.stdout, done.stderr))
        return done.stdout


class BlockFailed(Exception):
    pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", help="the build tree to install and run against")
    parser.add_argument("--work", required=True, help="a scratch folder (emptied first)")
    parser.add_argument("--dotnet", help="Pixwell.dll: run the C# blocks only")
    parser.add_argument("--prefix", help="with --dotnet: the prefix the library is installed in")
    args = parser.parse_args()
    if bool(args.dotnet) == bool(args.build) or (args.dotnet and not args.prefix):
        parser.error("give --build, or --dotnet with --prefix")

    source = os.path.abspath(args.source)
    blocks, problems = [], []
    for path in pages(source):
        found, structure = parse_blocks(path, source)
        blocks += found
        problems += structure + check_links(path, source)
    problems += ["%s: %s" % (block.where, problem) for block in blocks
                 for problem in block.problems]

    mine = ("csharp",) if args.dotnet else ("sh", "c", "cmake", "python")
    runner = Runner(args)
    runner.prepare()
    ran = skipped = elsewhere = 0
    for block in blocks:
        if block.language not in RUNNABLE or block.problems:
            continue
        if block.skip_reason:
            skipped += 1
            print("not run  %s (%s): %s" % (block.where, block.language, block.skip_reason))
            continue
        if block.language not in mine:
            elsewhere += 1
            continue
        try:
            output = runner.run(block)
        except BlockFailed as failure:
            problems.append("%s: the %s block failed: %s" % (block.where, block.language,
                                                             failure))
            continue
        if block.expected_output is not None and output != block.expected_output:
            problems.append("%s: the output was\n%s\nnot the page's\n%s" %
                            (block.where, output, block.expected_output))
            continue
        ran += 1
        print("ran      %s (%s)" % (block.where, block.language))
    other = "the native tier" if args.dotnet else "tier 75-dotnet"
    print("%d blocks ran, %d marked no-run, %d left to %s" % (ran, skipped, elsewhere, other))
    for problem in problems:
        print("FAIL " + problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
