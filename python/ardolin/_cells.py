"""Quality words and packed dates, element by element, on integer arrays.

Each function takes an integer array (or number) of any shape and returns a
new int32 array of the same shape (`bits`: an array of 16-character strings);
a DataArray comes back as a DataArray, lazily when it is dask-backed.
Values must fit a 32-bit int; quality words are read through their low 16
bits, dates are packed YYMMDD integers (YY above 80: the 1900s, else the
2000s).
"""

from __future__ import annotations

import ctypes

import numpy as np

from ._arrays import INT_MAX, INT_MIN, numeric, threads_arg
from ._labelled import elementwise
from ._library import libraries


def _ints(values, name: str) -> np.ndarray:
    a = numeric(values, name, "iu", "integers")
    if a.size and (a.min() < INT_MIN or a.max() > INT_MAX):
        raise ValueError(f"{name} must fit 32-bit ints")
    return np.ascontiguousarray(a, dtype=np.intc)


def _decode(words, which: str) -> np.ndarray:
    w = _ints(words, "words")
    out = np.empty_like(w)
    ptrs = {k: None for k in ("land", "cloud", "day")}
    ptrs[which] = out.ctypes.data
    if w.size:
        libraries().batch.ardolin_batch_decode(
            w.size, w.ctypes.data, ptrs["land"], ptrs["cloud"], ptrs["day"])
    return out


@elementwise(np.intc)
def land_water(words):
    """The land/water flag, bit 15 of each quality word: 0 or 1
    (``getLandWater``)."""
    return _decode(words, "land")


@elementwise(np.intc)
def cloud_mask(words):
    """The cloud flag, bit 14 of each quality word: 0 or 1
    (``getCloudmask``)."""
    return _decode(words, "cloud")


@elementwise(np.intc)
def day_number(words):
    """The day number of each quality word, bits 0-3 read in reversed
    order: 8*b0 + 4*b1 + 2*b2 + b3 (``getDayNo``).

    >>> day_number([1, 2, 4, 8, 15])
    array([ 8,  4,  2,  1, 15], dtype=int32)
    """
    return _decode(words, "day")


@elementwise(np.dtype("<U16"))
def bits(words):
    """The low 16 bits of each word as text, bit 0 first (``getBits``).

    >>> bits([1, 32768])
    array(['1000000000000000', '0000000000000001'], dtype='<U16')
    """
    w = _ints(words, "words")
    record = 17
    text = ctypes.create_string_buffer(max(w.size, 1) * record)
    if w.size:
        libraries().batch.ardolin_batch_bits(w.size, w.ctypes.data, text)
    raw = np.frombuffer(text.raw[: w.size * record], dtype=f"S{record}")
    return raw.astype("U16").reshape(w.shape)


def _dates(dates, which: str, threads) -> np.ndarray:
    nthreads = threads_arg(threads)
    d = _ints(dates, "dates")
    out = np.empty_like(d)
    doy = out.ctypes.data if which == "doy" else None
    days = out.ctypes.data if which == "days" else None
    if d.size:
        libraries().batch.ardolin_batch_dates(d.size, d.ctypes.data, doy, days, nthreads)
    return out


@elementwise(np.intc)
def date2doy(dates, *, threads=None):
    """The day of the year of each packed YYMMDD date (``date2doy``).
    Month and day are not checked: a month of 1 or less counts no month,
    one above 12 all twelve.

    >>> date2doy([990301, 301, 41231])
    array([ 60,  61, 366], dtype=int32)
    """
    return _dates(dates, "doy", threads)


@elementwise(np.intc)
def days_in_year(dates, *, threads=None):
    """365 or 366, the length of each packed date's year
    (``getDaysCount``)."""
    return _dates(dates, "days", threads)


def _per_value(values, name: str, fn_name: str, threads) -> np.ndarray:
    nthreads = threads_arg(threads)
    v = _ints(values, name)
    out = np.empty_like(v)
    if v.size:
        getattr(libraries().batch, fn_name)(v.size, v.ctypes.data, out.ctypes.data, nthreads)
    return out


@elementwise(np.intc)
def is_leap(years, *, threads=None):
    """1 for each Gregorian leap year, 0 otherwise (``isLeap``)."""
    return _per_value(years, "years", "ardolin_batch_is_leap", threads)


@elementwise(np.intc)
def full_year(years, *, threads=None):
    """The four-digit year of each two-digit year: +1900 above 80, else
    +2000 (``getFullYear``)."""
    return _per_value(years, "years", "ardolin_batch_full_year", threads)
