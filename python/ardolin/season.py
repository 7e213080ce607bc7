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

from . import _dates, _library, _table

_library._NAMES.setdefault("season", ("libardolin_season.so.0.2", "libardolin_season.so"))

_lock = threading.Lock()
_season = None


def _fields() -> tuple[str, ...]:
    """The fields of a season's result, in the order the season layer writes
    them ("year", "sos", ..., "grid_rmse"): its rows in the batch layer's
    table."""
    _lib()
    rows = sorted(_table.table().kind("field"), key=lambda r: r.value)
    return tuple(r.name for r in rows)


def _choices(kind: str) -> dict:
    """{name: code} of the season layer's models ("model") or cuts ("seasons")."""
    _lib()
    return _table.table().values(kind)


class _Options(ctypes.Structure):
    """struct ardolin_season_options, field for field (the table's layout of
    it is compared with this one by the tests)."""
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
                lib.ardolin_season_run.argtypes = [ctypes.c_int64, ctypes.c_int, p, p,
                                                   ctypes.c_int64, p, p, ctypes.c_int, p,
                                                   ctypes.c_int]
                lib.ardolin_season_defaults.argtypes = [p]
                lib.ardolin_season_status_text.argtypes = [ctypes.c_int]
                lib.ardolin_season_status_text.restype = ctypes.c_char_p
                _season = lib
                _table.reload()  # with the season layer's rows
    return _season


def _check(status: int, given: dict | None = None) -> None:
    """ValueError with the season layer's text for a status other than 0,
    and the value given for the argument it names (by the table)."""
    if status == 0:
        return
    text = _lib().ardolin_season_status_text(status).decode()
    if given:
        argument = _table.table().argument(status, (_table.table().row("season", "season"),))
        if argument in given:
            text += f" ({argument} = {given[argument]!r})"
    raise ValueError(text)


_INT_RANGE = (-(2 ** 31), 2 ** 31 - 1)


def _whole(name: str, value) -> int:
    """A whole number that fits a C int, or ValueError naming the argument."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, float, np.integer,
                                                                     np.floating)):
        raise ValueError(f"{name}: must be a whole number, not {value!r}")
    if not (np.isfinite(value) and int(value) == value):
        raise ValueError(f"{name}: must be a whole number, not {value!r}")
    if not _INT_RANGE[0] <= int(value) <= _INT_RANGE[1]:
        raise ValueError(f"{name}: {value!r} does not fit a 32-bit int")
    return int(value)


def _real(name: str, value) -> float:
    """A number, or ValueError naming the argument (its limits are the
    season layer's to check)."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, float, np.integer,
                                                                     np.floating)):
        raise ValueError(f"{name}: must be a number, not {value!r}")
    return float(value)


def _weights_like(weights, shape: tuple) -> np.ndarray:
    """The weights broadcast to the values' shape by numpy's rules (a
    weight per period, np.ones(n), serves every series), or ValueError
    naming them."""
    try:
        w = np.asarray(weights, dtype=np.float64)
    except (TypeError, ValueError):
        raise ValueError(f"weights: must be numbers, not {type(weights).__name__}") from None
    try:
        return np.broadcast_to(w, shape)
    except ValueError:
        raise ValueError(f"weights: shape {w.shape} does not broadcast to the values' shape "
                         f"{tuple(shape)}") from None


def _day_numbers(dates) -> np.ndarray:
    """Day numbers (days since 1970-01-01) of datetime64 values, YYYY-MM-DD
    texts, YYYYMMDD or YYMMDD integers, increasing."""
    return _dates.day_numbers(dates)


def _run(block: np.ndarray, weights, days: np.ndarray, options: _Options,
         slots: int, threads: int, count: int) -> np.ndarray:
    """count fields a season (len(_fields()), passed in: a dask task needs
    no table)."""
    n = days.size
    flat = np.ascontiguousarray(block, dtype=np.float64).reshape(-1, n)
    # One weight per value: xarray hands over weights without the values'
    # leading dims, which broadcast.
    w = None if weights is None else np.ascontiguousarray(
        _weights_like(weights, block.shape), dtype=np.float64).reshape(-1, n)
    out = np.empty((flat.shape[0], slots, count), dtype=np.float64)
    _check(_lib().ardolin_season_run(flat.shape[0], n, flat.ctypes.data,
                                     None if w is None else w.ctypes.data,
                                     0 if w is None else w.size, days.ctypes.data,
                                     ctypes.byref(options), slots, out.ctypes.data, threads))
    return out.reshape(block.shape[:-1] + (slots, count))


def _axis(axis, ndim: int) -> int:
    """The time axis of values of ndim dimensions, or ValueError naming it."""
    if ndim == 0:
        raise ValueError("values: must have a time axis, not be a single number")
    if isinstance(axis, (bool, np.bool_)) or not isinstance(axis, (int, np.integer)) or \
            not -ndim <= axis < ndim:
        raise ValueError(f"axis: must be an axis of values of {ndim} dimensions, not {axis!r}")
    return int(axis)


def _time_dim(values, dim, axis):
    """The time dimension of a DataArray: dim, else its axis-th dimension."""
    if dim is None:
        return values.dims[_axis(axis, values.ndim)]
    if dim not in values.dims:
        names = ", ".join(map(str, values.dims))
        raise ValueError(f"dim: must be a dimension of values ({names}), not {dim!r}")
    return dim


def _weights_of(values, weights):
    """The weights as a DataArray of the values' dims, in their order:
    numpy weights broadcast to the values' shape, a DataArray by its dims'
    names (of the values' dims, of their sizes and coordinates)."""
    import xarray as xr

    if not isinstance(weights, xr.DataArray):
        return xr.DataArray(_weights_like(weights, values.shape), dims=values.dims)
    foreign = [str(d) for d in weights.dims if d not in values.dims]
    if foreign:
        raise ValueError(f"weights: dimensions {', '.join(foreign)} are not dimensions of values "
                         f"({', '.join(map(str, values.dims))})")
    for d in weights.dims:
        if weights.sizes[d] != values.sizes[d]:
            raise ValueError(f"weights: dimension {d} of {weights.sizes[d]}, the values' of "
                             f"{values.sizes[d]}")
    try:
        xr.align(weights, values, join="exact")
    except ValueError as err:
        raise ValueError(f"weights: coordinates other than the values': {err}") from None
    return weights.broadcast_like(values).transpose(*values.dims)


def season_metrics(values, dates, model: str = "asymgauss", axis: int = -1, *,
                   dim: str | None = None, weights=None, seasons: str = "calendar",
                   season_start: int = 1, threshold: float = 0.2, min_valid: int = -1,
                   width_scale: float = 0.1, refits: int = 2, threads: int = 0):
    """Phenology metrics of every season of every series.

    values: numpy array or xarray.DataArray (NaN missing), time along
    ``axis`` (or the dimension ``dim`` of a DataArray); dates: one per
    period, datetime64, YYYY-MM-DD texts or YYYYMMDD / YYMMDD integers
    (all of one kind, increasing). weights: 0 to 1 per value (NaN counts
    as 0), of the values' shape or broadcasting to it by numpy's rules
    (``np.ones(n)`` with time last weighs every series alike); weights that
    are a DataArray go by their dims' names. Values beyond +-1e100 are
    refused; a season whose valid values vary by less than 1e-3 gets status
    7 and no metrics (scale such values up). Returns an
    xarray.Dataset with one variable per metric (``sos`` ... ``status``) and
    the fitted parameters ``p1`` .. ``p6``, over the input's other dims and
    ``season`` (coordinates ``season_year``, and ``season_index`` 1 or 2
    for detected seasons). A dask-backed DataArray stays lazy.
    """
    import xarray as xr

    models, cuts = _choices("model"), _choices("seasons")
    if model not in models:
        raise ValueError(f"model: must be one of {', '.join(models)}, not {model!r}")
    if seasons not in cuts:
        raise ValueError(f"seasons: must be one of {', '.join(cuts)}, not {seasons!r}")
    lib = _lib()
    fields_ = _fields()
    options = _Options()
    lib.ardolin_season_defaults(ctypes.byref(options))
    given = {"season_start": season_start, "threshold": threshold, "min_valid": min_valid,
             "width_scale": width_scale, "refits": refits}
    options.model, options.seasons = models[model], cuts[seasons]
    options.season_start = _whole("season_start", season_start)
    options.min_valid = _whole("min_valid", min_valid)
    options.refits = _whole("refits", refits)
    options.threshold = _real("threshold", threshold)
    options.width_scale = _real("width_scale", width_scale)
    threads = _whole("threads", threads)
    days = np.ascontiguousarray(_day_numbers(dates), dtype=np.float64)
    n = days.size
    slots = ctypes.c_int(0)
    _check(lib.ardolin_season_layout(n, days.ctypes.data, ctypes.byref(options),
                                     ctypes.byref(slots), None, None), given)
    year = np.empty(slots.value, dtype=np.int32)
    index = np.empty(slots.value, dtype=np.int32)
    _check(lib.ardolin_season_layout(n, days.ctypes.data, ctypes.byref(options),
                                     ctypes.byref(slots), year.ctypes.data, index.ctypes.data))
    slots = slots.value

    if isinstance(values, xr.DataArray):
        time = _time_dim(values, dim, axis)
        if values.sizes[time] != n:
            raise ValueError(f"dates: {n} dates for a time dimension of {values.sizes[time]}")
        wa = None if weights is None else _weights_of(values, weights)
        fields = xr.apply_ufunc(
            lambda v, *w: _run(v, w[0] if w else None, days, options, slots, threads,
                               len(fields_)),
            values, *([wa] if wa is not None else []),
            input_core_dims=[[time]] * (2 if wa is not None else 1),
            output_core_dims=[["season", "field"]],
            dask="parallelized", output_dtypes=[np.float64],
            dask_gufunc_kwargs={"output_sizes": {"season": slots, "field": len(fields_)}})
        ds = xr.Dataset({name: fields.isel(field=k, drop=True)
                         for k, name in enumerate(fields_) if name != "year"})
        ds["year"] = fields.isel(field=0, drop=True)
        ds.attrs.update(values.attrs)
    else:
        if dim is not None:
            raise ValueError(f"dim: applies to an xarray.DataArray; for "
                             f"{type(values).__name__} values give axis (dim = {dim!r})")
        v = np.asarray(values, dtype=np.float64)
        axis = _axis(axis, v.ndim)
        w = None if weights is None else np.moveaxis(_weights_like(weights, v.shape), axis, -1)
        v = np.moveaxis(v, axis, -1)
        if v.shape[-1] != n:
            raise ValueError(f"dates: {n} dates for a time axis of {v.shape[-1]}")
        out = _run(v, w, days, options, slots, threads, len(fields_))
        dims = tuple(f"dim_{k}" for k in range(v.ndim - 1)) + ("season",)
        ds = xr.Dataset({name: (dims, out[..., k]) for k, name in enumerate(fields_)})
    ds = ds.assign_coords(season=np.arange(slots), season_year=("season", year),
                          season_index=("season", index))
    ds.attrs["model"] = model
    return ds
