"""How the batch path scales with threads, seen from Python.

    /usr/bin/python3 python/bench/scaling.py --pixels 1000000 --periods 36

times each operation over a pixels x periods stack of NDVI-like values on
1, 2, 4, .. threads (up to the core count), best of --repeat runs, and
prints seconds, series per second, speed-up over one thread and efficiency
(speed-up / threads). Every thread count's result is checked, bit for bit,
against the one-thread result. The asymmetric Gaussian fit defaults to a
smaller stack (--fit-pixels), since it costs far more per series.
"""

import argparse
import os
import sys
import time

import numpy as np

import ardolin

OPS = {
    "bise": lambda s, t: ardolin.bise(s, 3, threads=t),
    "savgol": lambda s, t: ardolin.savgol(s, window_length=5, polyorder=2, threads=t),
    "asymgauss": lambda s, t: ardolin.asymgauss(s, 0.1, 0.0, threads=t),
    "gauss": lambda s, t: ardolin.gauss(s, 0.1, 0.0, threads=t),
}


def thread_counts(limit):
    counts, t = [], 1
    while t < limit:
        counts.append(t)
        t *= 2
    return counts + [limit]


def positive(text):
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be at least 1, got {value}")
    return value


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pixels", type=positive, default=1_000_000,
                        help="series in the stack of the cheap filters (default 1000000)")
    parser.add_argument("--fit-pixels", type=positive, default=None,
                        help="series in the stack of the fits (default: --pixels)")
    parser.add_argument("--periods", type=positive, default=36, help="values per series (default 36)")
    parser.add_argument("--ops", default="bise,asymgauss",
                        help=f"comma-separated, from {','.join(OPS)} (default bise,asymgauss)")
    parser.add_argument("--max-threads", type=positive, default=os.cpu_count() or 1)
    parser.add_argument("--repeat", type=positive, default=3)
    args = parser.parse_args(argv)
    ops = [o for o in args.ops.split(",") if o]
    unknown = [o for o in ops if o not in OPS]
    if unknown:
        parser.error(f"unknown operation(s): {', '.join(unknown)}")

    rng = np.random.default_rng(1)
    core, batch = ardolin.library_paths()
    print(f"libraries: {core}, {batch}; {os.cpu_count()} cores")
    print(f"{'operation':<10} {'stack':>14} {'threads':>7} {'seconds':>9} "
          f"{'series/s':>12} {'speed-up':>8} {'efficiency':>10}")
    for op in ops:
        pixels = args.pixels
        if op in ("asymgauss", "gauss") and args.fit_pixels is not None:
            pixels = args.fit_pixels
        stack = 0.1 + 0.8 * rng.random((pixels, args.periods))
        stack[rng.random(stack.shape) < 0.1] = ardolin.GAP
        reference = None
        single = None
        for threads in thread_counts(args.max_threads):
            best = float("inf")
            for _ in range(args.repeat):
                start = time.perf_counter()
                result = OPS[op](stack, threads)
                best = min(best, time.perf_counter() - start)
            if reference is None:
                reference, single = result, best
            elif result.tobytes() != reference.tobytes():
                print(f"{op}: {threads} threads changed the result", file=sys.stderr)
                return 1
            speedup = single / best
            print(f"{op:<10} {f'{pixels}x{args.periods}':>14} {threads:>7} {best:>9.3f} "
                  f"{pixels / best:>12.0f} {speedup:>8.2f} {speedup / threads:>10.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
