"""Runs the page pipeline benchmark of `scripts/bench pipeline` and prints its
tables.

Every run is a process of its own (bench/pipeline_main.cpp), pinned to one
core: ours natively, ours as the 32-bit and the 64-bit DLL under wine, and
the same pipeline written with OpenCV. Rounds are interleaved: each round
runs every page size, channel count, pipeline and side once, the sides'
order turned by one each round. A pipeline process takes `pages` pages
through one image object; the first page of a process is reported apart,
the later ones are the steady state of a host going from page to page. A
warm process times each operation alone on its step's input.

Peak memory is the process's own high-water mark (Linux VmHWM: getrusage
natively, the peak working set, which wine takes from the same figure, for
the DLLs); "extra" is that peak less the memory held once the input page
was built, so wine's own libraries and the page cancel out. The figure
seen from outside (wait4) is kept beside it where the process is our
child. Ratios are of times measured in the same run: OpenCV / ours (above
1: ours is faster) and DLL / native (above 1: the DLL is slower)."""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

SIZES = {
    "A4 300 dpi": (2480, 3508, 300),
    "A4 600 dpi": (4960, 7016, 600),
    "A3 600 dpi": (7016, 9921, 600),
}
VARIANTS = ["cubic5", "bilinear9"]
VARIANT_NAMES = {"cubic5": "cubic + Sharpen5", "bilinear9": "bilinear + Sharpen9"}
SIDES = ["native", "DLL32", "DLL64", "OpenCV"]


def run(cpu, command, env):
    """One process: its JSON, with the peak seen from outside added."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        # Output goes to files, not pipes: wine's server outlives the program
        # and would hold a pipe open.
        process = subprocess.Popen(["taskset", "-c", str(cpu)] + command, stdout=out,
                                   stderr=err, stdin=subprocess.DEVNULL, env=env)
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        text = out.read().decode(errors="replace")
        if process.returncode != 0:
            err.seek(0)
            return {"error": f"exit {process.returncode}: "
                             + err.read().decode(errors="replace")[-300:].strip(),
                    "partial": text[-300:]}
        try:
            result = json.loads(text)
        except json.JSONDecodeError:
            return {"error": "unreadable output: " + text[-300:]}
        result["outside_peak_kib"] = usage.ru_maxrss
        return result


def summary(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return min(values), statistics.median(values)


def number(value):
    return f"{value:.2f}" if value < 10 else f"{value:.1f}"


def cell(pair):
    return "-" if pair is None else f"{number(pair[0])} / {number(pair[1])}"


def ratio(numerator, denominator):
    """'-' also where a side does no work for the step (a Mat header)."""
    if numerator is None or denominator is None or min(numerator + denominator) < 0.01:
        return "-"
    return f"{numerator[0] / denominator[0]:.2f} / {numerator[1] / denominator[1]:.2f}"


def mib(kib):
    return f"{kib / 1024:.0f}"


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(lines)


class Results:
    def __init__(self):
        self.pipeline = {}  # (page, channels, variant, side) -> [process JSON]
        self.warm = {}      # (page, channels, side) -> [process JSON]

    def ok(self, runs):
        return [r for r in runs if "error" not in r and not any(p["failed"] for p in r["pages"])]

    def pages(self, key, first):
        """Page JSON of every process: the first page, or the later ones."""
        out = []
        for result in self.ok(self.pipeline.get(key, [])):
            pages = result["pages"]
            out += pages[:1] if first or len(pages) == 1 else pages[1:]
        return out

    def page_time(self, key, first=False):
        return summary([p["page"] for p in self.pages(key, first)])

    def step_time(self, key, step):
        return summary([p["steps"][step] for p in self.pages(key, False)])

    def size(self, key):
        for result in self.ok(self.pipeline.get(key, [])):
            size = result["pages"][0].get("size")
            return f"{size[0]} x {size[1]}" if size else "?"
        return "-"

    def step_names(self, key):
        for result in self.ok(self.pipeline.get(key, [])):
            return result["steps"]
        return None

    def warm_time(self, key, name):
        return summary([w["ms"] for r in self.warm.get(key, []) if "error" not in r
                        for w in r["warm"] if w["name"] == name])

    def errors(self):
        lines = []
        for store in (self.pipeline, self.warm):
            for key, runs in store.items():
                for result in runs:
                    if "error" in result:
                        lines.append(f"{key}: {result['error']}")
                    else:
                        for page in result.get("pages", []):
                            if page["failed"]:
                                lines.append(f"{key}: {page['failed']} failed")
        return sorted(set(lines))


def configurations(sizes, channel_counts):
    return [(size, channels) for size in sizes for channels in channel_counts]


def measure(args, sides):
    results = Results()
    for round_index in range(args.rounds):
        for size, channels in configurations(args.sizes, args.channels):
            width, height, dpi = SIZES[size]
            shape = [str(width), str(height), str(channels), str(dpi)]
            order = sides[round_index % len(sides):] + sides[:round_index % len(sides)]
            for variant in VARIANTS:
                for side, (command, env) in order:
                    key = (size, channels, variant, side)
                    result = run(args.cpu, command + ["pipeline"] + shape + [variant,
                                                                             str(args.pages)], env)
                    results.pipeline.setdefault(key, []).append(result)
            for side, (command, env) in order:
                key = (size, channels, side)
                result = run(args.cpu, command + ["warm"] + shape + ["cubic5", str(args.calls)],
                             env)
                results.warm.setdefault(key, []).append(result)
        print(f"round {round_index + 1} of {args.rounds} done", file=sys.stderr)
    return results


def label(size, channels, variant=None):
    text = f"{size}, {channels} ch"
    return text + (f", {VARIANT_NAMES[variant]}" if variant else "")


def report(args, results, sides):
    names = [side for side, _ in sides]
    configs = configurations(args.sizes, args.channels)
    out = []

    def page_tables(first):
        rows = []
        for size, channels in configs:
            for variant in VARIANTS:
                t = {s: results.page_time((size, channels, variant, s), first) for s in names}
                row = [label(size, channels, variant)] + [cell(t[s]) for s in names]
                if "native" in t:
                    row += [ratio(t.get("OpenCV"), t["native"]) if "OpenCV" in t else "-"]
                    row += [ratio(t[s], t["native"]) for s in names
                            if s not in ("native", "OpenCV")]
                row.append(results.size((size, channels, variant, names[0])) + " / " +
                           results.size((size, channels, variant, "OpenCV")))
                rows.append(row)
        header = ["page, pipeline"] + [f"{s} ms" for s in names] + ["OpenCV / native"] + \
                 [f"{s} / native" for s in names if s not in ("native", "OpenCV")] + \
                 ["trimmed size, ours / OpenCV"]
        return table(header, rows)

    out.append("Pipeline per page, steady state (pages 2.. of each process), "
               "min / median ms:\n")
    out.append(page_tables(False))
    out.append("\nFirst page of a process (fresh object and heap), min / median ms:\n")
    out.append(page_tables(True))

    out.append("\nEach step's median ms and share of the page (steady pages):\n")
    rows = []
    for size, channels in configs:
        for variant in VARIANTS:
            ours = results.step_names((size, channels, variant, "native")) or \
                   results.step_names((size, channels, variant, names[0]))
            theirs = results.step_names((size, channels, variant, "OpenCV"))
            totals = {}
            for s in names:
                medians = [results.step_time((size, channels, variant, s), n) for n in range(6)]
                totals[s] = (medians, sum(m[1] for m in medians if m))
            for step in range(6):
                row = [label(size, channels, variant),
                       (ours[step] if ours else "?") +
                       (f" / {theirs[step]}" if theirs else "")]
                for s in names:
                    medians, total = totals[s]
                    m = medians[step]
                    row.append("-" if m is None or total <= 0 else
                               f"{number(m[1])} ({100 * m[1] / total:.0f}%)")
                rows.append(row)
    out.append(table(["page, pipeline", "step (ours / OpenCV)"] + names, rows))

    out.append("\nPeak resident memory of each pipeline process, MiB: peak (page held "
               "before the first call; extra = peak - held). Worst of the rounds:\n")
    rows = []
    for size, channels in configs:
        for variant in VARIANTS:
            row = [label(size, channels, variant)]
            extras = {}
            for s in names:
                runs = [r for r in results.pipeline.get((size, channels, variant, s), [])
                        if "error" not in r]
                if not runs:
                    row.append("-")
                    continue
                peak = max(r["peak_kib"] for r in runs)
                held = statistics.median(r["held_kib"] for r in runs)
                extras[s] = (peak, peak - held)
                row.append(f"{mib(peak)} ({mib(held)}; extra {mib(peak - held)})")
            cv = extras.get("OpenCV")
            for s in names:
                if s != "OpenCV":
                    row.append("-" if cv is None or s not in extras or cv[1] <= 0 else
                               f"{extras[s][0] / cv[0]:.2f} / {extras[s][1] / cv[1]:.2f}")
            rows.append(row)
    out.append(table(["page, pipeline"] + names +
                     [f"{s} / OpenCV peak / extra" for s in names if s != "OpenCV"], rows))
    outside = []
    for key, runs in results.pipeline.items():
        for r in runs:
            if "error" not in r and r["outside_peak_kib"] > 1.05 * r["peak_kib"] + 1024:
                outside.append(f"{key}: outside {mib(r['outside_peak_kib'])} MiB, "
                               f"inside {mib(r['peak_kib'])} MiB")
    if outside:
        out.append("\nPeaks seen from outside above the process's own figure:\n" +
                   "\n".join(sorted(set(outside))))

    out.append("\nEach operation warm (alone, repeated on its input) and in pipeline order "
               "(steady pages), min / median ms:\n")
    rows, ratio_rows = [], []
    operations = [(0, None), (1, "cubic5"), (1, "bilinear9"), (2, None), (3, "cubic5"),
                  (3, "bilinear9"), (4, None), (5, None)]
    for size, channels in configs:
        for step, only in operations:
            chosen = [only] if only else VARIANTS
            name = None
            times = {}
            for s in names:
                ours_names = results.step_names((size, channels, chosen[0], "native")) or \
                             results.step_names((size, channels, chosen[0], names[0]))
                if ours_names:
                    name = ours_names[step]
                in_pipeline = summary([p["steps"][step] for v in chosen for p in
                                       results.pages((size, channels, v, s), False)])
                warm = results.warm_time((size, channels, s), name) if name else None
                times[s] = (warm, in_pipeline)
            if name is None:
                continue
            row = [label(size, channels), name]
            for s in names:
                row += [cell(times[s][0]), cell(times[s][1])]
            rows.append(row)
            ratio_row = [label(size, channels), name]
            native = times.get("native")
            for s in names:
                if s != "native" and native is not None:
                    ratio_row += [ratio(times[s][0], native[0]), ratio(times[s][1], native[1])]
            if native is not None:
                ratio_row.append(ratio(native[1], native[0]))
            ratio_rows.append(ratio_row)
    header = ["page", "operation"]
    for s in names:
        header += [f"{s} warm", f"{s} in pipeline"]
    out.append(table(header, rows))
    out.append("\nRatios, min / median: OpenCV / native and DLL / native, warm and in "
               "pipeline; native in pipeline / warm:\n")
    header = ["page", "operation"]
    for s in names:
        if s != "native":
            header += [f"{s} / native warm", f"{s} / native in pipeline"]
    header.append("native pipeline / warm")
    out.append(table(header, ratio_rows))
    errors = results.errors()
    if errors:
        out.append("\nFailures:\n" + "\n".join(errors))
    return "\n".join(out)


def a3_check(args, sides):
    """One A3 600-dpi color page through the cubic pipeline in each process."""
    width, height, dpi = SIZES["A3 600 dpi"]
    rows = []
    for side, (command, env) in sides:
        result = run(args.cpu, command + ["pipeline", str(width), str(height), "3", str(dpi),
                                          "cubic5", "1"], env)
        if "error" in result:
            rows.append([side, "process failed: " + result["error"][:120], "-", "-"])
            continue
        page = result["pages"][0]
        outcome = "fits" if not page["failed"] else f"{page['failed']} ran out of memory"
        rows.append([side, outcome, mib(result["peak_kib"]), mib(result["held_kib"])])
    return ("A3 600 dpi color page (7016 x 9921) through the cubic + Sharpen5 pipeline, "
            "one page per process:\n\n" +
            table(["process", "result", "peak MiB", "held before MiB"], rows))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cpu", required=True)
    parser.add_argument("--native", required=True, help="pixwell_pipeline")
    parser.add_argument("--native32", help="a 32-bit Linux pixwell_pipeline (A3 check)")
    parser.add_argument("--dll32", help="the 32-bit pixwell_dll_pipeline.exe")
    parser.add_argument("--dll32-laa", help="the same, large-address aware (A3 check)")
    parser.add_argument("--dll64", help="the 64-bit pixwell_dll_pipeline.exe")
    parser.add_argument("--prefix32")
    parser.add_argument("--prefix64")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--pages", type=int, default=3)
    parser.add_argument("--calls", type=int, default=2)
    parser.add_argument("--sizes", default="A4 300 dpi,A4 600 dpi")
    parser.add_argument("--channels", default="3,1")
    parser.add_argument("--a3", action="store_true", help="only the A3 check")
    parser.add_argument("--json", help="also write every process's output there")
    parser.add_argument("--scan", default="clean", choices=["clean", "noisy-edge", "dark-bed"],
                        help="the page: clean (black bed), paper to a noisy edge, a dark bed")
    parser.add_argument("--no-large-pages-too", action="store_true",
                        help="also ours natively without transparent large pages")
    args = parser.parse_args()
    args.sizes = [s.strip() for s in args.sizes.split(",")]
    args.channels = [int(c) for c in args.channels.split(",")]

    def wine_env(prefix, arch):
        env = dict(os.environ, WINEPREFIX=prefix, WINEARCH=arch, WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        return env

    # The 64-bit loader is started directly: through `wine` the program runs
    # in a process that is not our child, and its peak could not be read.
    sides = [("native", ([args.native, "ours"], None))]
    if args.no_large_pages_too:
        sides.append(("native, no large pages",
                      ([args.native, "--no_large_pages", "ours"], None)))
    if args.a3 and args.native32:
        sides.append(("native 32-bit (-m32)", ([args.native32, "ours"], None)))
    if args.dll32:
        sides.append(("DLL32", (["wine", args.dll32, "ours"], wine_env(args.prefix32, "win32"))))
    if args.a3 and args.dll32_laa:
        sides.append(("DLL32 large-address aware",
                      (["wine", args.dll32_laa, "ours"], wine_env(args.prefix32, "win32"))))
    if args.dll64:
        sides.append(("DLL64", (["/usr/lib/wine/wine64", args.dll64, "ours"],
                                wine_env(args.prefix64, "win64"))))
    sides.append(("OpenCV", ([args.native, "opencv"], None)))
    if args.scan != "clean":
        sides = [(name, (command[:-1] + ["--scan=" + args.scan] + command[-1:], env))
                 for name, (command, env) in sides]
    print(f"page: {args.scan} scan")

    if args.a3:
        print(a3_check(args, sides))
        return
    results = measure(args, sides)
    if args.json:
        def listed(store):
            return [{"key": list(key), "runs": runs} for key, runs in store.items()]
        with open(args.json, "w") as handle:
            json.dump({"pipeline": listed(results.pipeline), "warm": listed(results.warm)}, handle)
    print(report(args, results, sides))


if __name__ == "__main__":
    main()
