"""Filters, fits and the pipeline on xarray DataArrays, lazily with dask.

Importing this module registers the accessor ``da.ardolin``::

    import ardolin.xarray
    stack = ardolin.stacks.open_stack("ndvi.tif", chunks=512)   # lazy
    fit = stack.ardolin.pipeline(filter="bise", window=3, fit="asymgauss",
                                 width_scale=0.1, offset=0.0)
    fit = stack.ardolin.asymgauss(0.1, 0.0)                     # one step

Every operation runs the batch layer's pipeline entry point
(``ardolin.pipeline.run``) on each chunk: a dask-backed array gets one task
per chunk and stays lazy until computed, the time dimension whole in every
chunk (an array split along time is rechunked, with a warning saying so).
Each task calls the batch layer with one thread, so a dask worker's own
threads alone set how many series are computed at once.

The source's storage is honoured: the ``nodata``/``_FillValue``,
``scale_factor`` and ``add_offset`` attributes (as ``open_stack`` and
``rioxarray.open_rasterio(..., mask_and_scale=False)`` leave them) turn
stored values into index values, unless given explicitly. The result is
float64 with NaN where a value is missing, with the input's dims, coords
(CRS included) and other attrs; its encoding says NaN is its nodata, so
``to_zarr`` and ``rio.to_raster`` write that.
"""

from __future__ import annotations

import math
import warnings

import numpy as np
import xarray as xr

from . import pipeline as _pipeline
from .stacks import STORAGE_ATTRS


def _source_nodata(attrs: dict):
    for key in ("nodata", "_FillValue", "missing_value"):
        v = attrs.get(key)
        if v is not None:
            v = float(np.asarray(v).ravel()[0])
            return None if math.isnan(v) else v
    return None


def _whole_time(da: xr.DataArray, dim: str, what: str) -> xr.DataArray:
    if dim not in da.dims:
        raise ValueError(f"{what}: no dimension '{dim}' (dims {da.dims}); "
                         "name the time dimension with dim=")
    if da.chunks is not None:
        k = len(da.chunks[da.get_axis_num(dim)])
        if k > 1:
            warnings.warn(
                f"ardolin: '{dim}' is split into {k} chunks; rechunking it into one "
                f"({{'{dim}': -1}}) so that every task holds whole series. Chunk "
                "only the other dimensions to avoid this.", stacklevel=3)
            da = da.chunk({dim: -1})
    return da


def _pipeline_chunk(values, words=None, *, params, quality_nodata, threads):
    """One chunk, time last: raw values (and quality words) to the result."""
    if words is not None and quality_nodata is not None:
        words = np.where(words == quality_nodata, np.nan, words.astype(np.float64))
    return _pipeline.run(values, params, quality=words, threads=threads)


def pipeline(da: xr.DataArray, quality: xr.DataArray | None = None, *, dim: str = "time",
             threads: int | None = None, **steps) -> xr.DataArray:
    """Scale and offset, nodata, quality mask, filter, fit and minimum
    observations over every series along ``dim``.

    steps: the keywords of `ardolin.pipeline.Pipeline` (filter, window,
    fit, width_scale, min_valid, mask, ...: the batch layer's table of
    operations). quality: raw quality words with the same dims (its
    ``nodata`` attribute marks missing words), needed with ``mask``
    ("cloud", "water" or both). scale, add_offset, nodata: the source's
    attributes unless given. threads: the batch layer's threads per call;
    by default one for a dask-backed array (one task per chunk on dask's
    workers), every core otherwise.
    """
    if not isinstance(da, xr.DataArray):
        raise TypeError(f"pipeline takes an xarray.DataArray, got {type(da).__name__}")
    flags = _pipeline.mask_flags(steps.pop("mask", ()))
    if flags and quality is None:
        raise ValueError("mask needs quality words (quality=)")
    if quality is not None and not flags:
        raise ValueError("quality words are used only with a mask (mask='cloud,water')")
    for name, attr in (("scale", "scale_factor"), ("add_offset", "add_offset")):
        if steps.get(name) is None and attr in da.attrs:
            steps[name] = da.attrs[attr]
    if steps.get("nodata") is None:
        steps["nodata"] = _source_nodata(da.attrs)
    params = _pipeline.Pipeline(mask=flags, **steps)
    # Checked once here, so that a bad parameter fails now, not in a task.
    probe = np.ones((1, da.sizes.get(dim, 1)))
    _pipeline.run(probe, params, quality=np.full_like(probe, np.nan) if flags else None)

    da = _whole_time(da, dim, "pipeline")
    lazy = da.chunks is not None
    args = [da]
    core = [[dim]]
    q_nodata = None
    if quality is not None:
        if not isinstance(quality, xr.DataArray):
            raise TypeError("quality must be an xarray.DataArray like the values")
        if dict(quality.sizes) != dict(da.sizes):
            raise ValueError(f"quality has sizes {dict(quality.sizes)}, the values {dict(da.sizes)}")
        q_nodata = _source_nodata(quality.attrs)
        quality = _whole_time(quality.transpose(*da.dims), dim, "pipeline")
        if lazy and quality.chunks is None:
            quality = quality.chunk(dict(zip(da.dims, da.chunks)))
        args.append(quality)
        core.append([dim])
    threads = (1 if lazy else None) if threads is None else threads
    out = xr.apply_ufunc(
        _pipeline_chunk, *args, input_core_dims=core, output_core_dims=[[dim]],
        dask="parallelized", output_dtypes=[np.float64], keep_attrs=False,
        kwargs={"params": params, "quality_nodata": q_nodata, "threads": threads})
    # The input's coordinates as they were (merging two inputs' coordinates
    # drops their attributes, rioxarray's CRS among them).
    out = out.transpose(*da.dims).assign_coords(da.coords)
    out.attrs = {k: v for k, v in da.attrs.items() if k not in STORAGE_ATTRS}
    out.attrs["ardolin_pipeline"] = params.describe()
    # No grid_mapping in the encoding: spatial_ref then stays a coordinate in
    # a written store, where rioxarray finds the CRS by default.
    out.encoding = {"_FillValue": np.nan}
    return out.rename(params.name())


def bise(da, window, **kwargs):
    """Upper envelope (BISE) of every series; see `pipeline` for kwargs."""
    return pipeline(da, filter="bise", window=window, **kwargs)


def runavg(da, window, **kwargs):
    """Running average of every series."""
    return pipeline(da, filter="runavg", window=window, **kwargs)


def savgol(da, coefficients=None, *, window_length=None, polyorder=None, at=None,
           **kwargs):
    """Savitzky-Golay smoothing: coefficients in the library's slot order,
    or window_length with polyorder (weights from the batch layer, the
    polynomial evaluated ``at`` the "element", by default, or the window's
    "centre")."""
    if coefficients is not None:
        coefficients = tuple(np.asarray(coefficients, float))
    return pipeline(da, filter="savgol", coefficients=coefficients, window_length=window_length,
                    polyorder=polyorder, at=at, **kwargs)


def gauss(da, width_scale, offset, **kwargs):
    """Best Gaussian curve of every series (min_valid= in kwargs)."""
    return pipeline(da, fit="gauss", width_scale=width_scale, offset=offset, **kwargs)


def asymgauss(da, width_scale, offset, **kwargs):
    """Best asymmetric Gaussian curve of every series."""
    return pipeline(da, fit="asymgauss", width_scale=width_scale, offset=offset, **kwargs)


def sigmoid(da, baseline, amplitude, **kwargs):
    """Best logistic curve of every series."""
    return pipeline(da, fit="sigmoid", baseline=baseline, amplitude=amplitude, **kwargs)


def season(da, dates=None, *, dim: str = "time", quality=None, mask=(), scale=None,
           add_offset=None, nodata=None, threads: int | None = None, **kwargs):
    """Season metrics of every series (``ardolin.season.season_metrics``).

    The stored values become index values first, as in `pipeline` (nodata,
    scale and offset, the quality mask), then every season of every series
    is fitted. dates: one per period; by default the ``dim`` coordinate,
    when it holds dates. kwargs go to ``season_metrics`` (model, seasons,
    season_start, threshold, min_valid, width_scale, refits). Returns its
    Dataset, lazily for a dask-backed array, one thread of the season layer
    per task. Raises ``NotImplementedError`` where the installation lacks
    ``ardolin.season``.
    """
    try:
        from .season import season_metrics
    except ImportError:
        raise NotImplementedError(
            "season metrics need the ardolin.season module, which this "
            "installation lacks") from None
    if dates is None:
        if dim not in da.coords or not np.issubdtype(da[dim].dtype, np.datetime64):
            raise ValueError(f"season: give dates=, or a '{dim}' coordinate of dates")
        dates = da[dim].values
    values = pipeline(da, quality, mask=mask, scale=scale, add_offset=add_offset,
                      nodata=nodata, dim=dim)
    if threads is None:
        threads = 1 if values.chunks is not None else 0
    return season_metrics(values, dates, dim=dim, threads=threads, **kwargs)


@xr.register_dataarray_accessor("ardolin")
class ArdolinAccessor:
    """``da.ardolin.<operation>(...)``: the functions of ``ardolin.xarray``
    with the DataArray as their first argument."""

    def __init__(self, da: xr.DataArray):
        self._da = da

    def pipeline(self, quality=None, **kwargs):
        return pipeline(self._da, quality, **kwargs)

    def bise(self, window, **kwargs):
        return bise(self._da, window, **kwargs)

    def runavg(self, window, **kwargs):
        return runavg(self._da, window, **kwargs)

    def savgol(self, coefficients=None, **kwargs):
        return savgol(self._da, coefficients, **kwargs)

    def gauss(self, width_scale, offset, **kwargs):
        return gauss(self._da, width_scale, offset, **kwargs)

    def asymgauss(self, width_scale, offset, **kwargs):
        return asymgauss(self._da, width_scale, offset, **kwargs)

    def sigmoid(self, baseline, amplitude, **kwargs):
        return sigmoid(self._da, baseline, amplitude, **kwargs)

    def season(self, dates=None, **kwargs):
        return season(self._da, dates, **kwargs)
