#!/usr/bin/env python3
"""Prints the benchmark table from Google Benchmark's JSON output.

Usage: table.py RESULTS.json [--check]

One row per operation and length: time per call, series per second on one
core, speed-up over the straightforward evaluation measured in the same run
(fits, "@0.3" at width scale 0.3) or nanoseconds per element beside a plain
copy (filters), and the target where one is set. With repetitions the medians are used. Exits
non-zero when a benchmark reported an error, or, with --check, when a target
is missed.
"""
import json
import sys

# Fits: least speed-up over the straightforward evaluation at n = 36 and
# 365 ("@0.3": width scale 0.3, otherwise 0.1). Filters: most ns per element,
# bise at n = 36, SavGol and runAVG at every n >= 36.
SPEEDUP_TARGETS = {"asymgauss": 100.0, "asymgauss@0.3": 50.0, "gauss": 30.0,
                   "sigmoid": 7.0}
SPEEDUP_LENGTHS = {36, 365}
NS_PER_ELEMENT_TARGETS = {"bise": (5.0, lambda n: n == 36),
                          "SavGol": (3.0, lambda n: n >= 36),
                          "runAVG": (3.0, lambda n: n >= 36)}
ORDER = ["asymgauss", "asymgauss@0.3", "gauss", "gauss@0.3", "sigmoid", "bise",
         "runAVG", "SavGol", "copy", "quality", "dates"]

def load(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    rows = {}
    errors = []
    aggregated = any(b.get("run_type") == "aggregate" for b in data["benchmarks"])
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            errors.append(f"{b['name']}: {b.get('error_message', 'error')}")
            continue
        if aggregated and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"])
        op, kind, n = name.split("/")[:3]
        rows[(op, kind, int(n))] = b
    return rows, errors


def seconds(b):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
    return b["cpu_time"] * scale


def fmt_time(t):
    if t < 1e-6:
        return f"{t * 1e9:.1f} ns"
    if t < 1e-3:
        return f"{t * 1e6:.1f} us"
    return f"{t * 1e3:.2f} ms"


def main(argv):
    if len(argv) < 2 or len(argv) > 3 or (len(argv) == 3 and argv[2] != "--check"):
        print(__doc__, file=sys.stderr)
        return 2
    rows, errors = load(argv[1])
    check = len(argv) == 3
    header = ["operation", "n", "time per call", "series/s per core",
              "speed-up", "ns/element", "target", "met"]
    table = []
    missed = []
    keys = sorted((k for k in rows if k[1] in ("fast", "plain")),
                  key=lambda k: (ORDER.index(k[0]) if k[0] in ORDER else 99, k[2]))
    for op, kind, n in keys:
        t = seconds(rows[(op, kind, n)])
        speedup = ns = target = met = ""
        direct = rows.get((op, "direct", n))
        if direct is not None:
            ratio = seconds(direct) / t
            speedup = f"{ratio:.1f}x"
            if op in SPEEDUP_TARGETS and n in SPEEDUP_LENGTHS:
                target = f">= {SPEEDUP_TARGETS[op]:.0f}x"
                ok = ratio >= SPEEDUP_TARGETS[op]
                met = "yes" if ok else "NO"
                if not ok:
                    missed.append(f"{op} n={n}: {ratio:.1f}x")
        else:
            ns_value = t * 1e9 / n
            ns = f"{ns_value:.2f}"
            limit, applies = NS_PER_ELEMENT_TARGETS.get(op, (None, None))
            if limit is not None and applies(n):
                target = f"<= {limit:.0f} ns"
                ok = ns_value <= limit
                met = "yes" if ok else "NO"
                if not ok:
                    missed.append(f"{op} n={n}: {ns_value:.2f} ns/element")
        table.append([op, str(n), fmt_time(t), f"{1.0 / t:,.0f}", speedup, ns,
                      target, met])
    widths = [max(len(r[i]) for r in [header] + table) for i in range(len(header))]
    print("| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in table:
        print("| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |")
    for e in errors:
        print(f"error: {e}", file=sys.stderr)
    if missed:
        print("targets missed: " + "; ".join(missed), file=sys.stderr)
    if errors or (check and missed):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
