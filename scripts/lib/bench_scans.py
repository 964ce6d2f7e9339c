"""Scanned pages through the steps after a turn (bench/scan_chain.cpp).

Every run is a process of its own on one pinned core; the rounds interleave
the configurations and, with --baseline-lib, this build's library with
another build's (the same program, another libPixwellAPI.so through
LD_LIBRARY_PATH), alternating which goes first. A process's figure for a
step is the fastest of its warm calls; the table gives the minimum and the
median of those over the rounds, and the chain's peak resident memory.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys

SIZES = {"A4 300 dpi": (2480, 3508), "A4 600 dpi": (4960, 7016)}
STEPS = ["Resample", "RemoveBlackMargin", "Sharpen9", "Sharpen5", "GetBitmap"]


def run(program, library, cpu, config, calls):
    kind, (width, height), channels, method = config
    env = dict(os.environ)
    if library:
        env["LD_LIBRARY_PATH"] = library
    command = ["taskset", "-c", str(cpu), program, kind, str(width), str(height),
               str(channels), str(method), str(calls)]
    out = subprocess.run(command, env=env, check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def spread(values):
    return min(values), statistics.median(values)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--cpu", required=True)
    parser.add_argument("--baseline-lib", help="a folder holding another build's libPixwellAPI.so")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--calls", type=int, default=3)
    parser.add_argument("--kinds", default="clean,noisy-edge,dark-bed")
    parser.add_argument("--sizes", default="A4 600 dpi")
    parser.add_argument("--channels", default="1,3")
    parser.add_argument("--method", type=int, default=1, help="1 bilinear, 3 cubic")
    args = parser.parse_args()

    configs = [(kind, SIZES[size], int(channels), args.method)
               for size in args.sizes.split(",")
               for channels in args.channels.split(",")
               for kind in args.kinds.split(",")]
    sides = [("this build", None)]
    if args.baseline_lib:
        sides.append(("baseline", args.baseline_lib))
    results = {(config, side): [] for config in configs for side, _ in sides}
    for round_index in range(args.rounds):
        for config in configs:
            order = sides if round_index % 2 == 0 else list(reversed(sides))
            for side, library in order:
                results[(config, side)].append(
                    run(args.program, library, args.cpu, config, args.calls))
        print(f"round {round_index + 1} of {args.rounds} done", file=sys.stderr)

    names = [side for side, _ in sides]
    header = "| page | step | " + " | ".join(f"{n} min / median" for n in names)
    if len(sides) == 2:
        header += " | baseline / this build (medians)"
    print(header + " |")
    print("|" + "---|" * (2 + len(names) + (1 if len(sides) == 2 else 0)))
    for config in configs:
        kind, (width, height), channels, method = config
        page = f"{kind} {width}x{height}x{channels}"
        rows = [(f"{step} (ms)", lambda r, s=step: min(r["warm"][s])) for step in STEPS]
        rows.append(("chain peak (MiB)", lambda r: r["chainPeakKib"] / 1024.0))
        for label, figure in rows:
            cells, medians = [], []
            for side in names:
                low, middle = spread([figure(r) for r in results[(config, side)]])
                cells.append(f"{low:.1f} / {middle:.1f}")
                medians.append(middle)
            line = f"| {page} | {label} | " + " | ".join(cells)
            if len(sides) == 2:
                line += f" | {medians[1] / medians[0]:.2f}"
            print(line + " |")


if __name__ == "__main__":
    main()
