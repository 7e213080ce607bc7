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
import dataclasses
import math
from typing import Sequence

import numpy as np

from ._errors import raise_for
from ._library import libraries
from ._savgol import savgol_coeffs

FILTERS = {"none": 0, "bise": 1, "runavg": 2, "savgol": 3}
FITS = {"none": 0, "gauss": 1, "asymgauss": 2, "sigmoid": 3}
MASKS = {"cloud": 1, "water": 2}
GAPS_NAN = 1


class _CPipeline(ctypes.Structure):
    """struct ardolin_batch_pipeline, field for field."""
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


# The Python argument each pipeline status stands for (the others as every
# operation names them).
_NAMES = {-14: "scale", -15: "filter", -16: "fit", -17: "mask"}


@dataclasses.dataclass(frozen=True)
class Pipeline:
    """What the pipeline does, in the order it does it.

    scale, add_offset: value = raw * scale + add_offset for present values.
    nodata: the raw value that stands for a missing observation (NaN always
    does). mask: flags ("cloud", "water") whose observations become gaps; needs
    quality words. filter: "none", "bise", "runavg" (window) or "savgol"
    (coefficients in slot order, or window and order, the polynomial evaluated
    ``at`` the "element" or the window's "centre"). fit: "none", "gauss",
    "asymgauss" (width_scale, offset) or "sigmoid" (baseline, amplitude).
    min_valid: a series with fewer valid observations (> 0) than this, counted
    on what the fit receives, is a gap throughout.
    """

    scale: float = 1.0
    add_offset: float = 0.0
    nodata: float | None = None
    mask: tuple[str, ...] = ()
    filter: str = "none"
    window: int | None = None
    coefficients: tuple[float, ...] | None = None
    order: int | None = None
    at: str = "element"
    fit: str = "none"
    width_scale: float = 0.1
    offset: float = 0.0
    baseline: float = 1.0
    amplitude: float = 1.0
    min_valid: int = 1

    def __post_init__(self) -> None:
        if self.filter not in FILTERS:
            raise ValueError(f"filter: '{self.filter}' is not one of {', '.join(FILTERS)}")
        if self.fit not in FITS:
            raise ValueError(f"fit: '{self.fit}' is not one of {', '.join(FITS)}")
        for m in self.mask:
            if m not in MASKS:
                raise ValueError(f"mask: '{m}' is not one of {', '.join(MASKS)}")
        if self.filter in ("bise", "runavg") and self.window is None:
            raise ValueError(f"{self.filter} needs a window")
        if self.filter == "savgol":
            by_order = self.window is not None or self.order is not None
            if (self.coefficients is not None) == by_order:
                raise ValueError("savgol needs coefficients, or a window with an order, not both")
            if by_order and (self.window is None or self.order is None):
                raise ValueError("savgol needs a window with an order")
        # Frozen, yet normalised: a tuple of floats hashes and describes well.
        if self.coefficients is not None:
            object.__setattr__(self, "coefficients", tuple(float(c) for c in self.coefficients))
        object.__setattr__(self, "mask", tuple(self.mask))

    def weights(self) -> np.ndarray | None:
        """The Savitzky-Golay weights the filter uses (None for other filters)."""
        if self.filter != "savgol":
            return None
        if self.coefficients is not None:
            return np.ascontiguousarray(self.coefficients, dtype=np.float64)
        return savgol_coeffs(self.window, self.order, at=self.at)

    def name(self) -> str:
        """What the output is, for naming it: the steps that shape it."""
        steps = [s for s in (self.filter, self.fit) if s != "none"]
        return "_".join(steps) if steps else ("masked" if self.mask else "scaled")

    def describe(self) -> str:
        """One line naming every step and parameter that acts."""
        parts = [f"scale={self.scale!r}", f"add_offset={self.add_offset!r}",
                 f"nodata={self.nodata!r}"]
        if self.mask:
            parts.append("mask=" + ",".join(self.mask))
        if self.filter in ("bise", "runavg"):
            parts.append(f"{self.filter}(window={self.window})")
        elif self.filter == "savgol":
            w = self.weights()
            parts.append("savgol(" + ",".join(repr(float(c)) for c in w) + ")")
        if self.fit in ("gauss", "asymgauss"):
            parts.append(f"{self.fit}(width_scale={self.width_scale!r}, offset={self.offset!r})")
        elif self.fit == "sigmoid":
            parts.append(f"sigmoid(baseline={self.baseline!r}, amplitude={self.amplitude!r})")
        parts.append(f"min_valid={self.min_valid}")
        return " ".join(parts)

    def _c(self, weights: np.ndarray | None) -> _CPipeline:
        c = _CPipeline()
        _lib().defaults(ctypes.byref(c))
        c.scale = float(self.scale)
        c.add_offset = float(self.add_offset)
        if self.nodata is not None and not math.isnan(float(self.nodata)):
            c.has_nodata = 1
            c.nodata = float(self.nodata)
        c.mask = sum(MASKS[m] for m in self.mask)
        c.filter = FILTERS[self.filter]
        if self.window is not None:
            c.window = _c_int(self.window, "window")
        if weights is not None:
            c.coefficients = weights.ctypes.data_as(ctypes.POINTER(ctypes.c_double))
            c.count = weights.size
        c.fit = FITS[self.fit]
        c.width_scale = float(self.width_scale)
        c.offset = float(self.offset)
        c.baseline = float(self.baseline)
        c.amplitude = float(self.amplitude)
        c.min_valid = _c_int(self.min_valid, "min_valid")
        return c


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
                        ctypes.byref(params), out.ctypes.data, GAPS_NAN, nthreads)
    if status:
        raise_for("pipeline", status, _NAMES)
    return np.moveaxis(out, -1, axis)


def mask_flags(text: str | Sequence[str] | None) -> tuple[str, ...]:
    """Mask flags from "cloud,water" or a sequence of names."""
    if not text:
        return ()
    names = text.split(",") if isinstance(text, str) else list(text)
    flags = tuple(n.strip() for n in names if n.strip())
    for f in flags:
        if f not in MASKS:
            raise ValueError(f"mask: '{f}' is not a flag (cloud, water)")
    return flags
