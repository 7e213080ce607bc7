"""Gaps the ecosystem's way: NaN and masked elements in are missing, NaN
out is a gap, and a pixel without enough observations is NaN throughout."""

import numpy as np
import pytest

import ardolin

G = ardolin.GAP
NAN = np.nan


def test_nan_is_missing_and_gaps_come_back_as_nan(capfd):
    series = np.array([0.5, NAN, 0.7, 0.6, NAN, 0.8])
    marked = np.where(np.isnan(series), G, series)
    for op, args in [("bise", (3,)), ("runavg", (3,)), ("savgol", ([1, 10, 100],))]:
        got = getattr(ardolin, op)(series, *args)
        raw = getattr(ardolin, op)(marked, *args, gaps="marker")
        np.testing.assert_array_equal(got, np.where(raw == G, NAN, raw), err_msg=op)
    # A NaN never reaches the running average as NaN, so it prints nothing.
    assert capfd.readouterr().out == ""


def test_marker_mode_hands_nan_to_the_library(capfd):
    got = ardolin.runavg(np.array([1.0, NAN, 3.0, 5.0]), 3, gaps="marker")
    assert got[1] == G
    assert "Unvalid position" in capfd.readouterr().out


def test_masked_elements_are_missing():
    values = np.array([[4.0, 5.0, 99.0, 6.0, 5.0], [1.0, 2.0, 3.0, 4.0, 5.0]])
    masked = np.ma.masked_array(values, mask=[[0, 0, 1, 0, 0], [0] * 5])
    got = ardolin.bise(masked, 3)
    want = ardolin.bise(np.where(masked.mask, NAN, values), 3)
    assert isinstance(got, np.ma.MaskedArray)
    np.testing.assert_array_equal(got.filled(NAN), want)
    np.testing.assert_array_equal(got.mask, np.isnan(want))
    # With the library's markers a masked element is its gap marker.
    raw = ardolin.bise(masked, 3, gaps="marker")
    np.testing.assert_array_equal(raw.data, ardolin.bise(np.where(masked.mask, G, values), 3,
                                                         gaps="marker"))


FITS = [("gauss", (0.1, 0.0)), ("asymgauss", (0.1, 0.0)), ("sigmoid", (0.3, 0.4))]


@pytest.mark.parametrize("op,params", FITS, ids=[f[0] for f in FITS])
def test_a_pixel_without_observations_is_nan(op, params):
    """A lake or a nodata corner: no observation, no curve (min_valid 1 by
    default), while its neighbour is fitted as before."""
    stack = np.array([[NAN] * 12, 0.2 + 0.5 * np.sin(np.linspace(0, np.pi, 12))])
    got = getattr(ardolin, op)(stack, *params)
    assert np.isnan(got[0]).all()
    alone = getattr(ardolin, op)(stack[1], *params)
    assert got[1].tobytes() == alone.tobytes() and np.isfinite(alone).all()
    # Values <= 0 are not observations either.
    assert np.isnan(getattr(ardolin, op)(np.array([0.0, -0.3, NAN, 0.0]), *params)).all()


def test_min_valid_counts_observations_above_zero():
    series = np.array([0.4, NAN, 0.0, 0.6, NAN, 0.7, -0.1, NAN])  # three observations
    assert np.isfinite(ardolin.gauss(series, 0.1, 0.0, min_valid=3)).all()
    assert np.isnan(ardolin.gauss(series, 0.1, 0.0, min_valid=4)).all()
    # 0 leaves every series to the library, whose curve for no observation
    # at all rises to 1 in the last period.
    none = ardolin.gauss(np.full(8, NAN), 0.05, 0.0, min_valid=0)
    np.testing.assert_array_equal(none, [0, 0, 0, 0, 0, 0, 0, 1])
