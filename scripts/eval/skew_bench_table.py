#!/usr/bin/python3
"""The table of scripts/bench-skew: per method the median and 95th
percentile error (degrees) on pages with lines, the failures (no answer,
or an error above 0.5 degree; on a photo, any answer of ours with a
confidence), and the min and median of the per-page median milliseconds,
with our time as the DLL and the ratios side by side."""
import argparse
import json
import os
import statistics
import sys


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(share * (len(ordered) - 1))))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("native")
    parser.add_argument("--wine")
    args = parser.parse_args()
    with open(args.native) as stream:
        rows = json.load(stream)
    methods = []
    for row in rows:
        if row["method"] not in methods:
            methods.append(row["method"])
    print("| method | pages | median error | 95th percentile | failures | ms per page, "
          "median (min) |")
    print("|---|---|---|---|---|---|")
    medians = {}
    for method in methods:
        mine = [r for r in rows if r["method"] == method]
        lined = [r for r in mine if r["line_like"]]
        errors = [abs(r["angle"] - r["truth"]) for r in lined]
        failures = sum(1 for r in lined if not r["answered"] or abs(r["angle"] - r["truth"]) > 0.5)
        if method == "ours":
            failures += sum(1 for r in mine if not r["line_like"] and r["confidence"] > 0)
        times = [statistics.median(r["ms"]) for r in mine if r["width"] >= 2400]
        medians[method] = {r["page"]: statistics.median(r["ms"]) for r in mine}
        print(f"| {method} | {len(mine)} | {statistics.median(errors):.4f} | "
              f"{percentile(errors, 0.95):.4f} | {failures} | "
              f"{statistics.median(times):.2f} ({min(times):.2f}) |")
    if args.wine:
        with open(args.wine) as stream:
            dll = json.load(stream)
        ratios, times = [], []
        ours = {os.path.basename(page): ms for page, ms in medians["ours"].items()}
        for row in dll:
            name = os.path.basename(row["page"].replace("\\", "/"))
            if name in ours:
                times.append(statistics.median(row["ms"]))
                ratios.append(times[-1] / ours[name])
        print(f"\nours as the 32-bit DLL under wine: {statistics.median(times):.2f} ms per page "
              f"median ({min(times):.2f} min); DLL / native per page: median "
              f"{statistics.median(ratios):.2f}, max {max(ratios):.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
