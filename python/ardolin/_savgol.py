"""Savitzky-Golay smoothing: the batch layer's weights and filter.

The weights come from the batch layer (ardolin_batch_savgol_coefficients),
the one implementation every host uses: offsets scaled to [-1, 1] and an
orthogonal solve, exact to 1e-12 of the largest weight for windows up to
51 with orders up to 10, and a refusal where double precision cannot
reach 1e-9.
"""

from __future__ import annotations

import numbers

import numpy as np

from . import _arrays as conv
from ._errors import raise_for
from ._labelled import along_time
from ._library import libraries
from ._series import _call, _judge
from ._table import check_row, table


def _row():
    return table().row("filter", "savgol")


def _position(at) -> int:
    """Where the polynomial is evaluated, in periods from the window's
    centre slot: a whole number, or a name the table's choices give
    ("element", "centre"); None, the table's default."""
    if at is None:
        at = _row().parameter("at").default_value()
    if isinstance(at, str):
        choices = _row().parameter("at").choices
        try:
            return choices[at]
        except KeyError:
            names = "', '".join(choices)
            raise ValueError(f"at must be '{names}' or a whole number, got {at!r}") from None
    return conv.int_arg(at, "at")


def savgol_coeffs(window_length, polyorder, *, at=None):
    """Least-squares Savitzky-Golay weights in the library's window-slot
    order.

    The polynomial of degree ``polyorder`` fitted to ``window_length``
    equally spaced values (odd, >= 1; ``polyorder`` below it) is evaluated
    ``at`` the element being smoothed (the default) or at the window's
    ``"centre"`` (or at a whole number of periods from the centre). With
    every value valid the library's window for output k is centred on
    k + 1, so the element sits one period before the centre: the default
    removes the one-period shift wherever the window holds no gap (where
    the element's right neighbour is a gap the library centres the window
    on another neighbour, which no weights can know).

    Slot order: slot 0 holds the nearest value before the centre and slot
    h - 1 the farthest (h = window_length // 2), slot h the centre, slots
    h + 1 .. 2h the values after it, nearest first.

    >>> savgol_coeffs(5, 2, at="centre").round(6)
    array([ 0.342857, -0.085714,  0.485714,  0.342857, -0.085714])
    """
    w = conv.int_arg(window_length, "window_length")
    p = conv.int_arg(polyorder, "polyorder")
    pos = _position(at)
    out = np.empty(max(w, 1))
    status = libraries().batch.ardolin_batch_savgol_coefficients(w, p, pos, conv.address(out))
    if status:
        # Weights too many for the series are refused in window_length's name.
        coefficients = table().codes["BAD_COEFFICIENTS"]
        raise_for("savgol_coeffs", status, {coefficients: "window_length"},
                  {"window_length": window_length, "polyorder": polyorder, "at": at}, [_row()])
    return out


def _whole(value) -> bool:
    value = conv.scalar(value)
    return isinstance(value, numbers.Integral) and not isinstance(value, (bool, np.bool_))


_HOW = ("write savgol(x, window_length=W, polyorder=P) for least-squares "
        "weights, or savgol(x, coefficients=[...]) for weights of your own")


def _weights(args, coefficients, window_length, polyorder, at, params):
    """The weights, from positional arguments in scipy's order
    (x, window_length, polyorder) or a sequence of weights, or keywords;
    with the argument that stands for them and its value. The keywords
    given are judged by the table's row (at with coefficients mixes two
    ways of giving the weights); params, parameters the table adds to it."""
    if args:
        if coefficients is not None or window_length is not None or polyorder is not None:
            raise TypeError(f"savgol: positional and keyword weights at once; {_HOW}")
        if len(args) == 2 and _whole(args[0]) and _whole(args[1]):
            window_length, polyorder = args
        elif len(args) == 1 and not _whole(args[0]) and np.ndim(args[0]) == 1:
            coefficients = args[0]
        else:
            raise TypeError(
                f"savgol takes (x, window_length, polyorder) or (x, coefficients) "
                f"by position, got {len(args)} argument(s) after x; {_HOW} (the "
                "library wraps around the series' ends: scipy's mode, cval, deriv "
                "and delta have no counterpart)")
    own = {"coefficients": coefficients, "window_length": window_length,
           "polyorder": polyorder, "at": at}
    given = [name for name, v in own.items() if v is not None] + list(params)
    status, message = check_row("filter", "savgol", given)
    if status:
        raise TypeError(f"{message}; {_HOW}")
    if params:
        _judge("savgol", own, params)
    if coefficients is None:
        return savgol_coeffs(window_length, polyorder, at=at), "window_length", window_length
    c = conv.numeric(coefficients, "coefficients", "iuf", "real numbers")
    if c.ndim != 1:
        raise ValueError(f"coefficients must be one-dimensional, got shape {c.shape}")
    if c.size > conv.INT_MAX:
        raise ValueError(f"{c.size} coefficients do not fit a C int")
    return np.ascontiguousarray(c, dtype=np.float64), "coefficients", coefficients


_NONE = np.zeros(1)  # stands for an empty list of weights: the count 0 says so


@along_time
def savgol(series, *args, coefficients=None, window_length=None, polyorder=None,
           at=None, axis=None, gaps="nan", threads=None, **params):
    """Savitzky-Golay smoothing of each series.

    ``savgol(x, window_length=5, polyorder=2)`` (or scipy's positional
    ``savgol(x, 5, 2)``) smooths with least-squares weights evaluated ``at``
    each element unless told otherwise (see `savgol_coeffs`);
    ``savgol(x, coefficients=w)`` (or
    ``savgol(x, w)``) with weights of your own, an odd number of them in
    the library's window-slot order.

    For every position the window is centred on the nearest valid value
    (> 0) other than the position itself, the later one on a tie, and filled
    with valid values only, wrapping around the ends. When any window
    cannot be filled the whole series is a gap. K weights need at least
    K // 2 + 1 values per series.

    >>> savgol([1, 2, 3, 4, 5], [1, 10, 100])
    array([321., 432., 543., 154., 215.])
    >>> x = [0.2, 0.3, 0.5, 0.8, 0.6, 0.4, 0.3, 0.2]
    >>> savgol(x, 5, 2).round(3)  # the peak stays in period 3
    array([0.2  , 0.386, 0.583, 0.657, 0.589, 0.411, 0.274, 0.2  ])
    >>> savgol(x, 5, 2, at="centre").round(3)  # one period early
    array([0.3  , 0.551, 0.706, 0.634, 0.417, 0.283, 0.209, 0.2  ])
    """
    c, source, given = _weights(args, coefficients, window_length, polyorder, at, params)
    # Weights made from window_length are refused in its name (a window too
    # long for the series, say).
    return _call("savgol", "ardolin_batch_savgol", series,
                 (conv.address(c if c.size else _NONE), c.size), axis, gaps, threads,
                 {source: given}, {table().codes["BAD_COEFFICIENTS"]: source})
