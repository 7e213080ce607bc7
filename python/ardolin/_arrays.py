"""From Python values to the batch layer's C arguments.

Only conversions live here: types, shapes and the time axis. Whether a
value is acceptable (a window of 0, a width scale of NaN, a series of no
values) is the batch layer's decision, the same in every host; the names
of the gaps choice are its table's.
"""

from __future__ import annotations

import ctypes
import numbers
import operator

import numpy as np

INT_MIN = -(2**31)
INT_MAX = 2**31 - 1

GAP = -1.0
"""The core's gap marker."""

# {name: value} of the gaps choice of the table's "series" call (the
# values of ardolin_batch_gaps), read on first use: a parameter's choices
# never change once registered.
_GAPS: dict | None = None

_FLOAT64 = np.dtype(np.float64)
_AxisError = getattr(getattr(np, "exceptions", np), "AxisError")
_char = ctypes.c_char


def scalar(value):
    """A 0-d array (as xarray.apply_ufunc passes scalar arguments) as its
    element; anything else as it is."""
    if type(value) is np.ndarray and value.ndim == 0:
        return value[()]
    return value


def int_arg(value, name: str) -> int:
    """An integer argument as a C int."""
    if type(value) is int and INT_MIN <= value <= INT_MAX:
        return value
    value = scalar(value)
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be an integer, got a bool")
    try:
        v = operator.index(value)
    except TypeError:
        raise TypeError(
            f"{name} must be an integer, got {type(value).__name__}") from None
    if not INT_MIN <= v <= INT_MAX:
        raise ValueError(f"{name} = {v} does not fit a C int")
    return v


def real_arg(value, name: str) -> float:
    """A real argument as a C double (NaN and infinities included: the
    batch layer judges them)."""
    value = scalar(value)
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(
            f"{name} must be a real number, got {type(value).__name__}")
    return float(value)


def threads_arg(threads) -> int:
    """None (or 0) lets the batch layer use one thread per core."""
    return 0 if threads is None else int_arg(threads, "threads")


def _gaps() -> dict:
    global _GAPS
    from ._table import table
    _GAPS = dict(table().row("call", "series").parameter("gaps").choices)
    return _GAPS


def gaps_arg(gaps) -> int:
    """'nan': NaN (and masked elements) in are missing, gaps come back as
    NaN; 'marker': values reach the core as they are and its gap marker
    comes back."""
    try:
        return (_GAPS or _gaps())[gaps]
    except (KeyError, TypeError):
        # Each value by its first name: an alias (R's "na") is not offered.
        first = {}
        for name, value in _GAPS.items():
            first.setdefault(value, name)
        names = "' or '".join(first.values())
        raise ValueError(f"gaps must be '{names}', got {gaps!r}") from None


def numeric(values, name: str, kinds: str, kind_text: str) -> np.ndarray:
    a = values if type(values) is np.ndarray else np.asarray(values)
    if a.dtype.kind not in kinds:
        raise TypeError(f"{name} must hold {kind_text}, got dtype {a.dtype}")
    return a


def time_axis(ndim: int, axis, what: str) -> int:
    """The time axis as a non-negative index (None: the last)."""
    if ndim == 0:
        raise ValueError(f"{what} needs an array with a time axis, got a scalar")
    if axis is None:
        return ndim - 1
    if isinstance(axis, (bool, np.bool_)):
        raise TypeError("axis must be an integer, got a bool")
    try:
        axis = operator.index(axis)
    except TypeError:
        raise TypeError(f"axis must be an integer, got {type(axis).__name__}") from None
    if not -ndim <= axis < ndim:
        raise _AxisError(axis, ndim)
    return axis % ndim


def stack(series, axis, gaps: int, what: str):
    """The series as a C-contiguous float64 array with time last (the
    caller's own array when it already is one), the time axis, and whether
    the input was a masked array. Masked elements become NaN, or the gap
    marker when values go to the core as they are."""
    if (type(series) is np.ndarray and axis is None and series.dtype is _FLOAT64
            and series.ndim and series.flags.c_contiguous and series.shape[-1] <= INT_MAX):
        return series, series.ndim - 1, False  # as it is, the common case
    masked = isinstance(series, np.ma.MaskedArray)
    if masked:
        a = numeric(series.data, "series", "iuf", "real numbers")
        a = np.ma.filled(series.astype(np.float64), np.nan if gaps else GAP)
    else:
        a = numeric(series, "series", "iuf", "real numbers")
    ax = time_axis(a.ndim, axis, what)
    if ax != a.ndim - 1:
        a = np.moveaxis(a, ax, -1)
    if a.dtype is not _FLOAT64 or not a.flags.c_contiguous:
        a = np.ascontiguousarray(a, dtype=np.float64)
    n = a.shape[-1]
    if n > INT_MAX:
        raise ValueError(f"{what}: {n} values along the time axis do not fit a C int")
    return a, ax, masked


def pixels(a: np.ndarray) -> int:
    """The number of series in a time-last stack (also when n is 0)."""
    n = a.shape[-1]
    return a.size // n if n else int(np.prod(a.shape[:-1], dtype=np.int64))


def address(a: np.ndarray):
    """The address of a C-contiguous array's first element, or None for an
    empty one. Reading it through a ctypes view of the buffer costs a
    fraction of numpy's a.ctypes.data."""
    if not a.size:
        return None
    try:
        return ctypes.addressof(_char.from_buffer(a))
    except (TypeError, ValueError, BufferError):  # read-only memory
        return a.ctypes.data


def finish(out: np.ndarray, axis: int, masked: bool, gaps: int):
    """The output with its time axis back in place; a masked array, masked
    where the library wrote a gap, when the input was one."""
    if axis != out.ndim - 1:
        out = np.moveaxis(out, -1, axis)
    if masked:
        return np.ma.masked_invalid(out) if gaps else np.ma.masked_equal(out, GAP)
    return out
