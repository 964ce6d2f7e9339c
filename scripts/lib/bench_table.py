"""Formats the benchmark runs of one `scripts/bench` run as one table.

Inputs (JSON): the native Google Benchmark file, optionally the native file
of the run with large pages off (`--nothp FILE`) and the files of the Windows
timing host run against the 32-bit DLL under wine (`--wine FILE`) and the
64-bit one (`--wine64 FILE`). Every benchmark
is repeated in interleaved rounds; each cell shows the minimum and the median
of the rounds' milliseconds per call. A ratio is a time ratio measured in the
same run: peer / ours (above 1: ours is faster), DLL / native (above 1: the
DLL is slower)."""
import argparse
import json
import statistics


def rounds_of_google_benchmark(path):
    """Milliseconds per call of every repetition, by benchmark name."""
    with open(path) as handle:
        runs = json.load(handle)["benchmarks"]
    times = {}
    order = []
    for run in runs:
        if run.get("run_type") == "aggregate":
            continue
        name = run.get("run_name", run["name"])
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[run.get("time_unit", "ns")]
        if name not in times:
            times[name] = []
            order.append(name)
        times[name].append(run["real_time"] * scale)
    return times, order


def rounds_of_host(path):
    with open(path) as handle:
        runs = json.load(handle)["benchmarks"]
    return {run["name"] + " | ours": run["times_ms"] for run in runs}


def summary(rounds):
    if not rounds:
        return None
    return min(rounds), statistics.median(rounds)


def number(value):
    return f"{value:.3f}" if value < 10 else f"{value:.1f}"


def cell(pair):
    if pair is None:
        return "-"
    return f"{number(pair[0])} / {number(pair[1])}"


def ratio(numerator, denominator):
    if numerator is None or denominator is None:
        return "-"
    return f"{numerator[0] / denominator[0]:.2f} / {numerator[1] / denominator[1]:.2f}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("native")
    parser.add_argument("--nothp")
    parser.add_argument("--wine")
    parser.add_argument("--wine64")
    args = parser.parse_args()

    native, order = rounds_of_google_benchmark(args.native)
    nothp = rounds_of_google_benchmark(args.nothp)[0] if args.nothp else {}
    wine = rounds_of_host(args.wine) if args.wine else {}
    wine64 = rounds_of_host(args.wine64) if args.wine64 else {}

    operations = []
    sides = {}
    for name in order:
        operation, _, side = name.partition(" | ")
        if operation not in sides:
            sides[operation] = []
            operations.append(operation)
        if side != "ours":
            sides[operation].append(side)

    header = ("operation", "ours native", "ours, no large pages", "ours DLL/wine",
              "ours DLL64/wine", "peer", "peer", "peer/native", "peer/DLL", "DLL/native",
              "DLL64/native")
    rows = [header]
    for operation in sorted(operations):
        key = operation + " | ours"
        ours = summary(native.get(key, []))
        small = summary(nothp.get(key, []))
        dll = summary(wine.get(key, []))
        dll64 = summary(wine64.get(key, []))
        peers = sides[operation] or [None]
        for peer_name in peers:
            peer = summary(native.get(operation + " | " + peer_name, [])) if peer_name else None
            rows.append((operation, cell(ours), cell(small), cell(dll), cell(dll64),
                         peer_name or "(none)", cell(peer), ratio(peer, ours), ratio(peer, dll),
                         ratio(dll, ours), ratio(dll64, ours)))

    print("ms per call, minimum / median of interleaved rounds; ratios of times in the same "
          "run, minimum / median")
    widths = [max(len(row[i]) for row in rows) for i in range(len(header))]
    for index, row in enumerate(rows):
        cells = [row[0].ljust(widths[0])]
        cells += [row[i].rjust(widths[i]) if i != 5 else row[i].ljust(widths[i])
                  for i in range(1, len(row))]
        print(" | ".join(cells))
        if index == 0:
            print("-+-".join("-" * width for width in widths))


if __name__ == "__main__":
    main()
