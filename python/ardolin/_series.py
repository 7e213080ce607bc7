"""Filters and fits over numpy arrays and xarray DataArrays.

Each function takes an array of any shape whose time axis is ``axis`` (the
last by default; ``dim=`` names it on a DataArray), runs the library's
operation on every series along that axis in one call of the batch layer,
and returns a new float64 array of the same shape (a DataArray for a
DataArray, lazily for a dask-backed one). The input is never modified. The
C call releases the GIL and runs on ``threads`` threads (None: one per
core); results are bit-for-bit those of calling the library once per
series, whatever the thread count.

Gaps. By default (``gaps="nan"``) NaN, and a masked element of a
``numpy.ma`` array, is a missing observation, and NaN comes back wherever
the library wrote its gap marker; the batch layer converts while it copies
the series, without a pass of its own. With ``gaps="marker"`` values reach
the library as they are (its own rules for NaN and negative values, the
running average's console lines) and the gap marker -1.0 comes back.

Every parameter is checked by the batch layer, as for every other host; a
value it refuses raises `ardolin.ArgumentError` (a ``ValueError``) with its
text and the argument's name.
"""

from __future__ import annotations

import numpy as np

from . import _arrays as conv
from ._errors import raise_for
from ._labelled import along_time
from ._library import libraries
from ._table import table


def _call(function: str, name: str, series, params: tuple, axis, gaps,
          threads, values: dict, names: dict | None = None):
    """Runs ardolin_batch_<name>(pixels, n, in, *params, out, gaps, threads)
    over the stack and returns the output, or raises the batch layer's
    verdict."""
    g = conv.gaps_arg(gaps)
    t = conv.threads_arg(threads)
    a, ax, masked = conv.stack(series, axis, g, function)
    out = np.empty(a.shape)
    fn = getattr(libraries().batch, name)
    status = fn(conv.pixels(a), a.shape[-1], conv.address(a), *params,
                conv.address(out), g, t)
    if status:
        t = table()
        rows = [r for r in (t.row("filter", function), t.row("fit", function)) if r]
        raise_for(function, status, names, values, rows)
    return conv.finish(out, ax, masked, g)


@along_time
def bise(series, window, *, axis=None, gaps="nan", threads=None):
    """Upper envelope of each series (Best Index Slope Extraction).

    Every fall is questioned: when a value within ``window`` positions
    rises above the dropped value by more than a fifth of the fall, the
    drop is a gap. The series wraps around its ends.

    >>> bise([4, 5, 2, 6, 5], 3)
    array([nan,  5., nan,  6.,  5.])
    >>> bise([4, 5, 2, 6, 5], 3, gaps="marker")
    array([-1.,  5., -1.,  6.,  5.])

    ``window`` 1 returns the series unchanged; the window is a whole
    number >= 1.
    """
    w = conv.int_arg(window, "window")
    return _call("bise", "ardolin_batch_bise", series, (w,), axis, gaps, threads,
                 {"window": window})


@along_time
def runavg(series, window, *, axis=None, gaps="nan", threads=None):
    """Centred running average over the valid (>= 0) observations.

    The window is raised to the next odd number W = 2H + 1; each valid
    element becomes the mean of itself and of H valid neighbours on either
    side, skipping invalid ones and wrapping around the ends. Invalid
    elements, and valid ones whose window cannot be filled, become gaps.

    >>> runavg([1, 2, 3, 4], 3)
    array([2.33333333, 2.        , 3.        , 2.66666667])

    With ``gaps="marker"`` the library prints one line on the process's
    standard output for each element that it cannot average ("Unvalid
    position.." for NaN, "Not enough values.." for a window that cannot be
    filled); with the default NaN never reaches it as such.
    """
    w = conv.int_arg(window, "window")
    return _call("runavg", "ardolin_batch_runavg", series, (w,), axis, gaps, threads,
                 {"window": window})


def _fit(function: str, series, a_name: str, a, b_name: str, b, min_valid,
         axis, gaps, threads):
    av = conv.real_arg(a, a_name)
    bv = conv.real_arg(b, b_name)
    mv = conv.int_arg(min_valid, "min_valid")
    return _call(function, f"ardolin_batch_{function}", series, (av, bv, mv), axis,
                 gaps, threads, {a_name: a, b_name: b, "min_valid": min_valid})


@along_time
def gauss(series, width_scale, offset, *, min_valid=1, axis=None,
          gaps="nan", threads=None):
    """Best Gaussian curve for each series, by grid search.

    Scores 8 candidate centres (the eight largest observations) x 20 widths
    ((width_scale / 10) * k + 0.001, k = 1 .. 20) x 10 divisors against the
    observations > 0 and returns the best curve (a shorter series is
    fitted over the centres it has). A series with fewer than ``min_valid``
    observations > 0 is a gap throughout:

    >>> gauss([np.nan] * 8, 0.1, 0.0)
    array([nan, nan, nan, nan, nan, nan, nan, nan])

    ``width_scale`` is finite and > 0, ``offset`` finite.
    """
    return _fit("gauss", series, "width_scale", width_scale, "offset", offset,
                min_valid, axis, gaps, threads)


@along_time
def asymgauss(series, width_scale, offset, *, min_valid=1, axis=None,
              gaps="nan", threads=None):
    """Best asymmetric Gaussian curve for each series, by grid search.

    Scores 10 left widths x 5 candidate centres (the five largest
    observations) x 10 divisors x 10 right widths, widths
    (width_scale / 5) * k + 0.001 for k = 1 .. 10, against the observations
    > 0 and returns the best curve. A series with fewer than ``min_valid``
    observations > 0 is a gap throughout. ``width_scale`` is finite and
    > 0, ``offset`` finite.
    """
    return _fit("asymgauss", series, "width_scale", width_scale, "offset", offset,
                min_valid, axis, gaps, threads)


@along_time
def sigmoid(series, baseline, amplitude, *, min_valid=1, axis=None,
            gaps="nan", threads=None):
    """Best logistic curve baseline + amplitude / (lag * exp(-amplitude *
    rate * i) + 1) for each series, over 100 rates x 8 lags, preferring
    curves that reach 99 % of baseline + amplitude. A series with fewer
    than ``min_valid`` observations > 0 is a gap throughout. ``baseline``
    is finite and not 0, ``amplitude`` finite.
    """
    return _fit("sigmoid", series, "baseline", baseline, "amplitude", amplitude,
                min_valid, axis, gaps, threads)
