"""Filters and fits over numpy arrays.

Each function takes an array of any shape whose time axis is ``axis`` (the
last by default), runs the library's operation on every series along that
axis through the batch layer, and returns a new float64 array of the same
shape. The input is never modified. The C call releases the GIL and runs on
``threads`` threads (``None``: one per core); results are bit-for-bit those
of calling the library once per series, whatever the thread count.

Gap markers: where the library cannot produce a value it writes -1.0. As
input, values <= 0 count as missing observations for the fits and for the
Savitzky-Golay filter, negative values for the running average.
"""

from __future__ import annotations

import math
import numbers
import operator

import numpy as np

from ._library import libraries

_INT_MIN = -(2**31)
_INT_MAX = 2**31 - 1
# The core works on the series repeated three times in a row and indexes that
# with ints; longer series cannot be described to it.
_MAX_PERIODS = _INT_MAX // 3

_AxisError = getattr(getattr(np, "exceptions", np), "AxisError")


def _scalar(value):
    """A 0-d array (as xarray.apply_ufunc passes scalar arguments) as its
    element; anything else as it is."""
    if isinstance(value, np.ndarray) and value.ndim == 0:
        return value[()]
    return value


def _int_param(value, name: str, minimum: int | None = None) -> int:
    value = _scalar(value)
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be an integer, got a bool")
    try:
        v = operator.index(value)
    except TypeError:
        raise TypeError(
            f"{name} must be an integer, got {type(value).__name__}") from None
    if not _INT_MIN <= v <= _INT_MAX:
        raise ValueError(f"{name} = {v} does not fit a 32-bit int")
    if minimum is not None and v < minimum:
        raise ValueError(f"{name} must be at least {minimum}, got {v}")
    return v


def _real_param(value, name: str) -> float:
    value = _scalar(value)
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(
            f"{name} must be a real number, got {type(value).__name__}")
    v = float(value)
    if not math.isfinite(v):
        raise ValueError(f"{name} must be finite, got {v}")
    return v


def _threads(threads) -> int:
    if threads is None:
        return 0
    return _int_param(threads, "threads", minimum=1)


def _numeric_array(values, name: str, kinds: str, kind_text: str) -> np.ndarray:
    a = np.asarray(values)
    if a.dtype.kind not in kinds:
        raise TypeError(f"{name} must hold {kind_text}, got dtype {a.dtype}")
    return a


def _stack(series, axis, minimum: int, what: str):
    """The series as a C-contiguous float64 array with time last."""
    a = _numeric_array(series, "series", "iuf", "real numbers")
    if a.ndim == 0:
        raise ValueError(f"{what} needs an array with a time axis, got a scalar")
    if isinstance(axis, (bool, np.bool_)):
        raise TypeError("axis must be an integer, got a bool")
    try:
        axis = operator.index(axis)
    except TypeError:
        raise TypeError(f"axis must be an integer, got {type(axis).__name__}") from None
    if not -a.ndim <= axis < a.ndim:
        raise _AxisError(axis, a.ndim)
    axis %= a.ndim
    n = a.shape[axis]
    if n < minimum:
        raise ValueError(
            f"{what} needs at least {minimum} values along axis {axis}, "
            f"got {n} (shape {a.shape})")
    if n > _MAX_PERIODS:
        raise ValueError(f"{what}: {n} values along axis {axis} are too many")
    moved = np.ascontiguousarray(np.moveaxis(a, axis, -1), dtype=np.float64)
    return moved, axis


# Gaps as the core writes them (-1.0), values handed to the core as given.
_MARKER = 0


def _run(name: str, series, axis, minimum: int, threads, call):
    """Runs call(pixels, n, in, out, threads) over the stack."""
    nthreads = _threads(threads)
    a, axis = _stack(series, axis, minimum, name)
    out = np.empty_like(a)
    n = a.shape[-1]
    if a.size:
        status = call(a.size // n, n, a.ctypes.data, out.ctypes.data, nthreads)
        if status != 0:
            text = libraries().batch.ardolin_batch_status_text(status).decode()
            raise RuntimeError(f"ardolin: {name}: {text}")
    return np.moveaxis(out, -1, axis)


def bise(series, window, *, axis=-1, threads=None):
    """Upper envelope of each series (Best Index Slope Extraction).

    Every fall is questioned: when a value within ``window`` positions
    rises above the dropped value by more than a fifth of the fall, the
    drop is a gap marker (-1.0). The series wraps around its ends.

    >>> bise([4, 5, 2, 6, 5], 3)
    array([-1.,  5., -1.,  6.,  5.])

    ``window`` <= 1 returns the series unchanged.
    """
    w = _int_param(window, "window", minimum=0)
    fn = libraries().batch.ardolin_batch_bise
    return _run("bise", series, axis, 1, threads,
                lambda p, n, i, o, t: fn(p, n, i, w, o, _MARKER, t))


def runavg(series, window, *, axis=-1, threads=None):
    """Centred running average over the valid (>= 0) observations.

    The window is raised to the next odd number W = 2H + 1; each valid
    element becomes the mean of itself and of H valid neighbours on either
    side, skipping invalid ones and wrapping around the ends. Invalid
    elements, and valid ones whose window cannot be filled, become -1.0.

    >>> runavg([1, 2, 3, 4], 3)
    array([2.33333333, 2.        , 3.        , 2.66666667])

    The library prints one line on the process's standard output for each
    element that it cannot average ("Unvalid position.." for NaN,
    "Not enough values.." for a window that cannot be filled).
    """
    w = _int_param(window, "window", minimum=0)
    fn = libraries().batch.ardolin_batch_runavg
    return _run("runavg", series, axis, 1, threads,
                lambda p, n, i, o, t: fn(p, n, i, w, o, _MARKER, t))


def savgol_coeffs(window_length, polyorder):
    """Least-squares Savitzky-Golay smoothing coefficients in the library's
    window-slot order.

    The least-squares polynomial of degree ``polyorder`` through
    ``window_length`` equally spaced values, evaluated at the middle one, is
    a weighted sum with weights c[-h] .. c[h] (h = window_length // 2, weight
    c[k] for the value k places after the middle). The library's window does
    not run left to right: slot 0 holds the nearest value before the centre
    and slot h - 1 the farthest, slot h the centre, slots h + 1 .. 2h the
    values after it, nearest first. The result is therefore
    ``[c[-1], c[-2], .., c[-h], c[0], c[1], .., c[h]]``.

    >>> savgol_coeffs(5, 2).round(6)
    array([ 0.342857, -0.085714,  0.485714,  0.342857, -0.085714])
    """
    w = _int_param(window_length, "window_length", minimum=1)
    p = _int_param(polyorder, "polyorder", minimum=0)
    if w % 2 == 0:
        raise ValueError(f"window_length must be odd, got {w}")
    if p >= w:
        raise ValueError(
            f"polyorder must be less than window_length, got {p} >= {w}")
    h = w // 2
    offsets = np.arange(-h, h + 1, dtype=np.float64)
    # Row j holds offsets**j; the minimum-norm c with sum(c * offsets**j)
    # equal to 1 for j = 0 and 0 above is the fit's value at offset 0.
    powers = offsets[np.newaxis, :] ** np.arange(p + 1, dtype=np.float64)[:, np.newaxis]
    unit = np.zeros(p + 1)
    unit[0] = 1.0
    by_offset, *_ = np.linalg.lstsq(powers, unit, rcond=None)
    return np.concatenate([by_offset[:h][::-1], by_offset[h:]])


def savgol(series, coefficients=None, *, window_length=None, polyorder=None,
           axis=-1, threads=None):
    """Savitzky-Golay smoothing of each series.

    Give either ``coefficients``, an odd number of weights in the library's
    window-slot order (see `savgol_coeffs`), or ``window_length`` and
    ``polyorder`` to have least-squares coefficients computed.

    For every position the window is centred on the nearest valid value
    (> 0; NaN counts as valid) other than the position itself, the later one
    on a tie, and filled with valid values only, wrapping around the ends.
    When any window cannot be filled the whole series becomes -1.0. Each
    series needs at least K // 2 + 1 values for K coefficients.

    >>> savgol([1, 2, 3, 4, 5], [1, 10, 100])
    array([321., 432., 543., 154., 215.])
    """
    if coefficients is None:
        if window_length is None or polyorder is None:
            raise TypeError(
                "savgol needs coefficients, or window_length and polyorder")
        c = savgol_coeffs(window_length, polyorder)
    else:
        if window_length is not None or polyorder is not None:
            raise TypeError(
                "savgol takes coefficients or window_length and polyorder, not both")
        c = _numeric_array(coefficients, "coefficients", "iuf", "real numbers")
        if c.ndim != 1:
            raise ValueError(f"coefficients must be one-dimensional, got shape {c.shape}")
        if c.size % 2 == 0:
            raise ValueError(
                f"savgol needs an odd number of coefficients, got {c.size}")
        if c.size > _INT_MAX:
            raise ValueError(f"{c.size} coefficients are too many")
        c = np.ascontiguousarray(c, dtype=np.float64)
        if not np.all(np.isfinite(c)):
            raise ValueError("coefficients must be finite")
    k = c.size
    fn = libraries().batch.ardolin_batch_savgol
    # A window of K slots needs K // 2 values beside its centre on each side.
    return _run("savgol", series, axis, k // 2 + 1, threads,
                lambda p, n, i, o, t: fn(p, n, i, c.ctypes.data, k, o, _MARKER, t))


def gauss(series, width_scale, offset, *, axis=-1, threads=None):
    """Best Gaussian curve for each series, by grid search.

    Scores 8 candidate centres (the eight largest observations) x 20 widths
    ((width_scale / 10) * k + 0.001, k = 1 .. 20) x 10 divisors against the
    observations > 0 and returns the best curve. Needs 8 values per series.
    """
    ws = _real_param(width_scale, "width_scale")
    off = _real_param(offset, "offset")
    fn = libraries().batch.ardolin_batch_gauss
    return _run("gauss", series, axis, 8, threads,
                lambda p, n, i, o, t: fn(p, n, i, ws, off, 0, o, _MARKER, t))


def asymgauss(series, width_scale, offset, *, axis=-1, threads=None):
    """Best asymmetric Gaussian curve for each series, by grid search.

    Scores 10 left widths x 5 candidate centres (the five largest
    observations) x 10 divisors x 10 right widths, widths
    (width_scale / 5) * k + 0.001 for k = 1 .. 10, against the observations
    > 0 and returns the best curve. Needs 5 values per series.
    """
    ws = _real_param(width_scale, "width_scale")
    off = _real_param(offset, "offset")
    fn = libraries().batch.ardolin_batch_asymgauss
    return _run("asymgauss", series, axis, 5, threads,
                lambda p, n, i, o, t: fn(p, n, i, ws, off, 0, o, _MARKER, t))


def sigmoid(series, baseline, amplitude, *, axis=-1, threads=None):
    """Best logistic curve baseline + amplitude / (lag * exp(-amplitude *
    rate * i) + 1) for each series, over 100 rates x 8 lags, preferring
    curves that reach 99 % of baseline + amplitude.
    """
    b = _real_param(baseline, "baseline")
    a = _real_param(amplitude, "amplitude")
    fn = libraries().batch.ardolin_batch_sigmoid
    return _run("sigmoid", series, axis, 1, threads,
                lambda p, n, i, o, t: fn(p, n, i, b, a, 0, o, _MARKER, t))
