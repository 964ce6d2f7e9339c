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
    parser.add_argument("--nothp")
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
    ours = {os.path.basename(page): ms for page, ms in medians["ours"].items()}

    def compare(label, path):
        with open(path) as stream:
            others = json.load(stream)
        ratios, times = [], []
        for row in others:
            name = os.path.basename(row["page"].replace("\\", "/"))
            if name in ours:
                times.append(statistics.median(row["ms"]))
                ratios.append(times[-1] / ours[name])
        print(f"\nours {label}: {statistics.median(times):.2f} ms per page median "
              f"({min(times):.2f} min); per page over native: median "
              f"{statistics.median(ratios):.2f}, max {max(ratios):.2f}")
        return {os.path.basename(r["page"].replace("\\", "/")): statistics.median(r["ms"])
                for r in others}

    nothp = compare("natively without large pages", args.nothp) if args.nothp else None
    if args.wine:
        dll = compare("as the 32-bit DLL under wine", args.wine)
        if nothp:
            ratios = [dll[name] / nothp[name] for name in dll if name in nothp]
            print(f"DLL over native without large pages, per page: median "
                  f"{statistics.median(ratios):.2f}, max {max(ratios):.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
