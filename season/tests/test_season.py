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


def _three_series():
    return np.stack([bell(), bell(200.0, 35.0, 40.0), 0.8 * bell(170.0)])


def _some_zero_weights():
    w = np.ones(DATES.size)
    w[::4] = 0.0  # every fourth period left out, the peak's among them
    return w


@pytest.mark.parametrize("as_dataarray, lazy", [(False, False), (True, False), (True, True)])
def test_weights_of_one_series_apply_to_every_series(as_dataarray, lazy):
    """Weights of shape (n,) broadcast to (P, n): every series is fitted
    with them, as with the weights spelt out in full and as each series
    alone. (They were read as P x n weights past their end.)"""
    values, w = _three_series(), _some_zero_weights()
    full = ardolin.season_metrics(values, DATES, weights=np.tile(w, (3, 1)))
    assert (full.status.values == 0).all()
    for k in range(3):
        alone = ardolin.season_metrics(values[k], DATES, weights=w)
        np.testing.assert_array_equal(full.sos.values[k], alone.sos.values)
    given = w
    if as_dataarray:
        values = xr.DataArray(values, dims=("site", "time"))
        values = values.chunk({"site": 1}) if lazy else values
        given = xr.DataArray(w, dims=("time",))
    ds = ardolin.season_metrics(values, DATES, weights=given).compute()
    np.testing.assert_array_equal(ds.sos.values, full.sos.values)
    np.testing.assert_array_equal(ds.n_valid.values, full.n_valid.values)


@pytest.mark.parametrize("weights", [
    np.ones(DATES.size - 1),
    np.ones((2, DATES.size)),
    np.ones((3, DATES.size, 1)),
    np.ones((DATES.size, 3)),
    xr.DataArray(np.ones((3, DATES.size)), dims=("pixel", "time")),
], ids=["short", "two_series_for_three", "extra_axis", "transposed", "foreign_dim"])
def test_weights_of_another_shape_are_refused(weights):
    values = _three_series()
    if isinstance(weights, xr.DataArray):
        values = xr.DataArray(values, dims=("site", "time"))
    with pytest.raises(ValueError, match=r"^weights: "):
        ardolin.season_metrics(values, DATES, weights=weights)


@pytest.mark.parametrize("scale, refused, status", [
    (1e160, True, None),
    (-1e160, True, None),
    (1e-160, False, 7),
    (1e90, False, 0),
])
def test_values_beyond_what_the_fit_represents(scale, refused, status):
    """Values beyond +-1e100 are refused naming values and the limit (their
    squares overflowed to an infinite RMSE); a season varying by less than
    1e-3 gets status 7 (it came back as its seed with status 0); in between
    the days are those of the unscaled series."""
    unit = ardolin.season_metrics(bell(), DATES)
    if refused:
        with pytest.raises(ValueError, match=r"^values: .*1e100"):
            ardolin.season_metrics(bell() * scale, DATES)
        return
    ds = ardolin.season_metrics(bell() * scale, DATES)
    assert (ds.status.values == status).all()
    if status == 0:
        np.testing.assert_allclose(ds.sos.values, unit.sos.values, atol=0.01)
        assert np.isfinite(ds.rmse.values).all()
    else:
        assert np.isnan(ds.sos.values).all() and np.isnan(ds.rmse.values).all()
        np.testing.assert_array_equal(ds.n_valid.values, unit.n_valid.values)


_YYYYMMDD = np.array([int(str(d).replace("-", "")) for d in DATES], dtype=np.int64)


@pytest.mark.parametrize("dates, kwargs, message", [
    (np.where(np.arange(DATES.size) == 3, _YYYYMMDD + 2 ** 32, _YYYYMMDD), {},
     r"^dates: date 4 \(4314977514\)"),  # 20010218 + 2 ** 32
    (_YYYYMMDD + 0.5, {}, r"^dates: date 1 \(20010101\.5\)"),
    (DATES, {"dim": "tme"}, r"^dim: .*'tme'"),
    (DATES, {"axis": 2}, r"^axis: .*2"),
    (DATES, {"season_start": 1.5}, r"^season_start: .*1\.5"),
    (DATES, {"season_start": 2 ** 32 + 1}, r"^season_start: 4294967297"),
    (DATES, {"season_start": 400}, r"^season_start: .*\(season_start = 400\)"),
    (DATES, {"threads": 2 ** 32}, r"^threads: 4294967296"),
    (DATES, {"threads": 1.5}, r"^threads: .*1\.5"),
    (DATES, {"threshold": None}, r"^threshold: .*None"),
])
def test_bad_arguments_named_with_their_value(dates, kwargs, message):
    """Each refusal names the argument and the value (dates beyond 32 bits
    wrapped, fractions were cut, a bad dim raised a bare KeyError, numbers
    beyond a C int wrapped)."""
    values = xr.DataArray(_three_series(), dims=("site", "time")) if "dim" in kwargs \
        else _three_series()
    with pytest.raises(ValueError, match=message):
        ardolin.season_metrics(values, dates, **kwargs)
