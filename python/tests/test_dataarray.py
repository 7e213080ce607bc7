"""xarray in, xarray out: dims, coords, attrs and name come back; a
dask-backed DataArray stays lazy, one task per chunk."""

import numpy as np
import pytest

import ardolin
from conftest import random_stack

xr = pytest.importorskip("xarray")
da = pytest.importorskip("dask.array")


def cube(values):
    """time first, as rasters are often stacked."""
    t, y, x = values.shape
    return xr.DataArray(values, dims=("time", "y", "x"), name="ndvi",
                        coords={"time": np.arange(t) * 16, "y": np.arange(y), "x": np.arange(x),
                                "spatial_ref": 0},
                        attrs={"units": "1", "long_name": "NDVI"})


OPS = [(ardolin.bise, (3,), {}),
       (ardolin.runavg, (3,), {}),
       (ardolin.savgol, (), {"window_length": 5, "polyorder": 2}),
       (ardolin.gauss, (0.1, 0.0), {}),
       (ardolin.asymgauss, (0.1, 0.0), {"min_valid": 3}),
       (ardolin.sigmoid, (0.2, 0.6), {"threads": 1})]


@pytest.mark.parametrize("fn,args,kwargs", OPS, ids=[o[0].__name__ for o in OPS])
def test_numpy_and_dask_backed(fn, args, kwargs, rng):
    values = random_stack(rng, (23, 4, 5))
    values[values == ardolin.GAP] = np.nan
    data = cube(values)
    want = fn(values, *args, axis=0, **kwargs)
    for given in (data, data.chunk({"y": 2, "x": 3})):
        got = fn(given, *args, dim="time", **kwargs)
        assert isinstance(got, xr.DataArray)
        assert got.dims == data.dims and got.name == "ndvi" and got.attrs == data.attrs
        assert got.coords.to_dataset().identical(data.coords.to_dataset())
        if given.chunks is not None:
            assert isinstance(got.data, da.Array) and got.chunks == given.chunks
        assert np.asarray(got).tobytes() == want.tobytes()
    # axis= works on a DataArray too.
    assert fn(data, *args, axis=0, **kwargs).values.tobytes() == want.tobytes()


def test_dask_stays_lazy_until_computed(rng):
    values = random_stack(rng, (6, 5, 23))
    calls = []

    def counted(block):
        calls.append(block.shape)
        return block

    source = da.from_array(values, chunks=(2, 5, -1)).map_blocks(
        counted, dtype=np.float64, meta=np.empty((0, 0, 0)))
    data = xr.DataArray(source, dims=("y", "x", "time"))
    fitted = ardolin.asymgauss(ardolin.bise(data, 3, gaps="marker"), 0.1, 0.0, dim="time")
    assert calls == []  # nothing computed yet
    graph = fitted.data.__dask_graph__()
    assert len(graph.layers[fitted.data.name]) == fitted.data.npartitions == 3
    got = fitted.compute()
    assert len(calls) == 3
    want = ardolin.asymgauss(ardolin.bise(values, 3, gaps="marker"), 0.1, 0.0)
    assert got.values.tobytes() == want.tobytes()


def test_lazy_calls_are_judged_at_once(rng):
    data = xr.DataArray(da.zeros((4, 10), chunks=(2, -1)), dims=("x", "time"))
    with pytest.raises(ardolin.ArgumentError, match="width_scale"):
        ardolin.gauss(data, 0.0, 0.0)
    with pytest.raises(ardolin.ArgumentError, match="window_length"):
        ardolin.savgol(data, window_length=21, polyorder=2)  # longer than the series allows
    split = xr.DataArray(da.zeros((4, 10), chunks=(2, 5)), dims=("x", "time"))
    with pytest.raises(ValueError, match=r"chunk\(\{'time': -1\}\)"):
        ardolin.bise(split, 3, dim="time")
    with pytest.raises(ValueError, match="not a dimension"):
        ardolin.bise(data, 3, dim="band")
    with pytest.raises(TypeError, match="not both"):
        ardolin.bise(data, 3, axis=1, dim="time")


def test_element_by_element_functions(rng):
    words = xr.DataArray(np.array([[0x4000, 0], [0x8000, 0x4001]]), dims=("y", "x"),
                         attrs={"source": "QA"})
    for given in (words, words.chunk({"y": 1})):
        cloudy = ardolin.cloud_mask(given)
        assert isinstance(cloudy, xr.DataArray) and cloudy.attrs == {"source": "QA"}
        np.testing.assert_array_equal(cloudy.values, [[1, 0], [0, 1]])
        assert ardolin.bits(given).values[0, 1] == "0" * 16
