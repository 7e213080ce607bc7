"""Dates of the periods as day numbers, through the batch layer's one date
reader (``ardolin/batch_dates.h``).

Numbers are YYMMDD (the library's century rule: YY above 80 is 19YY, else
20YY) or, above 991231, YYYYMMDD; texts are the same digits or YYYY-MM-DD;
numpy ``datetime64`` values and ``datetime.date`` objects are read as their
YYYY-MM-DD. With ``start_year`` numbers are day numbers instead, 1 being
1 January of that year. All dates of a call are of one kind. Day numbers
count days since 1970-01-01, numpy's epoch.
"""

from __future__ import annotations

import ctypes
import datetime as _dt
import threading

import numpy as np

from ._library import libraries

# enum ardolin_batch_date_kind
AUTO, YYMMDD, YYYYMMDD, DAYS, ISO = -1, 0, 1, 2, 3
# enum ardolin_batch_date_status: the kind or the start year at fault
_BAD_DATE_KIND = -43
_INT_RANGE = (-(2 ** 31), 2 ** 31 - 1)

_lock = threading.Lock()
_signed = False


def _batch():
    global _signed
    lib = libraries().batch
    if not _signed:
        with _lock:
            p = ctypes.c_void_p
            for name in ("ardolin_batch_read_dates", "ardolin_batch_read_date_texts"):
                try:
                    fn = getattr(lib, name)
                except AttributeError:
                    raise OSError(f"ardolin: the batch library has no {name}; it belongs to "
                                  "another version of the library") from None
                fn.argtypes = [ctypes.c_int64, p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                               p, p, p]
                fn.restype = ctypes.c_int
            _signed = True
    return lib


def _number(value) -> float:
    try:
        return float(value)
    except (TypeError, ValueError):
        return float("nan")  # no number: refused as no date, shown as given


def _as_texts_or_numbers(values: np.ndarray, argument: str, error):
    """(texts, None) or (None, float64 numbers) for the reader."""
    kind = values.dtype.kind
    if kind == "M":
        return list(np.datetime_as_string(values.astype("datetime64[D]"))), None
    if kind in "US":
        return [str(v) for v in values], None
    if kind in "biuf":
        return None, values.astype(np.float64)
    if kind == "O":
        items = list(values)
        if all(isinstance(v, str) for v in items):
            return items, None
        if items and all(isinstance(v, (_dt.date, np.datetime64)) for v in items):
            days = np.array(items, dtype="datetime64[D]")
            return list(np.datetime_as_string(days)), None
        return None, np.array([_number(v) for v in items], dtype=np.float64)
    raise error(f"{argument}: dates must be numbers, texts or datetime64 values, "
                f"not {values.dtype}")


def day_numbers(dates, *, start_year=None, increasing: bool = True, argument: str = "dates",
                error=ValueError) -> np.ndarray:
    """float64 day numbers (days since 1970-01-01) of dates, one per period.

    increasing: refuse a date not after the one before it. A date at fault
    raises ``error`` naming ``argument``, the date's place and its value.
    """
    values = np.asarray(dates).reshape(-1)
    texts, numbers = _as_texts_or_numbers(values, argument, error)
    kind = AUTO
    year = 0
    if start_year is not None:
        if not isinstance(start_year, (int, np.integer)) or isinstance(start_year, bool):
            raise error(f"start_year: a whole year from 0 to 9999, not {start_year!r}")
        kind = DAYS
        year = int(start_year) if _INT_RANGE[0] <= start_year <= _INT_RANGE[1] else -1
    n = values.size
    out = np.empty(n, dtype=np.float64)
    at = ctypes.c_int64(-1)
    lib = _batch()
    if texts is not None:
        cells = (ctypes.c_char_p * max(n, 1))(*[t.encode("utf-8", "replace") for t in texts])
        status = lib.ardolin_batch_read_date_texts(n, cells, kind, year, int(bool(increasing)),
                                                   out.ctypes.data, None, ctypes.byref(at))
    else:
        numbers = np.ascontiguousarray(numbers)
        status = lib.ardolin_batch_read_dates(n, numbers.ctypes.data, kind, year,
                                              int(bool(increasing)), out.ctypes.data, None,
                                              ctypes.byref(at))
    if status != 0:
        text = lib.ardolin_batch_status_text(status).decode()
        if at.value >= 0:
            given = texts[at.value] if texts is not None else values[at.value]
            given = given.item() if isinstance(given, np.generic) else given
            reason = text.split(": ", 1)[1] if text.startswith("dates: ") else text
            raise error(f"{argument}: date {at.value + 1} ({given!r}): {reason}")
        if status == _BAD_DATE_KIND:
            raise error(f"start_year: {text} (start_year = {start_year!r})")
        raise error(f"{argument}: {text}")
    return out
