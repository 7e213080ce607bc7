"""What one call costs from Python: the package's own work around the C call.

    /usr/bin/python3 python/bench/per_call.py

times, in microseconds per call (the median and the best of --repeat
rounds of --calls calls each), ardolin.bise with its default arguments on a single 36-value
series holding NaN gaps (so the batch layer converts them), the same with
threads=1, and the bare ctypes call of ardolin_batch_bise with every
argument prepared beforehand (the floor any ctypes host pays). It also
times a (200, 36) stack with the default thread count and with threads=1:
a small array must not pay for waking threads it has no work for. Results
of every variant are checked to be the same bits.
"""

import argparse
import statistics
import sys
import time

import numpy as np

import ardolin
from ardolin._library import libraries


def per_call(fn, calls: int, repeat: int) -> tuple:
    """Median and best microseconds per call over the rounds."""
    rounds = []
    for _ in range(repeat):
        start = time.perf_counter()
        for _ in range(calls):
            fn()
        rounds.append((time.perf_counter() - start) / calls * 1e6)
    return statistics.median(rounds), min(rounds)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--calls", type=int, default=20000)
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args(argv)

    rng = np.random.default_rng(1)
    one = 0.1 + 0.8 * rng.random(36)
    one[rng.random(36) < 0.15] = np.nan
    stack = 0.1 + 0.8 * rng.random((200, 36))
    stack[rng.random(stack.shape) < 0.15] = np.nan

    batch = libraries().batch
    raw_fn = batch.ardolin_batch_bise
    raw_out = np.empty(36)
    raw_args = (1, 36, one.ctypes.data, 3, raw_out.ctypes.data, 1, 1)

    def raw():
        return raw_fn(*raw_args)

    raw()
    checks = {
        "bise, defaults": ardolin.bise(one, 3),
        "bise, threads=1": ardolin.bise(one, 3, threads=1),
        "bare ctypes call": raw_out,
    }
    ref = checks["bise, defaults"].tobytes()
    if any(v.tobytes() != ref for v in checks.values()):
        print("the variants disagree", file=sys.stderr)
        return 1
    if ardolin.bise(stack, 3).tobytes() != ardolin.bise(stack, 3, threads=1).tobytes():
        print("the thread count changed the (200, 36) result", file=sys.stderr)
        return 1

    cases = [
        ("bise(x, 3), x: 36 values with NaN gaps", lambda: ardolin.bise(one, 3), args.calls),
        ("bise(x, 3, threads=1)", lambda: ardolin.bise(one, 3, threads=1), args.calls),
        ("bare ctypes ardolin_batch_bise", raw, args.calls),
        ("bise(stack, 3), stack: 200 x 36", lambda: ardolin.bise(stack, 3), args.calls // 10),
        ("bise(stack, 3, threads=1)", lambda: ardolin.bise(stack, 3, threads=1), args.calls // 10),
    ]
    print(f"libraries: {', '.join(ardolin.library_paths())}; "
          f"default threads {batch.ardolin_batch_default_threads()}")
    print(f"{'call':<42} {'us median':>10} {'us best':>8}")
    for name, fn, calls in cases:
        median, best = per_call(fn, calls, args.repeat)
        print(f"{name:<42} {median:>10.2f} {best:>8.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
