"""Stacks on disk and the da.ardolin accessor: lazy, one task per chunk,
metadata kept, the source's nodata and scaling honoured, every input form
giving the same result as one in-process call of the pipeline."""

import os

import numpy as np
import pytest

xr = pytest.importorskip("xarray")
dask = pytest.importorskip("dask")
rasterio = pytest.importorskip("rasterio")
pytest.importorskip("rioxarray")

from rasterio.transform import from_origin  # noqa: E402

import ardolin.xarray as ax  # noqa: E402
from ardolin import stacks  # noqa: E402
from ardolin.pipeline import Pipeline, run  # noqa: E402

NODATA = -3000
DATES = [200101 + 16 * k for k in range(2)] + [200201, 200217, 200305, 200321]


def profile(rows, cols, count, nodata=NODATA):
    return dict(driver="GTiff", width=cols, height=rows, count=count, dtype="int16",
                crs="EPSG:32633", transform=from_origin(500000, 6000000, 250, 250),
                nodata=nodata, tiled=True, blockxsize=16, blockysize=16)


@pytest.fixture
def raw(rng):
    """(time, y, x) NDVI x 10000 with nodata, 6 periods of 20 x 30 pixels."""
    values = rng.integers(500, 9000, (6, 20, 30)).astype(np.int16)
    values[rng.random(values.shape) < 0.1] = NODATA
    return values


@pytest.fixture
def tif(tmp_path, raw):
    path = tmp_path / "stack.tif"
    with rasterio.open(path, "w", **profile(20, 30, 6)) as dst:
        dst.write(raw)
        dst.scales = (1e-4,) * 6
    return str(path)


def want(raw, **steps):
    params = Pipeline(scale=1e-4, nodata=NODATA, **steps)
    return np.moveaxis(run(np.moveaxis(raw, 0, -1), params, threads=None), -1, 0)


def same_bits(got, expected):
    got = np.asarray(got)
    assert np.array_equal(np.isnan(got), np.isnan(expected))
    assert got[~np.isnan(got)].tobytes() == expected[~np.isnan(expected)].tobytes()


def refuse_compute(*args, **kwargs):
    raise AssertionError("computed while it should have stayed lazy")


def test_lazy_one_task_per_chunk_metadata_kept(tif, raw):
    stack = stacks.open_stack(tif, chunks=8, dates=",".join(f"{d:06d}" for d in DATES))
    with dask.config.set(scheduler=refuse_compute):
        fit = stack.ardolin.pipeline(filter="bise", window=3, fit="gauss", width_scale=0.1,
                                     offset=0.0)
    chunked = fit.data
    layers = [name for name in chunked.dask.layers if name.startswith("pipeline_chunk-")]
    assert len(layers) == 1 and len(chunked.dask.layers[layers[0]]) == chunked.npartitions == 12
    assert fit.dims == ("time", "y", "x") and fit.name == "bise_gauss"
    assert str(fit["time"].values[2])[:10] == "2020-02-01"
    assert fit.rio.crs.to_epsg() == 32633 and fit.attrs["AREA_OR_POINT"] == "Area"
    assert not {"scale_factor", "nodata", "add_offset"} & set(fit.attrs)
    same_bits(fit.values, want(raw, filter="bise", window=3, fit="gauss"))


def test_time_split_across_chunks_is_rechunked_with_a_warning(tif, raw):
    stack = stacks.open_stack(tif, chunks=10).chunk({"time": 2})
    with pytest.warns(UserWarning, match="rechunking it into one"):
        out = stack.ardolin.bise(3)
    assert len(out.chunks[0]) == 1
    same_bits(out.values, want(raw, filter="bise", window=3))


# Each accessor method reaches the pipeline with its own parameters.
STEPS = [
    ("bise", (3,), {}, dict(filter="bise", window=3)),
    ("runavg", (5,), {}, dict(filter="runavg", window=5)),
    ("savgol", (), dict(window_length=5, polyorder=2), dict(filter="savgol", window_length=5,
                                                                polyorder=2)),
    ("savgol", ([0.25, 0.5, 0.25],), {}, dict(filter="savgol", coefficients=(0.25, 0.5, 0.25))),
    ("gauss", (0.2, 0.01), dict(min_valid=4), dict(fit="gauss", width_scale=0.2, offset=0.01,
                                                   min_valid=4)),
    ("asymgauss", (0.1, 0.0), {}, dict(fit="asymgauss", width_scale=0.1, offset=0.0)),
    ("sigmoid", (0.2, 0.55), {}, dict(fit="sigmoid", baseline=0.2, amplitude=0.55)),
]


@pytest.mark.parametrize("method,args,kwargs,steps", STEPS,
                         ids=[f"{s[0]}{i}" for i, s in enumerate(STEPS)])
def test_accessor_methods(tif, raw, method, args, kwargs, steps):
    stack = stacks.open_stack(tif, chunks=16)
    out = getattr(stack.ardolin, method)(*args, **kwargs)
    same_bits(out.values, want(raw, **steps))


def test_in_memory_any_dim_order_and_a_quality_mask(raw, rng):
    words = np.where(rng.random(raw.shape) < 0.2, 0x4000, 0).astype(np.int16)
    dims = ("y", "x", "time")
    values = xr.DataArray(np.moveaxis(raw, 0, -1), dims=dims,
                          attrs={"nodata": NODATA, "scale_factor": 1e-4})
    quality = xr.DataArray(np.moveaxis(words, 0, -1), dims=dims)
    out = ax.pipeline(values, quality, mask="cloud", filter="bise", window=2)
    assert out.dims == dims and isinstance(out.data, np.ndarray)
    masked = np.where(words == 0x4000, NODATA, raw)
    same_bits(np.moveaxis(out.values, -1, 0), want(masked, filter="bise", window=2))


@pytest.mark.parametrize("call,message", [
    (lambda s: s.ardolin.bise(0), "window"),
    (lambda s: s.ardolin.gauss(0.0, 0.0), "width"),
    (lambda s: s.ardolin.sigmoid(0.0, 1.0), "baseline"),
    (lambda s: s.ardolin.savgol([1.0, 2.0]), "coefficients"),
    (lambda s: s.ardolin.pipeline(mask="cloud"), "quality"),
    (lambda s: s.ardolin.bise(3, dim="band"), "no dimension 'band'"),
])
def test_bad_parameters_fail_before_any_task(tif, call, message):
    stack = stacks.open_stack(tif, chunks=16)
    with dask.config.set(scheduler=refuse_compute):
        with pytest.raises(ValueError, match=message):
            call(stack)


def write_files(folder, raw, names):
    paths = []
    for k, name in enumerate(names):
        path = folder / name
        with rasterio.open(path, "w", **profile(20, 30, 1)) as dst:
            dst.write(raw[k : k + 1])
            dst.scales = (1e-4,)
        paths.append(str(path))
    return paths


def test_file_list_with_dates_from_the_names(tmp_path, raw):
    names = [f"NDVI_20{d:06d}.tif" for d in DATES]
    paths = write_files(tmp_path, raw, names)
    stack = stacks.open_stack(paths, date_pattern="NDVI_%Y%m%d.tif", chunks=12)
    assert stack.dims == ("time", "y", "x") and len(stack.chunks[0]) == 1
    assert str(stack["time"].values[-1])[:10] == "2020-03-21"
    same_bits(stack.ardolin.bise(3).values, want(raw, filter="bise", window=3))

    with pytest.raises(stacks.StackError, match="date order"):
        stacks.open_stack(paths[::-1], date_pattern="NDVI_%Y%m%d.tif")
    with pytest.raises(stacks.StackError, match="does not match the date pattern"):
        stacks.open_stack(paths, date_pattern="EVI_%Y%m%d.tif")
    with pytest.raises(stacks.StackError, match="not both"):
        stacks.open_stack(paths, date_pattern="NDVI_%Y%m%d.tif", dates=DATES)
    with pytest.raises(stacks.StackError, match="6 periods but 2 dates"):
        stacks.open_stack(paths, dates="200101,200117")
    odd = tmp_path / "small.tif"
    with rasterio.open(odd, "w", **profile(10, 30, 1)) as dst:
        dst.write(raw[:1, :10])
    with pytest.raises(stacks.StackError, match="differ in size"):
        stacks.open_stack(paths[:2] + [str(odd)])


def test_netcdf_with_its_own_fill_value_and_scale(tmp_path, raw):
    path = tmp_path / "stack.nc"
    ds = xr.Dataset({"NDVI": (("time", "lat", "lon"), raw)},
                    coords={"time": np.arange(6), "lat": np.arange(20.0), "lon": np.arange(30.0)})
    ds["NDVI"].attrs = {"_FillValue": np.int16(NODATA), "scale_factor": 1e-4}
    ds.to_netcdf(path)
    stack = stacks.open_stack(str(path), chunks=7)
    assert stack.dims == ("time", "lat", "lon")
    same_bits(stack.ardolin.asymgauss(0.1, 0.0).values, want(raw, fit="asymgauss"))


def test_written_as_zarr_and_geotiff_with_the_crs(tif, raw, tmp_path):
    out = stacks.open_stack(tif, chunks=16).ardolin.bise(3)
    out.to_dataset().to_zarr(tmp_path / "bise.zarr")
    back = xr.open_zarr(tmp_path / "bise.zarr")["bise"]
    assert back.rio.crs.to_epsg() == 32633 and np.isnan(back.encoding["_FillValue"])
    same_bits(back.values, want(raw, filter="bise", window=3))

    path = tmp_path / "bise.tif"
    stacks.write_geotiff(out, path)
    with rasterio.open(path) as src:
        assert src.count == 6 and src.dtypes[0] == "float64" and np.isnan(src.nodata)
        assert src.profile["tiled"] and src.crs.to_epsg() == 32633
        same_bits(src.read(), want(raw, filter="bise", window=3))
    assert not [p for p in os.listdir(tmp_path) if "partial" in p]
    with pytest.raises(FileExistsError, match="overwrite"):
        stacks.write_geotiff(out, path)


def test_season_metrics_through_the_accessor(tif, raw):
    season = pytest.importorskip("ardolin.season", reason="ardolin.season is not installed")
    try:
        season._lib()
    except OSError as err:
        pytest.skip(f"the season layer's library is not found: {err}")
    stack = stacks.open_stack(tif, chunks=16, dates=",".join(f"{d:06d}" for d in DATES))
    with dask.config.set(scheduler=refuse_compute):
        metrics = stack.ardolin.season(min_valid=3)
    values = stack.ardolin.pipeline().compute()  # index values, in memory
    want_ds = season.season_metrics(values, stack["time"].values, dim="time", min_valid=3)
    for name in ("sos", "eos", "peak"):
        same_bits(metrics[name].values, want_ds[name].values)


def test_float32_nodata_compared_as_stored(tmp_path, rng):
    """A float32 band's nodata that no float32 holds exactly (-9999.9)
    still marks the pixels that hold its float32 neighbour."""
    values = rng.uniform(0.1, 0.9, (4, 5, 6)).astype(np.float32)
    values[:, 0, 0] = np.float32(-9999.9)
    path = tmp_path / "f32.tif"
    with rasterio.open(path, "w", **dict(profile(5, 6, 4), dtype="float32",
                                         nodata=-9999.9)) as dst:
        dst.write(values)
    out = stacks.open_stack(str(path), chunks=4).ardolin.pipeline().values
    assert np.isnan(out[:, 0, 0]).all() and not np.isnan(out[:, 1:, :]).any()
    assert out[:, 1:, :].tobytes() == values[:, 1:, :].astype(np.float64).tobytes()
