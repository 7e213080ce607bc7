"""Season fits per second: ardolin.season_metrics against scipy's curve_fit
of the same asymmetric Gaussian on the same 36-period windows (one core).

    ARDOLIN_LIBRARY_DIR=build/src:build/batch:build/season \
        python3 season/bench/peers.py [series]
"""
import sys
import time
import warnings

import numpy as np
from scipy.optimize import curve_fit

import ardolin


def stack(count, rng):
    t = 5.0 + 10.0 * np.arange(36)
    c = 150 + 80 * rng.random(count)
    left = 20 + 30 * rng.random(count)
    right = 20 + 40 * rng.random(count)
    a = 0.3 + 0.5 * rng.random(count)
    x = (t - c[:, None]) / np.where(t <= c[:, None], left[:, None], right[:, None])
    v = 0.1 + a[:, None] * np.exp(-0.5 * x * x) + 0.03 * rng.standard_normal((count, 36))
    v[rng.random(v.shape) < 0.2] = np.nan
    return t, v


def asym_gauss(t, base, amp, c, left, right):
    return base + amp * np.exp(-0.5 * ((t - c) / np.where(t <= c, left, right)) ** 2)


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    t, v = stack(count, np.random.default_rng(1))
    dates = np.datetime64("2003-01-01") + t.astype("timedelta64[D]")
    ardolin.season_metrics(v[:2], dates, threads=1)  # loads the libraries and xarray
    start = time.perf_counter()
    ds = ardolin.season_metrics(v, dates, threads=1, refits=0)
    ours = count / (time.perf_counter() - start)
    fitted = int((ds.status.values == 0).sum())

    start = time.perf_counter()
    ok = 0
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for row in v:
            keep = np.isfinite(row)
            tt, yy = t[keep], row[keep]
            p0 = [yy.min(), yy.max() - yy.min(), tt[np.argmax(yy)], 30.0, 30.0]
            try:
                curve_fit(asym_gauss, tt, yy, p0=p0, maxfev=2000)
                ok += 1
            except RuntimeError:
                pass
    theirs = count / (time.perf_counter() - start)
    print(f"ardolin.season_metrics (no refits): {ours:9.0f} fits/s ({fitted}/{count} fitted)")
    print(f"scipy curve_fit                   : {theirs:9.0f} fits/s ({ok}/{count} converged)")
    print(f"ratio                             : {ours / theirs:9.1f}x")


if __name__ == "__main__":
    main()
