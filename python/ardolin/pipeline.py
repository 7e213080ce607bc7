"""The pipeline over numpy arrays: scale and offset, nodata, quality mask,
filter, fit and minimum observations in one call of the batch layer.

``run`` hands the raw stored values to ``ardolin_batch_pipeline_run``, the
same C entry point the ``ardolin pipeline`` command calls, so a stack gives
the same bits from Python as from the command. Gaps come back as NaN.

>>> import numpy as np
>>> run(np.array([[4, -3000, 6, 5]]), Pipeline(scale=0.5, nodata=-3000))
array([[2. , nan, 3. , 2.5]])
"""

from __future__ import annotations

import ctypes
import inspect
import math
from typing import Sequence

import numpy as np

from . import _arrays as conv
from ._errors import ArgumentError, raise_for
from ._library import libraries
from ._savgol import savgol_coeffs
from ._table import (CHOICE, DOUBLES, FLAGS, HOST_PYTHON, INT, NO_DEFAULT, SERIES,
                     check_pipeline, check_value, choice, table)


def __getattr__(name: str):
    """FILTERS, FITS ({name: code}) and MASKS ({flag: bit}): the table's."""
    if name == "FILTERS":
        return table().values("filter")
    if name == "FITS":
        return table().values("fit")
    if name == "MASKS":
        return dict(_steps().parameter("mask").choices)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def _steps():
    return table().row("pipeline", "pipeline")


class _CPipeline(ctypes.Structure):
    """struct ardolin_batch_pipeline, field for field (the table's layout of
    it is compared with this one by the tests)."""
    _fields_ = [
        ("scale", ctypes.c_double),
        ("add_offset", ctypes.c_double),
        ("has_nodata", ctypes.c_int),
        ("nodata", ctypes.c_double),
        ("mask", ctypes.c_int),
        ("filter", ctypes.c_int),
        ("window", ctypes.c_int),
        ("coefficients", ctypes.POINTER(ctypes.c_double)),
        ("count", ctypes.c_int),
        ("fit", ctypes.c_int),
        ("width_scale", ctypes.c_double),
        ("offset", ctypes.c_double),
        ("baseline", ctypes.c_double),
        ("amplitude", ctypes.c_double),
        ("min_valid", ctypes.c_int),
    ]


class _Binding:
    """The pipeline's two functions, with argument types of their own
    (function objects apart from those other modules configure)."""

    def __init__(self) -> None:
        batch = libraries().batch
        try:
            self.run = batch["ardolin_batch_pipeline_run"]
            self.defaults = batch["ardolin_batch_pipeline_defaults"]
        except AttributeError as err:
            raise OSError(f"ardolin: the batch layer has no pipeline: {err}") from None
        p = ctypes.c_void_p
        self.run.argtypes = [ctypes.c_int64, ctypes.c_int, p, p,
                             ctypes.POINTER(_CPipeline), p, ctypes.c_int, ctypes.c_int]
        self.run.restype = ctypes.c_int
        self.defaults.argtypes = [ctypes.POINTER(_CPipeline)]
        self.defaults.restype = None


_binding: _Binding | None = None


def _lib() -> _Binding:
    global _binding
    if _binding is None:
        _binding = _Binding()
    return _binding


def _keywords() -> dict:
    """Every keyword of the pipeline, by its Python name: the parameters of
    the steps, the filters and the fits (each with the rows that take it)."""
    t = table()
    out: dict[str, list] = {}
    for row in (_steps(),) + t.kind("filter") + t.kind("fit"):
        for p in row.parameters:
            if p.python and p.type != SERIES:  # arrays are arguments of run
                out.setdefault(p.python, []).append((row, p))
    return out


class _Described(type):
    """Pipeline's signature is the table's: every keyword it takes."""

    @property
    def __signature__(cls):
        params = [inspect.Parameter("filter", inspect.Parameter.KEYWORD_ONLY, default="none"),
                  inspect.Parameter("fit", inspect.Parameter.KEYWORD_ONLY, default="none")]
        for name, holders in _keywords().items():
            params.append(inspect.Parameter(name, inspect.Parameter.KEYWORD_ONLY,
                                            default=holders[0][1].default_value()))
        return inspect.Signature(params)


class Pipeline(metaclass=_Described):
    """What the pipeline does, in the order it does it.

    Its keywords are the batch layer's table of operations (see
    ``inspect.signature(Pipeline)``): scale, add_offset (value = raw * scale +
    add_offset for present values), nodata (the raw value that stands for a
    missing observation; NaN always does), mask (flags, "cloud" and "water",
    whose observations become gaps; needs quality words), filter ("none",
    "bise" and "runavg" with window, "savgol" with coefficients in slot order
    or window_length with polyorder and ``at``), fit ("none", "gauss" and
    "asymgauss" with width_scale and offset, "sigmoid" with baseline and
    amplitude) and min_valid (a series with fewer valid observations (> 0)
    than this, counted on what the fit receives, is a gap throughout).
    None stands for a keyword not given. Which keywords apply, which are
    required and which values are accepted is the batch layer's verdict,
    in its words; a parameter not given holds its default.
    """

    def __init__(self, *, filter: str = "none", fit: str = "none", **params) -> None:
        keywords = _keywords()
        for name in params:
            if name not in keywords:
                raise TypeError(f"Pipeline() got an unexpected keyword argument {name!r}")
        given = {k: v for k, v in params.items() if v is not None}
        status, message = check_pipeline(filter, fit, given)
        if status:
            raise ArgumentError("Pipeline", status, message, None)
        t = table()
        rows = (_steps(), t.row("filter", filter), t.row("fit", fit))
        values = {}
        for name, value in given.items():
            row, p = next((r, p) for r, p in keywords[name] if r in rows)
            values[name] = _value(row, p, value)
        object.__setattr__(self, "filter", filter)
        object.__setattr__(self, "fit", fit)
        object.__setattr__(self, "_rows", rows)
        object.__setattr__(self, "_given", values)

    def __getattr__(self, name: str):
        if name.startswith("_"):
            raise AttributeError(name)
        holders = _keywords().get(name)
        if holders is None:
            raise AttributeError(f"Pipeline has no parameter {name!r}")
        if name in self._given:
            return self._given[name]
        # The default of the chosen row's parameter, else of the first row's.
        row, p = next(((r, p) for r, p in holders if r in self._rows), holders[0])
        return p.default_value()

    def __setattr__(self, name, value):
        raise AttributeError("a Pipeline is frozen")

    def _key(self):
        return (self.filter, self.fit, tuple(sorted(self._given.items())))

    def __eq__(self, other):
        return isinstance(other, Pipeline) and self._key() == other._key()

    def __hash__(self):
        return hash(self._key())

    def __dask_tokenize__(self):
        return repr(self._key())

    def __repr__(self):
        given = "".join(f", {k}={v!r}" for k, v in self._given.items())
        return f"Pipeline(filter={self.filter!r}, fit={self.fit!r}{given})"

    def weights(self) -> np.ndarray | None:
        """The Savitzky-Golay weights the filter uses (None for other filters)."""
        if self.filter != "savgol":
            return None
        if self.coefficients is not None:
            return np.ascontiguousarray(self.coefficients, dtype=np.float64)
        return savgol_coeffs(self.window_length, self.polyorder, at=self.at)

    def name(self) -> str:
        """What the output is, for naming it: the steps that shape it."""
        steps = [s for s in (self.filter, self.fit) if s != "none"]
        return "_".join(steps) if steps else ("masked" if self.mask else "scaled")

    def _stored(self, row):
        """(python name, value) of the row's parameters that live in the pipeline."""
        return [(p.python, getattr(self, p.python)) for p in row.parameters
                if p.field >= 0 and p.python and p.type != DOUBLES]

    def describe(self) -> str:
        """One line naming every step and parameter that acts."""
        steps, filter, fit = self._rows
        parts = [f"{k}={v!r}" for k, v in self._stored(steps) if k != "mask"]
        if self.mask:
            parts.append("mask=" + ",".join(self.mask))
        if self.filter == "savgol":
            parts.append("savgol(" + ",".join(repr(float(c)) for c in self.weights()) + ")")
        for row in (filter, fit):
            if row.value != 0 and row.name != "savgol":
                args = ", ".join(f"{k}={v!r}" for k, v in self._stored(row))
                parts.append(f"{row.name}({args})")
        return " ".join(parts)

    def _c(self, weights: np.ndarray | None) -> _CPipeline:
        c = _CPipeline()
        _lib().defaults(ctypes.byref(c))
        steps, filter, fit = self._rows
        c.filter, c.fit = filter.value, fit.value
        members = {getattr(_CPipeline, n).offset: n for n, _ in _CPipeline._fields_}
        for row in self._rows:
            for p in row.parameters:
                if p.field < 0 or p.type == DOUBLES or not p.python:
                    continue
                value = getattr(self, p.python)
                if value is None:
                    continue
                if p.type == FLAGS:
                    value = sum(p.choices[f] for f in value)
                setattr(c, members[p.field], value)
                if p.extra_field >= 0:  # a parameter without a default: set
                    setattr(c, members[p.extra_field], 1)
        if weights is not None:
            c.coefficients = weights.ctypes.data_as(ctypes.POINTER(ctypes.c_double))
            c.count = weights.size
        return c


def _value(row, p, value):
    """A given value as the pipeline holds it, judged by the table where it
    lives in no structure (savgol's window_length, polyorder, at)."""
    if p.type == DOUBLES:
        return tuple(float(v) for v in value)
    if p.type == FLAGS:
        return mask_flags(value)
    if p.type == CHOICE and isinstance(value, str):
        if value not in p.choices:
            names = ", ".join(dict.fromkeys(n for n, v in p.choices.items()))
            raise ValueError(f"{p.python}: '{value}' is not one of {names}")
        number = value
    else:
        number = _c_int(value, p.python) if p.type in (INT, CHOICE) else float(value)
    if p.flags & NO_DEFAULT and isinstance(number, float) and math.isnan(number):
        return None  # NaN: no value (NaN is missing anyway)
    if p.field < 0:
        checked = p.choices[number] if isinstance(number, str) else number
        status = check_value(row, p, checked)
        if status:
            raise_for("Pipeline", status, {status: p.python}, {p.python: value})
    return number


def _c_int(value, name: str) -> int:
    if isinstance(value, bool) or int(value) != value:
        raise ValueError(f"{name}: must be a whole number, got {value!r}")
    v = int(value)
    if not -(2**31) <= v < 2**31:
        raise ValueError(f"{name}: {v} does not fit a 32-bit int")
    return v


def run(values, pipeline: Pipeline, quality=None, *, axis: int = -1,
        threads: int | None = 1) -> np.ndarray:
    """Runs the pipeline over every series along ``axis`` of the raw values.

    quality: the raw quality words, the same shape (NaN, or a masked
    element, where a word is missing), needed when the pipeline masks.
    threads: the batch layer's threads for this call (None: every core). One
    by default, the right number inside a dask task, where the worker's own
    threads give the parallelism. Returns float64, NaN where a value is
    missing, the time axis where it was.
    """
    a = np.moveaxis(np.asarray(values), axis, -1)
    if a.dtype.kind not in "iuf":
        raise TypeError(f"values must hold numbers, got dtype {a.dtype}")
    if a.ndim == 0:
        raise ValueError("the pipeline needs an array with a time axis, got a scalar")
    n = a.shape[-1]
    raw = np.ascontiguousarray(a, dtype=np.float64)
    words = None
    if quality is not None:
        q = np.moveaxis(quality, axis, -1)
        if q.shape != a.shape:
            raise ValueError(f"quality has shape {q.shape}, the values {a.shape}")
        words = np.ascontiguousarray(np.ma.filled(np.ma.asarray(q).astype(np.float64), np.nan))
    weights = pipeline.weights()
    params = pipeline._c(weights)
    out = np.empty_like(raw)
    nthreads = 0 if threads is None else _c_int(threads, "threads")
    if n == 0:
        return np.moveaxis(out, -1, axis)
    status = _lib().run(raw.size // n, n, raw.ctypes.data,
                        None if words is None else words.ctypes.data,
                        ctypes.byref(params), out.ctypes.data, conv.gaps_arg("nan"), nthreads)
    if status:
        raise_for("pipeline", status, rows=pipeline._rows)
    return np.moveaxis(out, -1, axis)


def mask_flags(text: str | Sequence[str] | None, host: int = HOST_PYTHON) -> tuple[str, ...]:
    """Mask flags from "cloud,water" or a sequence of names; a name the
    table's mask parameter has not is refused in the batch layer's words
    for the host (ValueError)."""
    if not text:
        return ()
    names = text.split(",") if isinstance(text, str) else list(text)
    flags = tuple(n.strip() for n in names if n.strip())
    steps = _steps()
    status, _, message = choice(steps, steps.parameter("mask"), ",".join(flags), host)
    if status:
        raise ValueError(message)
    return flags
