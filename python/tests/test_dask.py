"""Chunked arrays: xarray.apply_ufunc with dask="parallelized", on dask's
own threads and on a small dask.distributed cluster, give exactly the
in-memory result."""

import numpy as np
import pytest

import ardolin
from conftest import random_stack

xr = pytest.importorskip("xarray")
dask = pytest.importorskip("dask")
distributed = pytest.importorskip("distributed")


def along_time(fn, data, **kwargs):
    return xr.apply_ufunc(
        fn, data, input_core_dims=[["time"]], output_core_dims=[["time"]],
        dask="parallelized", output_dtypes=[np.float64], kwargs=kwargs)


def stack_array(values):
    y, x, t = values.shape
    return xr.DataArray(values, dims=("y", "x", "time"),
                        coords={"y": np.arange(y), "x": np.arange(x), "time": np.arange(t)})


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
        dashboard_address=None, protocol="tcp", silence_logs=40)
    with distributed.Client(cluster) as c:
        yield c
    cluster.close()


# Time need not be the last axis of the data: apply_ufunc moves it there.
OPS = [(ardolin.bise, {"window": 3}),
       (ardolin.savgol, {"window_length": 5, "polyorder": 2}),
       (ardolin.asymgauss, {"width_scale": 0.1, "offset": 0.0, "threads": 1})]


@pytest.mark.parametrize("fn,kwargs", OPS, ids=[f.__name__ for f, _ in OPS])
def test_threaded_scheduler(fn, kwargs, rng):
    values = random_stack(rng, (6, 5, 23))
    data = stack_array(values).transpose("time", "y", "x").chunk({"y": 2, "x": 3, "time": -1})
    got = along_time(fn, data, **kwargs).compute(scheduler="threads")
    want = fn(values, **kwargs)
    assert got.dims == ("y", "x", "time")
    assert got.values.tobytes() == want.tobytes()


def test_scalar_arguments_through_apply_ufunc(rng):
    """apply_ufunc hands scalar arguments over as 0-d arrays."""
    values = random_stack(rng, (4, 3, 12))
    data = stack_array(values).chunk({"y": 2, "time": -1})
    got = xr.apply_ufunc(ardolin.gauss, data, 0.1, 0.0, input_core_dims=[["time"], [], []],
                         output_core_dims=[["time"]], dask="parallelized",
                         output_dtypes=[np.float64]).compute(scheduler="threads")
    assert got.values.tobytes() == ardolin.gauss(values, 0.1, 0.0).tobytes()


def test_distributed_cluster(client, rng):
    values = random_stack(rng, (8, 6, 36))
    data = stack_array(values).chunk({"y": 3, "x": 2, "time": -1})
    assert data.data.npartitions == 9
    envelope = along_time(ardolin.bise, data, window=3)
    fitted = along_time(ardolin.asymgauss, envelope, width_scale=0.1, offset=0.0, threads=1)
    got = client.compute(fitted.data).result()
    want = ardolin.asymgauss(ardolin.bise(values, 3), 0.1, 0.0)
    assert got.tobytes() == want.tobytes()


def test_real_sites_on_the_cluster(client, phenofit_ndvi):
    """The ten real sites, one chunk of two sites per task, each year of
    23 composites fitted on its own."""
    years = phenofit_ndvi[:, : 23 * 18].reshape(10, 18, 23)
    data = xr.DataArray(years, dims=("site", "year", "time")).chunk({"site": 2, "year": 6, "time": -1})
    smoothed = along_time(ardolin.savgol, data, window_length=5, polyorder=2)
    got = client.compute(along_time(ardolin.gauss, smoothed, width_scale=0.1, offset=0.0).data).result()
    want = ardolin.gauss(ardolin.savgol(years, window_length=5, polyorder=2), 0.1, 0.0)
    assert got.tobytes() == want.tobytes()
