"""ardolin.season_metrics: numpy and xarray in, a Dataset out; NaN for a
pixel without data; dask stays lazy; bad arguments raise ValueError."""
import numpy as np
import pytest
import xarray as xr

import ardolin
from ardolin import _version, season

DATES = np.arange("2001-01-01", "2004-01-01", 16, dtype="datetime64[D]")


def bell(centre=190.0, left=28.0, right=45.0):
    t = (DATES - DATES.astype("datetime64[Y]")).astype(float)
    return 0.15 + 0.6 * np.exp(-0.5 * ((t - centre) / np.where(t <= centre, left, right)) ** 2)


def test_numpy_in_dataset_out():
    values = np.stack([bell(), np.full(DATES.size, np.nan)])
    ds = ardolin.season_metrics(values, DATES)
    assert ds.sizes == {"dim_0": 2, "season": 3}
    assert list(ds.season_year.values) == [2001, 2002, 2003]
    # Day 191 of the year is the centre (day 190 after 1 January).
    np.testing.assert_allclose(ds.pos.values[0], 191, atol=1)
    np.testing.assert_allclose(ds.sos.values[0], 191 - 28 * np.sqrt(2 * np.log(5)), atol=0.1)
    assert (ds.status.values[1] == 1).all() and np.isnan(ds.sos.values[1]).all()
    # YYYYMMDD integers and YYYY-MM-DD texts name the same days.
    ints = np.array([int(str(d).replace("-", "")) for d in DATES])
    for same_days in (ints, [str(d) for d in DATES]):
        same = ardolin.season_metrics(values, same_days)
        np.testing.assert_array_equal(same.sos.values, ds.sos.values)


def test_dataarray_keeps_dims_and_stays_lazy():
    da = xr.DataArray(np.stack([bell(), bell(200.0)]), dims=("site", "time"),
                      coords={"site": ["a", "b"], "time": DATES}, attrs={"units": "1"})
    lazy = ardolin.season_metrics(da.chunk({"site": 1}), DATES, dim="time")
    assert lazy.sos.chunks is not None  # still dask, nothing computed
    eager = ardolin.season_metrics(da, DATES, dim="time")
    assert eager.sos.dims == ("site", "season")
    assert list(eager.site.values) == ["a", "b"]
    np.testing.assert_array_equal(lazy.compute().pos.values, eager.pos.values)
    np.testing.assert_allclose(eager.pos.values[1], 201, atol=1)


@pytest.mark.parametrize("kwargs, message", [
    ({"model": "gauss"}, "model"),
    ({"seasons": "monthly"}, "seasons"),
    ({"threshold": 1.5}, "threshold"),
    ({"season_start": 0}, "season_start"),
    ({"width_scale": 0.0}, "width_scale"),
])
def test_bad_arguments(kwargs, message):
    with pytest.raises(ValueError, match=message):
        ardolin.season_metrics(bell(), DATES, **kwargs)


def test_a_season_library_of_another_version_is_refused(monkeypatch):
    lib = season._lib()
    found = lib.ardolin_season_version().decode()
    assert found == ardolin.__version__
    monkeypatch.setattr(season, "_season", None)
    monkeypatch.setattr(_version, "__version__", "9.9.9")
    with pytest.raises(OSError, match=r"^ardolin: \S*libardolin_season\S* is version "
                       + found.replace(".", r"\.") + r", this Python package is version 9\.9\.9;"
                       r"[^\n]*$"):
        season._lib()
