"""Formats a Google Benchmark JSON file as one table: for every operation its
own speed, each peer's speed (megapixels per second) and the ratio ours/peer."""
import json
import sys


def main(path):
    with open(path) as handle:
        runs = json.load(handle)["benchmarks"]
    speeds = {}
    order = []
    for run in runs:
        if run.get("run_type") == "aggregate" and run.get("aggregate_name") != "median":
            continue
        name = run.get("run_name", run["name"])
        operation, _, side = name.partition(" | ")
        side = side.split("/")[0]
        if operation not in speeds:
            speeds[operation] = {}
            order.append(operation)
        speeds[operation][side] = run.get("items_per_second", 0.0) / 1e6
    rows = [("operation", "peer", "ours MP/s", "peer MP/s", "ratio")]
    for operation in order:
        sides = speeds[operation]
        ours = sides.get("ours")
        for side, peer in sides.items():
            if side == "ours":
                continue
            ratio = f"{ours / peer:.2f}" if ours and peer else "-"
            rows.append((operation, side, f"{ours:.1f}" if ours else "-", f"{peer:.1f}", ratio))
    widths = [max(len(row[i]) for row in rows) for i in range(5)]
    for index, row in enumerate(rows):
        cells = [row[0].ljust(widths[0]), row[1].ljust(widths[1])]
        cells += [row[i].rjust(widths[i]) for i in range(2, 5)]
        print("  ".join(cells))
        if index == 0:
            print("  ".join("-" * width for width in widths))


if __name__ == "__main__":
    main(sys.argv[1])
