"""Reading and writing stacks of rasters as lazy xarray DataArrays.

A stack is what a user holds on disk: a multi-band GeoTIFF (one band per
period), a list of single-band files (one per date), or a NetCDF variable
with a time dimension. ``open_stack`` opens any of them lazily, chunked for
dask, as a DataArray with dims (time, y, x) holding the stored (raw) values,
with the source's nodata, scale and offset in its attributes, and its CRS
and transform (rioxarray's ``spatial_ref`` coordinate).

Outputs: ``ZarrOutput``, a Zarr store that workers of a cluster fill chunk
by chunk, resumable and marked complete only at the end, and
``write_geotiff``, a tiled GeoTIFF for one machine, written beside its final
name and renamed into place.
"""

from __future__ import annotations

import datetime as _dt
import json
import math
import os
import shutil
import threading
from pathlib import Path
from typing import Sequence

import numpy as np

# Attributes that describe the stored values and stop applying once the
# values have been converted to the index itself.
STORAGE_ATTRS = ("_FillValue", "missing_value", "nodata", "scale_factor", "add_offset",
                 "scales", "offsets")

STATUS_ATTR = "ardolin_status"
RUN_ATTR = "ardolin_run"
RUN_ID_ATTR = "ardolin_run_id"
# Where open_stack keeps the identities of the files it reads.
FILES_ENCODING = "ardolin_files"
_DONE = ".ardolin/done"


class StackError(ValueError):
    """A stack that cannot be read as asked; the message names the file."""


# ------------------------------------------------------------------ dates --

# datetime64[ns] holds about 292 years either side of 1970.
_NS_DAYS = 106751


def parse_dates(text_or_file: str) -> np.ndarray:
    """datetime64[ns] of the dates in a comma-separated list or a file holding
    them, one a line or comma-separated (a first line without digits is a
    header), in the forms the ardolin command's ``--dates`` takes: YYMMDD,
    YYYYMMDD or YYYY-MM-DD, all of one kind."""
    is_file = (any(ch not in "0123456789,- " for ch in text_or_file)
               or os.path.exists(text_or_file))
    text = text_or_file
    if is_file:
        try:
            text = Path(text_or_file).read_text()
        except OSError as err:
            raise StackError(f"{text_or_file}: cannot read the dates file ({err.strerror})") from None
    lines = text.split("\n")
    if lines and lines[0].strip() and not any(ch.isdigit() for ch in lines[0]):
        lines = lines[1:]
    tokens = [t.strip(" \t\r\"") for line in lines for t in line.split(",")]
    tokens = [t for t in tokens if t]
    if not tokens:
        raise StackError("--dates: no dates given")
    return dates_to_datetime(tokens, argument=text_or_file if is_file else "--dates")


def dates_to_datetime(dates, argument: str = "dates") -> np.ndarray:
    """datetime64[ns] of dates read by the library's date reader: YYMMDD
    (the century chosen as the library's full_year chooses it) or YYYYMMDD
    numbers, or texts of those or YYYY-MM-DD."""
    from ._dates import day_numbers
    days = day_numbers(dates, increasing=False, argument=argument, error=StackError)
    if days.size and np.abs(days).max() > _NS_DAYS:
        raise StackError(f"{argument}: a date beyond the years 1678 to 2261 that "
                         "datetime64[ns] holds")
    return days.astype(np.int64).astype("datetime64[D]").astype("datetime64[ns]")


def dates_from_names(paths: Sequence[str], pattern: str) -> np.ndarray:
    """datetime64[ns] read from each file's name with a strftime pattern
    (``NDVI_%Y%m%d.tif``), which must match the whole name; the files must
    come in date order, as their periods do."""
    dates = []
    for p in paths:
        name = os.path.basename(p)
        try:
            dates.append(_dt.datetime.strptime(name, pattern))
        except ValueError:
            raise StackError(f"{p}: the name does not match the date pattern '{pattern}'") from None
    for prev, cur, p in zip(dates, dates[1:], paths[1:]):
        if cur <= prev:
            raise StackError(f"{p}: dated {cur:%Y-%m-%d}, not after the file before it "
                             f"({prev:%Y-%m-%d}): give the files in date order")
    return np.array(dates, dtype="datetime64[ns]")


# ---------------------------------------------------------------- reading --

def _chunk_dict(chunks) -> dict:
    if isinstance(chunks, dict):
        return dict(chunks)
    c = int(chunks)
    if c < 1:
        raise StackError(f"chunks must be at least 1, got {c}")
    return {"y": c, "x": c}


def _is_path(path: str) -> bool:
    # Names GDAL resolves itself (/vsis3/..., NETCDF:"f.nc":v, URLs) are not files.
    return not ("://" in path or path.startswith("/vsi") or ":" in path)


def _require_file(path: str) -> None:
    if not _is_path(path):
        return
    if not os.path.exists(path):
        raise StackError(f"{path}: no such file")
    if os.path.isdir(path):
        raise StackError(f"{path}: is a directory, not a file")


_netcdf_lock = threading.Lock()


class _CheckedReader:
    """The stored values of one input, read where a chunk is computed (a
    cluster's worker, or this process), after checking that the files GDAL
    opens there are the ones described when the stack was opened: a worker
    in another folder, on another machine or after the file changed fails
    the chunk, naming the file, rather than reading another file's values.
    dask reads it through ``from_array``: ``reader[slices]`` is one chunk."""

    def __init__(self, path: str, files, shape, dtype, variable: str | None = None,
                 order: tuple = ()):
        self.path, self.files = path, tuple(files)
        self.shape, self.dtype, self.ndim = tuple(shape), np.dtype(dtype), len(shape)
        self.variable, self.order = variable, tuple(order)

    def __dask_tokenize__(self):
        return (self.path, [f.describe() for f in self.files], self.shape, str(self.dtype),
                self.variable, self.order)

    def _window(self, key) -> tuple[tuple[slice, ...], tuple]:
        """The slices to read for an index (dask may fold an int or a step
        into it), and the index that then applies to what was read."""
        key = key if isinstance(key, tuple) else (key,)
        key = key + (slice(None),) * (self.ndim - len(key))
        read, local = [], []
        for k, n in zip(key, self.shape):
            if isinstance(k, (int, np.integer)):
                i = int(k) + n if k < 0 else int(k)
                read.append(slice(i, i + 1))
                local.append(0)
            elif isinstance(k, slice) and (k.step or 1) > 0:
                start, stop, step = k.indices(n)
                read.append(slice(start, max(start, stop)))
                local.append(slice(None, None, step))
            else:
                read.append(slice(0, n))
                local.append(k)
        return tuple(read), tuple(local)

    def __getitem__(self, key):
        from . import _identity
        y, local = self._window(key)
        if self.variable is not None:  # NetCDF, read through xarray
            import xarray as xr
            _identity.check(self.files)
            # The netCDF and HDF5 libraries are not thread-safe, and each
            # chunk opens the file anew: one read at a time in a process
            # (several at once failed now and then with "NetCDF: Not a
            # valid ID").
            with _netcdf_lock, xr.open_dataset(self.path, mask_and_scale=False,
                                               cache=False) as ds:
                da = ds[self.variable].transpose(*self.order)
                return np.asarray(da[y].values, dtype=self.dtype)[local]
        import rasterio
        from rasterio.windows import Window
        band, rows, cols = y
        with rasterio.open(self.path) as src:
            _identity.check(self.files, [os.path.abspath(n) if _identity.is_local(n) else n
                                         for n in src.files])
            window = Window(cols.start, rows.start, cols.stop - cols.start,
                            rows.stop - rows.start)
            out = src.read(list(range(band.start + 1, band.stop + 1)), window=window)
        return np.asarray(out, dtype=self.dtype)[local]


def _checked_data(reader: _CheckedReader, chunks: tuple):
    import dask.array
    from dask.base import tokenize
    return dask.array.from_array(reader, chunks=chunks, lock=False, asarray=True,
                                 name=f"read-{tokenize(reader)}",
                                 meta=np.empty((0,) * reader.ndim, dtype=reader.dtype))


def _open_raster(path: str, chunks: dict, known=None):
    import rioxarray
    import rasterio
    from . import _identity
    _require_file(path)
    try:
        # The coordinates and attributes; the values come through a checked
        # reader, each task opening its own handle, so the threads of a
        # worker read at the same time.
        da = rioxarray.open_rasterio(path, chunks={"band": -1, **chunks}, lock=False,
                                     mask_and_scale=False)
    except (rasterio.errors.RasterioIOError, OSError) as err:
        raise StackError(f"{path}: not a raster that can be read ({err})") from None
    if isinstance(da, list) or "band" not in da.dims:
        raise StackError(f"{path}: holds several variables; name one, "
                         "for example NETCDF:\"file.nc\":NDVI")
    with rasterio.open(path) as src:
        scales = set(src.scales)
        offsets = set(src.offsets)
        nodatas = set(src.nodatavals)
        dtype = src.dtypes[0]
        descriptions = src.descriptions
        names = [os.path.abspath(n) if _identity.is_local(n) else n for n in src.files]
    if len(scales) > 1 or len(offsets) > 1:
        raise StackError(f"{path}: the bands carry different scale factors or offsets; "
                         "give the scale and offset to use")
    if len(nodatas) > 1:
        raise StackError(f"{path}: the bands carry different nodata values")
    files = _identity.take_over(_identity.identities([path] + names), known)
    reader = _CheckedReader(path, files, da.shape, da.dtype)
    da = da.copy(data=_checked_data(reader, da.data.chunks))
    info = {"scale": scales.pop(), "offset": offsets.pop(), "nodata": nodatas.pop(),
            "dtype": dtype, "descriptions": descriptions, "files": files}
    return da, info


def _source_attrs(da, info: dict) -> dict:
    attrs = {k: v for k, v in da.attrs.items() if k not in STORAGE_ATTRS and k != "long_name"}
    nodata = info["nodata"]
    if nodata is not None and not math.isnan(nodata):
        # A float32 band's nodata is compared as float32, as GDAL stores it.
        nodata = float(np.float32(nodata)) if info["dtype"] == "float32" else float(nodata)
        attrs["nodata"] = nodata
    attrs["scale_factor"] = float(info["scale"])
    attrs["add_offset"] = float(info["offset"])
    return attrs


def open_stack(inputs: str | Sequence[str], *, dates: Sequence | str | None = None,
               date_pattern: str | None = None, chunks=512, variable: str | None = None,
               time_dim: str = "time", known_files=None):
    """Opens a stack lazily as a DataArray (time, y, x) of stored values.

    inputs: one raster with a band per period, several single-band rasters
    in period order, or one NetCDF file (``variable`` names its variable
    when it holds several; ``time_dim`` its time dimension). dates: YYMMDD,
    YYYYMMDD or YYYY-MM-DD dates (a list, or text as the command's
    ``--dates``), or datetimes;
    date_pattern: a strftime pattern over the file names of a list. Without
    either, the time coordinate is the period number, from 1. chunks: the
    size of a chunk in y and x (or a dict per dim); time is one chunk.

    Attributes: ``nodata`` (when the source has one), ``scale_factor`` and
    ``add_offset``; the values are left as stored. Every chunk checks,
    where it is read, that the files are those seen here (``files_read``);
    known_files: identities with content checksums, for files that other
    processes may see under other device and inode numbers.
    """
    paths = [inputs] if isinstance(inputs, (str, os.PathLike)) else list(inputs)
    paths = [os.fspath(p) for p in paths]
    if not paths:
        raise StackError("no input given")
    for p in paths:
        _require_file(p)
    # Absolute names, so that every process that reads a chunk reads the
    # file this one sees, whatever its own folder.
    paths = [os.path.abspath(p) if _is_path(p) else p for p in paths]
    if dates is not None and date_pattern:
        raise StackError("give the dates or a date pattern, not both")
    c = _chunk_dict(chunks)
    if len(paths) == 1 and paths[0].lower().endswith((".nc", ".nc4", ".netcdf")):
        if date_pattern:
            raise StackError("a date pattern reads the dates of a list of files; "
                             f"{paths[0]} is one file")
        da = _open_netcdf(paths[0], c, variable, time_dim, known_files)
    else:
        if variable is not None:
            raise StackError("a variable is named only for a NetCDF input")
        da = _open_rasters(paths, c, date_pattern, known_files)
    files = da.encoding.get(FILES_ENCODING, ())
    n = da.sizes["time"]
    if dates is not None:
        values = parse_dates(dates) if isinstance(dates, str) else np.asarray(dates)
        if values.dtype.kind != "M":
            values = dates_to_datetime(values)
        if values.size != n:
            raise StackError(f"{paths[0]}: {n} periods but {values.size} dates: "
                             "the bands do not match the dates")
        da = da.assign_coords(time=values)
    da.encoding[FILES_ENCODING] = files
    return da


def files_read(da) -> tuple:
    """The identities of the files a stack opened by ``open_stack`` reads
    (each file once, VRT sources and side-car files included), as its
    chunks check them before reading."""
    return tuple(da.encoding.get(FILES_ENCODING, ()))


def _open_rasters(paths: list[str], chunks: dict, date_pattern: str | None, known=None):
    import xarray as xr
    if len(paths) == 1:
        if date_pattern:
            raise StackError("a date pattern reads the dates of a list of files; "
                             f"{paths[0]} is one file with its bands")
        da, info = _open_raster(paths[0], chunks, known)
        da = da.rename(band="time")
        da.attrs = _source_attrs(da, info)
        if any(info["descriptions"]):
            da = da.assign_coords(band_name=("time", [d or "" for d in info["descriptions"]]))
        da.encoding[FILES_ENCODING] = info["files"]
        return da

    layers = []
    first = None
    files = []
    for p in paths:
        da, info = _open_raster(p, chunks, known)
        files += [f for f in info["files"] if f not in files]
        if da.sizes["band"] != 1:
            raise StackError(f"{p}: {da.sizes['band']} bands; a list of files takes one "
                             "single-band file per period")
        if first is None:
            first = (da, info, p)
        else:
            f_da, f_info, f_path = first
            if (da.sizes["y"], da.sizes["x"]) != (f_da.sizes["y"], f_da.sizes["x"]):
                raise StackError(f"{p}: {da.sizes['x']} x {da.sizes['y']} pixels, but {f_path} "
                                 f"has {f_da.sizes['x']} x {f_da.sizes['y']}: the rasters "
                                 "differ in size")
            for key, what in (("nodata", "nodata value"), ("scale", "scale factor"),
                              ("offset", "offset")):
                a, b = info[key], f_info[key]
                if not (a == b or (a is not None and b is not None and math.isnan(a)
                                   and math.isnan(b))):
                    raise StackError(f"{p}: {what} {a}, but {f_path} has {b}")
        layers.append(da.squeeze("band", drop=True))
    f_da, f_info, _ = first
    stack = xr.concat(layers, dim="time", coords="minimal", compat="override",
                      combine_attrs="override")
    stack = stack.chunk({"time": -1})
    stack.attrs = _source_attrs(f_da, f_info)
    if date_pattern:
        stack = stack.assign_coords(time=dates_from_names(paths, date_pattern))
    else:
        stack = stack.assign_coords(time=np.arange(1, len(paths) + 1))
        stack = stack.assign_coords(band_name=("time", [Path(p).stem for p in paths]))
    stack.encoding[FILES_ENCODING] = tuple(files)
    return stack


def _open_netcdf(path: str, chunks: dict, variable: str | None, time_dim: str, known=None):
    import xarray as xr
    from . import _identity
    _require_file(path)
    try:
        ds = xr.open_dataset(path, mask_and_scale=False, cache=False)
    except (OSError, ValueError) as err:
        raise StackError(f"{path}: not a NetCDF file that can be read ({err})") from None
    names = [v for v in ds.data_vars if time_dim in ds[v].dims and ds[v].ndim == 3]
    if variable is None:
        if len(names) != 1:
            raise StackError(f"{path}: {len(names)} variables with a {time_dim} dimension "
                             f"({', '.join(names)}); name the one to use")
        variable = names[0]
    elif variable not in ds.data_vars:
        raise StackError(f"{path}: no variable named {variable}")
    da = ds[variable]
    if time_dim not in da.dims or da.ndim != 3:
        raise StackError(f"{path}: {variable} has dims {da.dims}; a stack has "
                         f"{time_dim} and two spatial dims")
    spatial = [d for d in da.dims if d != time_dim]
    order = (time_dim, *spatial)
    da = da.transpose(*order)
    files = _identity.take_over(_identity.identities([path]), known)
    reader = _CheckedReader(path, files, da.shape, da.dtype, variable=variable, order=order)
    import dask.array
    sizes = dask.array.core.normalize_chunks(
        (-1, chunks.get("y", -1), chunks.get("x", -1)), da.shape, dtype=da.dtype)
    da = da.copy(data=_checked_data(reader, sizes))
    if time_dim != "time":
        da = da.rename({time_dim: "time"})
    nodata = da.attrs.get("_FillValue", da.attrs.get("missing_value", da.encoding.get("_FillValue")))
    info = {"scale": da.attrs.get("scale_factor", 1.0), "offset": da.attrs.get("add_offset", 0.0),
            "nodata": None if nodata is None else float(np.asarray(nodata).ravel()[0]),
            "dtype": str(da.dtype), "descriptions": ()}
    attrs = _source_attrs(da, info)
    da.attrs = attrs
    da.encoding[FILES_ENCODING] = files
    return da


# ---------------------------------------------------------------- writing --

def _spatial(da):
    """CRS (WKT) and GDAL geotransform of a DataArray, when it has them."""
    try:
        crs = da.rio.crs
        transform = da.rio.transform()
    except Exception:  # no spatial dims or coords rioxarray recognises
        return None, None
    wkt = crs.to_wkt() if crs is not None else None
    return wkt, list(transform.to_gdal())


def georeference_attrs(da) -> dict:
    """``crs_wkt`` and ``transform`` (GDAL order) for writing beside the data."""
    wkt, transform = _spatial(da)
    out = {}
    if wkt:
        out["crs_wkt"] = wkt
    if transform:
        out["transform"] = transform
    return out


def write_geotiff(da, path: str | os.PathLike, *, overwrite: bool = False, lock=None,
                  blocksize: int = 256) -> None:
    """Writes a (time, y, x) or (y, x, time) DataArray as a tiled, compressed
    float64 GeoTIFF, one band per period, NaN as nodata. The file is written
    beside its final name and renamed into place once complete; an existing
    file is replaced only with ``overwrite``. ``lock``: a lock shared by all
    writers (a ``distributed.Lock`` on a cluster; a thread lock by default).
    """
    path = os.fspath(path)
    if os.path.exists(path) and not overwrite:
        raise FileExistsError(f"{path}: exists; use overwrite to replace it")
    spatial = [d for d in da.dims if d != "time"]
    da = da.transpose("time", *spatial).astype(np.float64)
    da = da.rio.write_nodata(np.nan, encoded=False)
    tmp = path + ".partial.tif"
    try:
        da.rio.to_raster(tmp, tiled=True, blockxsize=blocksize, blockysize=blocksize,
                         compress="DEFLATE", BIGTIFF="IF_SAFER",
                         lock=lock if lock is not None else threading.Lock(),
                         windowed=True)
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.remove(tmp)
        raise


class _DurableDirectoryStore:
    """Built on first use (zarr is optional): a DirectoryStore whose files
    reach the disk before they are renamed into place."""
    cls = None

    @classmethod
    def get(cls):
        if cls.cls is None:
            import zarr

            class DurableDirectoryStore(zarr.storage.DirectoryStore):
                @staticmethod
                def _tofile(a, fn):
                    with open(fn, mode="wb") as f:
                        f.write(a)
                        f.flush()
                        os.fsync(f.fileno())
            cls.cls = DurableDirectoryStore
        return cls.cls


def is_url(location: str) -> bool:
    return "://" in location


def zarr_store(location: str):
    """The store at a path (files written durably, renamed into place) or an
    fsspec URL (``s3://bucket/out.zarr``: one object per chunk)."""
    import zarr
    if is_url(location):
        return zarr.storage.FSStore(location)
    return _DurableDirectoryStore.get()(location)


def _chunk_key(index: Sequence[int]) -> str:
    return ".".join(str(i) for i in index)


def chunk_regions(chunks: Sequence[Sequence[int]]) -> list[tuple[tuple[int, ...], tuple[slice, ...]]]:
    """Every chunk's index and region, from dask's chunks."""
    import itertools
    starts = [np.concatenate([[0], np.cumsum(c)]) for c in chunks]
    out = []
    for index in itertools.product(*(range(len(c)) for c in chunks)):
        region = tuple(slice(int(s[i]), int(s[i + 1])) for s, i in zip(starts, index))
        out.append((index, region))
    return out


# One open array per process and store, reused by every chunk a worker
# writes for the same run. A store replaced by another run (--overwrite,
# other chunks) carries another run id, so an array opened for the old one
# is never used on it.
_arrays: dict = {}
_arrays_lock = threading.Lock()


class StoreChanged(RuntimeError):
    """The store at a location is not the one a chunk was computed for."""


def _run_id_of(store) -> str | None:
    try:
        raw = store[".zattrs"]
    except KeyError:
        return None
    try:
        return json.loads(raw).get(RUN_ID_ATTR)
    except (ValueError, AttributeError):
        return None


def _open_array(location: str, name: str, run_id: str):
    import zarr
    store = zarr_store(location)
    found = _run_id_of(store)
    if found != run_id:
        raise StoreChanged(f"{location}: holds another run's store (run {found}), not the "
                           f"one this chunk is for (run {run_id})")
    key = (location, name, run_id)
    with _arrays_lock:
        array = _arrays.get(key)
        if array is None:
            for old in [k for k in _arrays if k[:2] == key[:2]]:
                del _arrays[old]
            array = zarr.open_array(store=store, path=name, mode="r+", write_empty_chunks=True)
            _arrays[key] = array
    return array


def _stored_key(name: str, index: Sequence[int]) -> str:
    return f"{name}/{_chunk_key(index)}"


def write_chunk(location: str, name: str, run_id: str, index: Sequence[int],
                region: Sequence[slice], values: np.ndarray) -> tuple[int, ...]:
    """Writes one chunk into the store of run ``run_id``, then marks it done
    with the checksum of what the store holds for it. Runs on a worker.

    The chunk is written whole (the store replaces the object at once), so
    a worker killed meanwhile leaves the chunk as it was; the mark follows
    the data, so a marked chunk is always in the store, and a chunk damaged
    later no longer matches its mark."""
    from . import _checksum
    array = _open_array(location, name, run_id)
    array[tuple(region)] = values
    stored = array.store[_stored_key(name, index)]
    array.store[f"{_DONE}/{_chunk_key(index)}"] = _checksum.of_bytes(stored).encode()
    return tuple(index)


def verify_chunk(location: str, name: str, index: Sequence[int], record: str) -> bool:
    """Whether the chunk in the store still has the checksum its mark
    recorded. Runs on a worker."""
    from . import _checksum
    try:
        stored = zarr_store(location)[_stored_key(name, index)]
    except KeyError:
        return False
    return _checksum.matches(record, stored)


class ZarrOutput:
    """A Zarr store holding one variable, filled chunk by chunk.

    The store's root attributes say whose it is and how far it got:
    ``ardolin_run`` (the description of the run that made it),
    ``ardolin_run_id`` (an id of its own, which every chunk written into it
    carries) and ``ardolin_status`` ("incomplete" until every chunk is in
    and verified, then "complete"). A chunk is marked done once written, its mark holding the
    checksum of the stored chunk; a rerun with the same description takes
    over the marked chunks whose checksum still matches.
    """

    def __init__(self, location: str | os.PathLike):
        self.location = os.fspath(location)
        if not is_url(self.location) and os.path.exists(self.location) \
                and not os.path.isdir(self.location):
            raise StackError(f"{self.location}: is a file, not a Zarr store (a folder); "
                             "choose another output name")
        self.store = zarr_store(self.location)

    def _root_attrs(self) -> dict | None:
        raw = self.store.get(".zattrs") if ".zgroup" in self.store else None
        return json.loads(raw) if raw is not None else None

    def state(self) -> str:
        """"absent", "complete", "incomplete" (a run of ours that stopped) or
        "foreign" (something this package did not make)."""
        if is_url(self.location):
            empty = not list(self.store.keys())
        else:
            if not os.path.exists(self.location):
                return "absent"
            empty = os.path.isdir(self.location) and not os.listdir(self.location)
            if not os.path.isdir(self.location):
                return "foreign"
        if empty:
            return "absent"
        attrs = self._root_attrs()
        if not attrs or RUN_ATTR not in attrs:
            return "foreign"
        return "complete" if attrs.get(STATUS_ATTR) == "complete" else "incomplete"

    def lock(self) -> None:
        """Takes the store's lock (a local store only: on object storage
        nothing can hold one), or refuses when another run holds it. The
        lock lasts as long as this process, and ends with it."""
        if is_url(self.location):
            return
        import fcntl
        folder = os.path.join(self.location, ".ardolin")
        os.makedirs(folder, exist_ok=True)
        fd = os.open(os.path.join(folder, "lock"), os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o644)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            os.close(fd)
            raise StackError(f"{self.location}: another run is writing it (its lock is held); "
                             "wait for it to end or choose another output name") from None
        self._lock_fd = fd

    def description(self) -> str | None:
        attrs = self._root_attrs() or {}
        return attrs.get(RUN_ATTR)

    def run_id(self) -> str | None:
        """The id of the run that created the store, which every chunk
        written into it carries."""
        return (self._root_attrs() or {}).get(RUN_ID_ATTR)

    def remove(self) -> None:
        if is_url(self.location):
            import fsspec
            fs, path = fsspec.core.url_to_fs(self.location)
            if fs.exists(path):
                fs.rm(path, recursive=True)
        elif os.path.isdir(self.location):
            shutil.rmtree(self.location)
        elif os.path.exists(self.location):
            os.remove(self.location)

    def create(self, result, name: str, description: str) -> str:
        """Writes the metadata and coordinates of ``result`` (a dask-backed
        DataArray) as variable ``name``, without computing it; returns the
        new run id written in the store."""
        import uuid
        import dask.array
        import xarray as xr
        georeference = georeference_attrs(result)
        template = xr.DataArray(
            dask.array.zeros(result.shape, chunks=result.data.chunks, dtype=np.float64),
            dims=result.dims, coords=result.coords, attrs={**result.attrs, **georeference})
        ds = xr.Dataset({name: template})
        run_id = uuid.uuid4().hex
        ds.attrs = {RUN_ATTR: description, RUN_ID_ATTR: run_id, STATUS_ATTR: "incomplete",
                    **georeference}
        chunk_shape = tuple(c[0] for c in result.data.chunks)
        for v in list(ds.variables):
            ds[v].encoding.clear()
        ds.to_zarr(self.store, mode="w-", compute=False, consolidated=False,
                   encoding={name: {"chunks": chunk_shape, "_FillValue": np.nan,
                                    "dtype": "float64"}})
        return run_id

    def done(self, name: str) -> dict[tuple[int, ...], str]:
        """The chunks of variable ``name`` marked done whose data is in the
        store, with the checksum each mark recorded (a chunk that is all NaN
        is stored too: every write is kept)."""
        try:
            marks = self.store.listdir(_DONE)
        except (KeyError, FileNotFoundError):
            marks = []
        present = set(self.store.listdir(name))
        out = {}
        for m in marks:
            if m not in present or not all(p.isdigit() for p in m.split(".")):
                continue
            try:
                record = bytes(self.store[f"{_DONE}/{m}"]).decode("ascii", "replace")
            except KeyError:
                continue
            out[tuple(int(i) for i in m.split("."))] = record
        return out

    def finish(self) -> None:
        """Marks the store complete and consolidates its metadata, so that
        readers open it with one request."""
        import zarr
        root = zarr.open_group(store=self.store, mode="r+")
        root.attrs[STATUS_ATTR] = "complete"
        zarr.consolidate_metadata(self.store)
