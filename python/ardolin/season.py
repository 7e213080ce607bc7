"""Growing seasons of multi-year series and their phenology metrics.

``season_metrics(values, dates)`` cuts each series into seasons (calendar
season years from ``season_start``, or seasons between the troughs of a
smoothed copy with ``seasons="detect"``), fits each season with an
asymmetric Gaussian or a double logistic (seeded by the library's grid
search, refined by weighted least squares, refitted on the upper envelope)
and returns an ``xarray.Dataset`` with one variable per metric and a
``season`` dimension. Days are days of the year of the season's year (the
year of its peak), below 1 or above 365 across a year's end.
"""

from __future__ import annotations

import ctypes
import threading

import numpy as np

from . import _dates, _library

_library._NAMES.setdefault("season", ("libardolin_season.so.0.2", "libardolin_season.so"))

METRICS = ("sos", "eos", "pos", "peak", "base", "amplitude", "los", "rate_up",
           "rate_down", "integral", "integral_above_base", "rmse", "n_valid",
           "status")
PARAMETERS = ("p1", "p2", "p3", "p4", "p5", "p6", "grid_rmse")
_FIELDS = ("year",) + METRICS + PARAMETERS
_MODELS = {"asymgauss": 0, "doublelogistic": 1}
_CUTS = {"calendar": 0, "detect": 1}

_lock = threading.Lock()
_season = None


class _Options(ctypes.Structure):
    _fields_ = [("model", ctypes.c_int), ("seasons", ctypes.c_int),
                ("season_start", ctypes.c_int), ("threshold", ctypes.c_double),
                ("min_valid", ctypes.c_int), ("width_scale", ctypes.c_double),
                ("refits", ctypes.c_int), ("refit_weight", ctypes.c_double),
                ("smoothing", ctypes.c_double), ("min_distance", ctypes.c_double),
                ("min_amplitude", ctypes.c_double)]


def _lib():
    global _season
    if _season is None:
        with _lock:
            if _season is None:
                _library.libraries()  # the core and the batch layer first
                lib, _ = _library._open("season")
                p = ctypes.c_void_p
                lib.ardolin_season_layout.argtypes = [ctypes.c_int, p, p, p, p, p]
                lib.ardolin_season_run.argtypes = [ctypes.c_int64, ctypes.c_int, p, p, p, p,
                                                   ctypes.c_int, p, ctypes.c_int]
                lib.ardolin_season_defaults.argtypes = [p]
                lib.ardolin_season_status_text.argtypes = [ctypes.c_int]
                lib.ardolin_season_status_text.restype = ctypes.c_char_p
                _season = lib
    return _season


def _check(status: int) -> None:
    if status != 0:
        raise ValueError(_lib().ardolin_season_status_text(status).decode())


def _day_numbers(dates) -> np.ndarray:
    """Day numbers (days since 1970-01-01) of datetime64 values, YYYY-MM-DD
    texts, YYYYMMDD or YYMMDD integers, increasing."""
    return _dates.day_numbers(dates)


def _run(block: np.ndarray, weights, days: np.ndarray, options: _Options,
         slots: int, threads: int) -> np.ndarray:
    n = days.size
    flat = np.ascontiguousarray(block, dtype=np.float64).reshape(-1, n)
    w = None if weights is None else np.ascontiguousarray(weights, dtype=np.float64).reshape(-1, n)
    out = np.empty((flat.shape[0], slots, len(_FIELDS)), dtype=np.float64)
    _check(_lib().ardolin_season_run(flat.shape[0], n, flat.ctypes.data,
                                     None if w is None else w.ctypes.data, days.ctypes.data,
                                     ctypes.byref(options), slots, out.ctypes.data, threads))
    return out.reshape(block.shape[:-1] + (slots, len(_FIELDS)))


def season_metrics(values, dates, model: str = "asymgauss", axis: int = -1, *,
                   dim: str | None = None, weights=None, seasons: str = "calendar",
                   season_start: int = 1, threshold: float = 0.2, min_valid: int = -1,
                   width_scale: float = 0.1, refits: int = 2, threads: int = 0):
    """Phenology metrics of every season of every series.

    values: numpy array or xarray.DataArray (NaN missing), time along
    ``axis`` (or the dimension ``dim`` of a DataArray); dates: one per
    period, datetime64, YYYY-MM-DD texts or YYYYMMDD / YYMMDD integers
    (all of one kind, increasing). Returns an
    xarray.Dataset with one variable per metric (``sos`` ... ``status``) and
    the fitted parameters ``p1`` .. ``p6``, over the input's other dims and
    ``season`` (coordinates ``season_year``, and ``season_index`` 1 or 2
    for detected seasons). A dask-backed DataArray stays lazy.
    """
    import xarray as xr

    if model not in _MODELS:
        raise ValueError(f"model: must be one of {', '.join(_MODELS)}, not {model!r}")
    if seasons not in _CUTS:
        raise ValueError(f"seasons: must be one of {', '.join(_CUTS)}, not {seasons!r}")
    lib = _lib()
    options = _Options()
    lib.ardolin_season_defaults(ctypes.byref(options))
    options.model, options.seasons = _MODELS[model], _CUTS[seasons]
    options.season_start, options.threshold = season_start, threshold
    options.min_valid, options.width_scale, options.refits = min_valid, width_scale, refits
    days = np.ascontiguousarray(_day_numbers(dates), dtype=np.float64)
    n = days.size
    slots = ctypes.c_int(0)
    _check(lib.ardolin_season_layout(n, days.ctypes.data, ctypes.byref(options),
                                     ctypes.byref(slots), None, None))
    year = np.empty(slots.value, dtype=np.int32)
    index = np.empty(slots.value, dtype=np.int32)
    _check(lib.ardolin_season_layout(n, days.ctypes.data, ctypes.byref(options),
                                     ctypes.byref(slots), year.ctypes.data, index.ctypes.data))
    slots = slots.value

    if isinstance(values, xr.DataArray):
        time = dim if dim is not None else values.dims[axis]
        if values.sizes[time] != n:
            raise ValueError(f"dates: {n} dates for a time dimension of {values.sizes[time]}")
        wa = None
        if weights is not None:
            wa = weights if isinstance(weights, xr.DataArray) else xr.DataArray(weights, dims=values.dims)
        fields = xr.apply_ufunc(
            lambda v, *w: _run(v, w[0] if w else None, days, options, slots, threads),
            values, *([wa] if wa is not None else []),
            input_core_dims=[[time]] * (2 if wa is not None else 1),
            output_core_dims=[["season", "field"]],
            dask="parallelized", output_dtypes=[np.float64],
            dask_gufunc_kwargs={"output_sizes": {"season": slots, "field": len(_FIELDS)}})
        ds = xr.Dataset({name: fields.isel(field=k, drop=True)
                         for k, name in enumerate(_FIELDS) if name != "year"})
        ds["year"] = fields.isel(field=0, drop=True)
        ds.attrs.update(values.attrs)
    else:
        v = np.moveaxis(np.asarray(values, dtype=np.float64), axis, -1)
        if v.shape[-1] != n:
            raise ValueError(f"dates: {n} dates for a time axis of {v.shape[-1]}")
        w = None if weights is None else np.moveaxis(np.asarray(weights, dtype=np.float64), axis, -1)
        out = _run(v, w, days, options, slots, threads)
        dims = tuple(f"dim_{k}" for k in range(v.ndim - 1)) + ("season",)
        ds = xr.Dataset({name: (dims, out[..., k]) for k, name in enumerate(_FIELDS)})
    ds = ds.assign_coords(season=np.arange(slots), season_year=("season", year),
                          season_index=("season", index))
    ds.attrs["model"] = model
    return ds
