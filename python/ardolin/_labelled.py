"""xarray in, xarray out.

A DataArray passed to any of the package's functions comes back as a
DataArray with the same dims, coords, attrs and name. A numpy-backed one is
computed at once; a dask-backed one stays lazy: one task per chunk, each a
single call of the numpy function on that chunk, so nothing is computed
until the caller computes. Every chunk must hold whole series (the time
dimension in one chunk), as with xarray's own apply_ufunc.

xarray and dask are not imported here: an object is a DataArray only if
xarray is loaded already, as it must be for the caller to have made one.
"""

from __future__ import annotations

import functools
import inspect
import sys

import numpy as np

from ._arrays import time_axis


def _dataarray(value) -> bool:
    xr = sys.modules.get("xarray")
    return xr is not None and isinstance(value, xr.DataArray)


def _time_axis(data, axis, dim, function: str) -> int:
    if dim is None:
        return time_axis(data.ndim, axis, function)
    if axis is not None:
        raise TypeError(f"{function}: give the time axis as axis= or dim=, not both")
    try:
        return data.get_axis_num(dim)
    except ValueError:
        raise ValueError(
            f"{function}: dim {dim!r} is not a dimension of the DataArray "
            f"(dims {data.dims})") from None


def _lazy(fn, data, axis, args, kwargs, dtype, function: str):
    """The dask array of fn over each chunk of data's dask array."""
    chunks = data.data
    if axis is not None:
        if len(chunks.chunks[axis]) > 1:
            dim = data.dims[axis]
            raise ValueError(
                f"{function}: the time dimension {dim!r} is split into "
                f"{len(chunks.chunks[axis])} chunks, and every chunk must hold whole "
                f"series; rechunk it first: data.chunk({{{dim!r}: -1}})")
    call = _OnChunk(fn, args, kwargs if axis is None else dict(kwargs, axis=axis))
    # The arguments are judged now, on a stack of no series (a single
    # series of zeros when time is the only dimension) of the same length,
    # so that a bad one fails here and not when the graph is computed.
    call(np.zeros((0,), dtype=chunks.dtype) if axis is None else _probe(chunks, axis))
    return chunks.map_blocks(call, dtype=dtype, meta=np.empty((0,) * chunks.ndim, dtype))


class _OnChunk:
    """fn(chunk, *args, **kwargs): the task each chunk gets (a class, so
    that a distributed cluster can pickle it)."""

    def __init__(self, fn, args, kwargs):
        self.fn, self.args, self.kwargs = fn, args, kwargs

    def __call__(self, chunk):
        return self.fn(chunk, *self.args, **self.kwargs)


def _probe(chunks, axis: int) -> np.ndarray:
    """An array of no series with chunks' series length along axis."""
    shape = [0] * chunks.ndim
    shape[axis] = chunks.shape[axis]
    if chunks.ndim == 1:  # a single series: one of it
        return np.zeros(shape[axis], dtype=chunks.dtype)
    return np.zeros(shape, dtype=chunks.dtype)


def _apply(fn, data, axis, dim, args, kwargs, dtype):
    function = fn.__name__
    ax = _time_axis(data, axis, dim, function) if axis is not _ELEMENTWISE else None
    if data.chunks is not None:
        out = _lazy(fn, data, ax, args, kwargs, dtype, function)
    elif ax is None:
        out = fn(data.values, *args, **kwargs)
    else:
        out = fn(data.values, *args, axis=ax, **kwargs)
    return data.copy(deep=False, data=out)


_ELEMENTWISE = object()


def _with_dim(fn, signature_of):
    """fn's signature with a keyword-only dim=None after axis."""
    sig = inspect.signature(signature_of)
    params = list(sig.parameters.values())
    at = next((i + 1 for i, p in enumerate(params) if p.name == "axis"), len(params))
    params.insert(at, inspect.Parameter("dim", inspect.Parameter.KEYWORD_ONLY, default=None))
    fn.__signature__ = sig.replace(parameters=params)
    return fn


def along_time(fn):
    """Lets fn(series, ..., axis=None, ...) take a DataArray, its time
    dimension named by dim= or given by axis=."""

    @functools.wraps(fn)
    def wrapper(series, *args, axis=None, dim=None, **kwargs):
        if dim is None and type(series) is np.ndarray:
            return fn(series, *args, axis=axis, **kwargs)
        if _dataarray(series):
            return _apply(fn, series, axis, dim, args, kwargs, np.float64)
        if dim is not None:
            raise TypeError(
                f"{fn.__name__}: dim= names a dimension of an xarray DataArray; "
                "give axis= for other arrays")
        return fn(series, *args, axis=axis, **kwargs)

    return _with_dim(wrapper, fn)


def elementwise(dtype):
    """Lets the element-by-element fn(values, ...) take a DataArray."""

    def decorate(fn):
        @functools.wraps(fn)
        def wrapper(values, *args, **kwargs):
            if type(values) is not np.ndarray and _dataarray(values):
                return _apply(fn, values, _ELEMENTWISE, None, args, kwargs, dtype)
            return fn(values, *args, **kwargs)

        return wrapper

    return decorate
