"""Filters and fits: known answers, and the vectorised path against one
core call per series, with the library's gap markers and with NaN gaps."""

import numpy as np
import pytest

import ardolin
from conftest import core_once, random_stack

G = ardolin.GAP

# (function, series, parameters, expected): small worked cases.
KNOWN = [
    ("bise", [4, 5, 2, 6, 5], {"window": 3}, [G, 5, G, 6, 5]),
    ("bise", [1, 2, 3], {"window": 3}, [G, G, 3]),
    ("bise", [1, 2, 3], {"window": 2}, [G, 2, 3]),
    ("bise", [5, 1, 1, 1, 6, 4], {"window": 4}, [5, G, G, G, 6, G]),
    ("bise", [-5, -3, -4, -2], {"window": 4}, [-5, -3, -4, -2]),
    ("runavg", [1, 2, 3, 4], {"window": 3}, [7 / 3, 2, 3, 8 / 3]),
    ("runavg", [1, -1, 3, 5], {"window": 3}, [3, G, 3, 3]),
    ("runavg", [0, 2, -3, 4, 6], {"window": 5}, [3.2, 3.6, G, 2.4, 2.8]),
    ("savgol", [1, 2, 3, 4, 5], {"coefficients": [1, 10, 100]}, [321, 432, 543, 154, 215]),
    ("savgol", [1, -1, 3, 0, 5, 6], {"coefficients": [1, 10, 100]}, [165, 531, 653, 653, 165, 316]),
    ("savgol", [1, 2, 3, 4, 5, 6, 7], {"coefficients": [0, 1, 0, 0, 0]}, [7, 1, 2, 3, 4, 5, 6]),
    ("savgol", [1, 2, -1, -1], {"coefficients": [1, 1, 1, 1, 1]}, [G, G, G, G]),
    ("gauss", [0.5, 1.0, 0.25, 1.0, 0.5, 1.0, 0.25, 0.75],
     {"width_scale": 0.00001, "offset": 0.0}, [0, 0, 0, 1, 0, 0, 0, 0]),
    ("asymgauss", [0.5, 1.0, 0.25, 1.0, 0.5, 1.0, 0.25, 0.75],
     {"width_scale": 0.00001, "offset": 0.0}, [0, 0, 0, 1, 0, 0, 0, 0]),
    # Short series: the fits use the centres that exist.
    ("gauss", [0.2, 0.9, 0.3], {"width_scale": 0.00001, "offset": 0.0}, [0, 1, 0]),
    ("sigmoid", [0.3, 0.5, 0.4, 0.6], {"baseline": 0.4, "amplitude": 0.0}, [0.4] * 4),
]


@pytest.mark.parametrize("op,series,params,expected", KNOWN,
                         ids=[f"{c[0]}-{i}" for i, c in enumerate(KNOWN)])
def test_known_answers(op, series, params, expected):
    got = getattr(ardolin, op)(np.array(series, dtype=np.float64), gaps="marker", **params)
    assert got.dtype == np.float64
    np.testing.assert_allclose(got, expected, rtol=1e-12, atol=1e-15)
    # The same with NaN for a gap, both ways.
    nan_in = np.where(np.array(series, dtype=np.float64) == G, np.nan, series)
    got = getattr(ardolin, op)(nan_in, **params)
    np.testing.assert_allclose(got, np.where(np.array(expected) == G, np.nan, expected),
                               rtol=1e-12, atol=1e-15)


PARAMS = {
    "bise": {"window": 3},
    "runavg": {"window": 3},
    "savgol": {"coefficients": ardolin.savgol_coeffs(5, 2)},
    "gauss": {"width_scale": 0.1, "offset": 0.02},
    "asymgauss": {"width_scale": 0.1, "offset": 0.02},
    "sigmoid": {"baseline": 0.1, "amplitude": 0.6},
}


def nan_gaps(values):
    return np.where(values == G, np.nan, values)


@pytest.mark.parametrize("op", sorted(PARAMS))
@pytest.mark.parametrize("gaps", ["marker", "nan"])
@pytest.mark.parametrize("shape,axis", [((13,), 0), ((4, 13), -1), ((13, 4), 0),
                                        ((3, 13, 2), 1), ((2, 3, 13), 2)])
def test_every_series_is_one_core_call(op, gaps, shape, axis, rng, capfd):
    """Each series is one core call; with NaN gaps, on the series with the
    gap marker for NaN, and NaN for every gap marker it writes."""
    marked = random_stack(rng, shape, gaps=0.05)
    stack = marked if gaps == "marker" else nan_gaps(marked)
    before = stack.copy()
    got = getattr(ardolin, op)(stack, axis=axis, gaps=gaps, **PARAMS[op])
    capfd.readouterr()  # the running average may print its diagnostics
    assert got.shape == stack.shape and got.dtype == np.float64
    assert not np.shares_memory(got, stack)
    np.testing.assert_array_equal(stack, before)
    series = np.moveaxis(marked, axis, -1).reshape(-1, shape[axis])
    want = np.array([core_once(op, s, PARAMS[op]) for s in series])
    if gaps == "nan":
        want = nan_gaps(want)
    got_rows = np.moveaxis(got, axis, -1).reshape(-1, shape[axis])
    assert got_rows.tobytes() == want.tobytes()


@pytest.mark.parametrize("threads", [1, 2, 7, None])
def test_thread_count_does_not_change_bits(threads, rng):
    stack = random_stack(rng, (50, 23))
    one = ardolin.asymgauss(stack, 0.1, 0.0, threads=1)
    assert ardolin.asymgauss(stack, 0.1, 0.0, threads=threads).tobytes() == one.tobytes()


def test_other_dtypes_are_read_as_float64(rng):
    ints = rng.integers(1, 10000, size=(3, 23)).astype(np.int32)
    as_float = ardolin.bise(ints.astype(np.float64), 3)
    for same in (ints, ints.astype(np.uint16), ints.astype(np.float32),
                 np.asfortranarray(ints)):
        got = ardolin.bise(same, 3)
        assert got.dtype == np.float64
        np.testing.assert_array_equal(got, as_float)


def test_lists_and_empty_stacks():
    assert ardolin.bise([[4, 5, 2, 6, 5]], 3, gaps="marker").tolist() == [[G, 5, G, 6, 5]]
    empty = ardolin.gauss(np.zeros((0, 3, 10)), 0.1, 0.0)
    assert empty.shape == (0, 3, 10) and empty.dtype == np.float64


def test_real_sites_through_every_operation(phenofit_ndvi, capfd):
    """Ten real MODIS NDVI series: the vectorised path gives exactly the
    single-series calls, gaps and all."""
    for op, params in PARAMS.items():
        got = getattr(ardolin, op)(phenofit_ndvi, gaps="marker", **params)
        want = np.array([core_once(op, s, params) for s in phenofit_ndvi])
        assert got.tobytes() == want.tobytes(), op
    capfd.readouterr()
    # The envelope keeps the highest values of each site and only puts gaps
    # in, never new values.
    env = ardolin.bise(phenofit_ndvi, 3, gaps="marker")
    kept = env != G
    np.testing.assert_array_equal(env[kept], phenofit_ndvi[kept])
    assert kept.mean() > 0.5
