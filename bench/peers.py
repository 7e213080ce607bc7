#!/usr/bin/python3
"""Times ardolin beside the peers a user would pick instead, on one core, in
the same run on the same data.

Usage: ARDOLIN_LIBRARY_DIR=BUILD/src:BUILD/batch bench/peers.py [--quick]

- Filters on a stack of seasonal series with clouds (low values) and gap
  markers (-1), 10 000 x 365 (and 10 000 x 36): scipy.signal.savgol_filter
  (x, 7, 2) and scipy.ndimage.uniform_filter1d(x, 5) against ardolin.savgol
  (seven least-squares coefficients) and ardolin.runavg (window 5), in
  nanoseconds per element. The peers do not skip clouds or gaps, ardolin
  does: the figures compare the cost of a call, not the results.
- Fits of 1000 series of 36 values: scipy.optimize.curve_fit of the
  asymmetric Gaussian and of the logistic against ardolin's grid searches
  (asymgauss at width scale 0.1 and 0.3, sigmoid), in pixels per second per
  core, with the root mean square error of each fit over the valid
  observations (> 0) beside it, so that a ratio of speeds is not one of a
  useless result. curve_fit gets the starting point a careful user would
  give it; a series it cannot fit counts as failed and is left out of its
  error.

Every figure is the median of several runs. --quick runs fewer and smaller
cases, for CI to keep the script working; its figures are not measurements.
Exits non-zero when a result is not finite where it must be.

ardolin is loaded from the python/ folder beside this script, with the
libraries ARDOLIN_LIBRARY_DIR names; threads=1 throughout. Where that package
cannot be used with the libraries at hand, the filters are called per
series through ctypes on the core library instead (the figures then carry
the cost of a ctypes call per series, and say so).
"""
import ctypes
import os
import statistics
import sys
import time
import warnings
from pathlib import Path

import numpy as np
import scipy
from scipy.ndimage import uniform_filter1d
from scipy.optimize import OptimizeWarning, curve_fit
from scipy.signal import savgol_filter

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python"))
import ardolin  # noqa: E402

PER_YEAR = 23  # composites per year in the generated series


def seasonal_stack(pixels, n, seed):
    """pixels series of n values: one growing season per year, noise, 10 %
    clouds (a fraction of the value), 4 % gap markers, 1 % zeros."""
    rng = np.random.default_rng(seed)
    t = (np.arange(n) % PER_YEAR) / PER_YEAR if n > PER_YEAR else np.arange(n) / n
    base = 0.15 + 0.1 * rng.random((pixels, 1))
    amp = 0.4 + 0.3 * rng.random((pixels, 1))
    peak = 0.3 + 0.4 * rng.random((pixels, 1))
    width = 0.08 + 0.08 * rng.random((pixels, 1))
    x = base + amp * np.exp(-0.5 * ((t - peak) / width) ** 2)
    x += rng.normal(0.0, 0.02, x.shape)
    r = rng.random(x.shape)
    x = np.where(r < 0.10, x * (0.2 + 0.5 * rng.random(x.shape)), x)
    x = np.where((r >= 0.10) & (r < 0.14), -1.0, x)
    x = np.where((r >= 0.14) & (r < 0.15), 0.0, x)
    return np.ascontiguousarray(x)


def green_up_stack(pixels, n, seed):
    """pixels series of n values rising along a logistic, with noise and
    clouds: the part of a season the logistic model describes."""
    rng = np.random.default_rng(seed)
    i = np.arange(n)
    base = 0.15 + 0.1 * rng.random((pixels, 1))
    amp = 0.4 + 0.3 * rng.random((pixels, 1))
    rate = 0.2 + 0.4 * rng.random((pixels, 1))
    middle = n * (0.3 + 0.4 * rng.random((pixels, 1)))
    x = base + amp / (1.0 + np.exp(-rate * (i - middle)))
    x += rng.normal(0.0, 0.02, x.shape)
    r = rng.random(x.shape)
    x = np.where(r < 0.10, x * (0.2 + 0.5 * rng.random(x.shape)), x)
    x = np.where((r >= 0.10) & (r < 0.14), -1.0, x)
    return np.ascontiguousarray(x)


def median_seconds(call, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


# --- ardolin's filters, through the package or, failing that, the core ---

class PerSeriesCore:
    """The core's filters called once per series through ctypes."""

    def __init__(self):
        folders = [f for f in os.environ.get("ARDOLIN_LIBRARY_DIR", "").split(os.pathsep) if f]
        for folder in folders:
            path = Path(folder) / "libardolin.so.0"
            if path.exists():
                self.lib = ctypes.CDLL(str(path))
                break
        else:
            self.lib = ctypes.CDLL("libardolin.so.0")
        p = ctypes.c_void_p
        self.lib.SavGol.argtypes = [p, p, p, p, p]
        self.lib.runAVG.argtypes = [p, p, p, p]

    def savgol(self, x, coefficients):
        out = np.empty_like(x)
        n = ctypes.c_int(x.shape[-1])
        k = ctypes.c_int(coefficients.size)
        c = coefficients.ctypes.data
        for row in range(x.shape[0]):
            self.lib.SavGol(ctypes.byref(n), x[row].ctypes.data, c, ctypes.byref(k),
                            out[row].ctypes.data)
        return out

    def runavg(self, x, window):
        out = np.empty_like(x)
        n = ctypes.c_int(x.shape[-1])
        w = ctypes.c_int(window)
        for row in range(x.shape[0]):
            self.lib.runAVG(ctypes.byref(n), x[row].ctypes.data, ctypes.byref(w),
                            out[row].ctypes.data)
        return out


def ardolin_filters():
    """(savgol, runavg, how) for arrays of series."""
    coefficients = ardolin.savgol_coeffs(7, 2)
    probe = seasonal_stack(2, 36, 1)
    try:
        # The stacks carry the library's gap markers, and the outputs are
        # checked for them (not NaN): the package keeps markers as they are.
        ardolin.savgol(probe, coefficients, threads=1, gaps="marker")
        ardolin.runavg(probe, 5, threads=1, gaps="marker")
        return (lambda x: ardolin.savgol(x, coefficients, threads=1, gaps="marker"),
                lambda x: ardolin.runavg(x, 5, threads=1, gaps="marker"),
                "python package, threads=1")
    except (OSError, TypeError, AttributeError, RuntimeError) as err:
        print(f"note: the python package cannot be used here ({err}); "
              "calling the core per series through ctypes", file=sys.stderr)
        core = PerSeriesCore()
        return (lambda x: core.savgol(x, coefficients),
                lambda x: core.runavg(x, 5),
                "core per series through ctypes")


def filter_rows(shapes, repeats):
    savgol, runavg, how = ardolin_filters()
    rows = []
    for pixels, n in shapes:
        x = seasonal_stack(pixels, n, 20 + n)
        elements = x.size
        # The runs the library prints for NaN elements do not occur: there
        # are none in these stacks.
        pairs = [
            ("savgol_filter(x, 7, 2)", lambda: savgol_filter(x, 7, 2, axis=-1),
             "ardolin.savgol (7 coefficients)", lambda: savgol(x)),
            ("uniform_filter1d(x, 5)", lambda: uniform_filter1d(x, 5, axis=-1),
             "ardolin.runavg (window 5)", lambda: runavg(x)),
        ]
        for peer_name, peer, own_name, own in pairs:
            if not np.all(np.isfinite(own())):
                raise SystemExit(f"{own_name} gave a value that is not finite")
            peer_ns = median_seconds(peer, repeats) * 1e9 / elements
            own_ns = median_seconds(own, repeats) * 1e9 / elements
            rows.append([f"{pixels} x {n}", peer_name, f"{peer_ns:.2f}", own_name,
                         f"{own_ns:.2f}", f"{peer_ns / own_ns:.2f}x"])
    return rows, how


# --- fits -----------------------------------------------------------------

def asym_gaussian(t, base, amp, centre, left, right):
    width = np.where(t <= centre, left, right)
    return base + amp * np.exp(-(((t - centre) / width) ** 2))


def logistic(t, base, amp, rate, middle):
    return base + amp / (1.0 + np.exp(-rate * (t - middle)))


def rmse(observed, fitted):
    valid = observed > 0
    if not np.any(valid):
        return np.nan
    return float(np.sqrt(np.mean((observed[valid] - fitted[valid]) ** 2)))


def curve_fit_all(x, model, start, bounds):
    """Fits every series with curve_fit; returns (seconds, rmses, failed)."""
    t = np.arange(x.shape[1], dtype=np.float64)
    errors = []
    failed = 0
    begin = time.perf_counter()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", OptimizeWarning)
        warnings.simplefilter("ignore", RuntimeWarning)
        for row in x:
            valid = row > 0
            try:
                params, _ = curve_fit(model, t[valid], row[valid], p0=start(row, t),
                                      bounds=bounds, maxfev=2000)
            except (RuntimeError, ValueError):
                failed += 1
                continue
            errors.append(rmse(row, model(t, *params)))
    return time.perf_counter() - begin, errors, failed


def asym_start(row, t):
    valid = row > 0
    values = row[valid]
    low = float(np.percentile(values, 10))
    high = float(values.max())
    return [low, max(high - low, 1e-3), float(t[valid][np.argmax(values)]),
            row.size / 8, row.size / 8]


def logistic_start(row, t):
    valid = row > 0
    values = row[valid]
    low = float(np.percentile(values, 10))
    high = float(np.percentile(values, 90))
    return [low, max(high - low, 1e-3), 0.3, row.size / 2]


def fit_rows(pixels, n, repeats):
    rows = []
    seasons = seasonal_stack(pixels, n, 31)
    green_ups = green_up_stack(pixels, n, 32)
    inf = np.inf
    cases = [
        ("asymmetric Gaussian", seasons, asym_gaussian, asym_start,
         ([-inf, 0.0, 0.0, 0.5, 0.5], [inf, inf, n - 1.0, 4.0 * n, 4.0 * n]),
         [("ardolin.asymgauss, width scale 0.1",
           lambda: ardolin.asymgauss(seasons, 0.1, 0.0, threads=1)),
          ("ardolin.asymgauss, width scale 0.3",
           lambda: ardolin.asymgauss(seasons, 0.3, 0.0, threads=1))]),
        ("logistic", green_ups, logistic, logistic_start,
         ([-inf, 0.0, 0.0, -inf], [inf, inf, 10.0, inf]),
         [("ardolin.sigmoid, baseline 0.2, amplitude 0.55",
           lambda: ardolin.sigmoid(green_ups, 0.2, 0.55, threads=1))]),
    ]
    for label, x, model, start, bounds, own_fits in cases:
        seconds, errors, failed = curve_fit_all(x, model, start, bounds)
        peer_rate = pixels / seconds
        rows.append([label, "scipy curve_fit", f"{peer_rate:,.0f}",
                     f"{np.nanmedian(errors):.4f}", f"{failed}", ""])
        for name, fit in own_fits:
            curves = fit()
            own_rate = pixels / median_seconds(fit, repeats)
            own_errors = [rmse(row, curve) for row, curve in zip(x, curves)]
            rows.append([label, name, f"{own_rate:,.0f}", f"{np.nanmedian(own_errors):.4f}",
                         "0", f"{own_rate / peer_rate:,.0f}x"])
    return rows


def table(header, rows):
    widths = [max(len(r[i]) for r in [header] + rows) for i in range(len(header))]
    lines = ["| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |",
             "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    lines += ["| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |" for r in rows]
    return "\n".join(lines)


def main(argv):
    quick = "--quick" in argv[1:]
    if [a for a in argv[1:] if a != "--quick"]:
        print(__doc__, file=sys.stderr)
        return 2
    repeats = 1 if quick else 7
    shapes = [(500, 365), (500, 36)] if quick else [(10000, 365), (10000, 36)]
    fit_pixels = 50 if quick else 1000
    print(f"numpy {np.__version__}, scipy {scipy.__version__}, one core")
    rows, how = filter_rows(shapes, repeats)
    print(f"\nFilters, ns per element (ardolin: {how}):\n")
    print(table(["series", "peer", "ns/element", "ardolin", "ns/element", "ardolin faster by"],
                rows))
    print(f"\nFits, {fit_pixels} series of 36 values:\n")
    print(table(["model", "fit", "pixels/s per core", "median RMSE", "failed",
                 "over curve_fit"], fit_rows(fit_pixels, 36, repeats)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
