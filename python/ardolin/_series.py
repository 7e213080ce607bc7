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

The keywords are the table's: each function takes its row's parameters by
their Python names (a parameter left out, None, holds the row's default),
and a parameter the table adds to the row beyond them as a keyword of its
own, judged against its limits. A keyword no row takes, one of another row,
or a required one missing is refused in the batch layer's words
(TypeError: ``bise needs window``, ``polyorder does not apply to filter
'bise'``).
"""

from __future__ import annotations

import numpy as np

from . import _arrays as conv
from . import _table
from ._errors import raise_for
from ._labelled import along_time
from ._library import libraries
from ._table import check_row, check_value, table

# Each function's row of the table and the parameters it has arguments of
# its own for.
_OWN = {
    "bise": ("filter", ("window",)),
    "runavg": ("filter", ("window",)),
    "savgol": ("filter", ("coefficients", "window_length", "polyorder", "at")),
    "gauss": ("fit", ("width_scale", "offset", "min_valid")),
    "asymgauss": ("fit", ("width_scale", "offset", "min_valid")),
    "sigmoid": ("fit", ("baseline", "amplitude", "min_valid")),
}


class _Keywords:
    """A function's keywords as its row of the table has them: the defaults
    of its own arguments, and whether the row requires a parameter the
    function has no argument for (then every call is judged)."""

    def __init__(self, function: str) -> None:
        kind, own = _OWN[function]
        self.kind = kind
        self.row = table().row(kind, function)
        self.defaults = {p.python: p.default_value() for p in self.row.parameters
                         if p.python in own and p.has_default}
        self.strict = any(p.required and p.python and p.python not in own
                          for p in self.row.parameters)


_keywords_of = _table.derived({})  # function: _Keywords
# The functions whose calls need no verdict when every argument of their own
# is given and no other keyword is: their rows require nothing more. A
# function joins once a call of it has been judged.
_lenient = _table.derived(set())


def _keywords(function: str) -> _Keywords:
    k = _keywords_of.get(function)
    if k is None:
        k = _keywords_of[function] = _Keywords(function)
    return k


def _judge(function: str, own: dict, params: dict) -> None:
    """The table's verdict on a call's keywords: own, the function's
    arguments (None: not given), and params, the others. A keyword the row
    does not take, a required one missing or alternatives mixed is a
    TypeError in the batch layer's words; a parameter of the row beyond the
    function's own is judged against its limits (the C call has no place
    for it)."""
    k = _keywords(function)
    given = [name for name, v in own.items() if v is not None] + list(params)
    status, message = check_row(k.kind, function, given)
    if status:
        raise TypeError(f"ardolin.{function}: {message}")
    for name, value in params.items():
        status = check_value(k.row, k.row.parameter(name), conv.real_arg(value, name))
        if status:
            raise_for(function, status, {status: name}, {name: value}, [k.row])
    if not k.strict:
        _lenient.add(function)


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
def bise(series, window=None, *, axis=None, gaps="nan", threads=None, **params):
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
    if window is None or params or "bise" not in _lenient:
        _judge("bise", {"window": window}, params)
    w = conv.int_arg(window, "window")
    return _call("bise", "ardolin_batch_bise", series, (w,), axis, gaps, threads,
                 {"window": window})


@along_time
def runavg(series, window=None, *, axis=None, gaps="nan", threads=None, **params):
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
    if window is None or params or "runavg" not in _lenient:
        _judge("runavg", {"window": window}, params)
    w = conv.int_arg(window, "window")
    return _call("runavg", "ardolin_batch_runavg", series, (w,), axis, gaps, threads,
                 {"window": window})


def _fit(function: str, series, own: dict, axis, gaps, threads, params):
    """ardolin_batch_<function>(..., a, b, min_valid, ...) with own, the
    function's arguments in that order; None takes the row's default."""
    k = _keywords(function)
    if params or function not in _lenient or any(
            v is None and n not in k.defaults for n, v in own.items()):
        _judge(function, own, params)
    values = {n: k.defaults[n] if v is None else v for n, v in own.items()}
    (a_name, a), (b_name, b), (_, min_valid) = values.items()
    av = conv.real_arg(a, a_name)
    bv = conv.real_arg(b, b_name)
    mv = conv.int_arg(min_valid, "min_valid")
    return _call(function, f"ardolin_batch_{function}", series, (av, bv, mv), axis,
                 gaps, threads, values)


@along_time
def gauss(series, width_scale=None, offset=None, *, min_valid=None, axis=None,
          gaps="nan", threads=None, **params):
    """Best Gaussian curve for each series, by grid search.

    Scores 8 candidate centres (the eight largest observations) x 20 widths
    ((width_scale / 10) * k + 0.001, k = 1 .. 20) x 10 divisors against the
    observations > 0 and returns the best curve (a shorter series is
    fitted over the centres it has). A series with fewer than ``min_valid``
    observations > 0 is a gap throughout:

    >>> gauss([np.nan] * 8, 0.1, 0.0)
    array([nan, nan, nan, nan, nan, nan, nan, nan])

    ``width_scale`` is finite and > 0, ``offset`` finite; left out, they
    and ``min_valid`` are the table's defaults (the ardolin command's, and
    `ardolin.pipeline.Pipeline`'s).
    """
    return _fit("gauss", series,
                {"width_scale": width_scale, "offset": offset, "min_valid": min_valid},
                axis, gaps, threads, params)


@along_time
def asymgauss(series, width_scale=None, offset=None, *, min_valid=None, axis=None,
              gaps="nan", threads=None, **params):
    """Best asymmetric Gaussian curve for each series, by grid search.

    Scores 10 left widths x 5 candidate centres (the five largest
    observations) x 10 divisors x 10 right widths, widths
    (width_scale / 5) * k + 0.001 for k = 1 .. 10, against the observations
    > 0 and returns the best curve. A series with fewer than ``min_valid``
    observations > 0 is a gap throughout. ``width_scale`` is finite and
    > 0, ``offset`` finite; left out, they and ``min_valid`` are the table's
    defaults.
    """
    return _fit("asymgauss", series,
                {"width_scale": width_scale, "offset": offset, "min_valid": min_valid},
                axis, gaps, threads, params)


@along_time
def sigmoid(series, baseline=None, amplitude=None, *, min_valid=None, axis=None,
            gaps="nan", threads=None, **params):
    """Best logistic curve baseline + amplitude / (lag * exp(-amplitude *
    rate * i) + 1) for each series, over 100 rates x 8 lags, preferring
    curves that reach 99 % of baseline + amplitude. A series with fewer
    than ``min_valid`` observations > 0 is a gap throughout. ``baseline``
    is finite and not 0, ``amplitude`` finite; both are required (``sigmoid
    needs baseline and amplitude``).
    """
    return _fit("sigmoid", series,
                {"baseline": baseline, "amplitude": amplitude, "min_valid": min_valid},
                axis, gaps, threads, params)
