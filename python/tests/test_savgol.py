"""Savitzky-Golay coefficients: least squares, and laid out in the
library's slot order."""

import numpy as np
import pytest
from scipy.signal import savgol_coeffs as scipy_coeffs

import ardolin

CASES = [(1, 0), (3, 0), (3, 1), (5, 2), (5, 3), (7, 2), (7, 4), (9, 3), (11, 5), (21, 6)]


def by_offset(slots):
    """Undoes the slot layout: weights for offsets -h .. h."""
    h = slots.size // 2
    return np.concatenate([slots[:h][::-1], slots[h:]])


@pytest.mark.parametrize("window,order", CASES)
def test_coefficients_match_least_squares(window, order):
    slots = ardolin.savgol_coeffs(window, order)
    assert slots.shape == (window,) and slots.dtype == np.float64
    np.testing.assert_allclose(by_offset(slots), scipy_coeffs(window, order, use="dot"),
                               rtol=1e-10, atol=1e-12)


@pytest.mark.parametrize("window,order", [(5, 2), (7, 3), (9, 4)])
def test_smoothing_keeps_polynomials(window, order):
    """A polynomial of the filter's degree comes back as itself, evaluated
    at each window's centre, which the library puts one place after the
    position when every value is valid. A wrong slot order breaks this for
    any odd-degree term."""
    rng = np.random.default_rng(window)
    n = 40
    t = np.arange(n, dtype=np.float64)
    poly = np.polynomial.Polynomial(rng.uniform(0.5, 1.0, order + 1) * (0.1 ** np.arange(order + 1)))
    series = 5.0 + poly(t)
    got = ardolin.savgol(series, window_length=window, polyorder=order)
    h = window // 2
    inner = slice(h, n - h - 1)  # windows that do not wrap around the ends
    np.testing.assert_allclose(got[inner], 5.0 + poly(t[inner] + 1), rtol=1e-9)
    # The same through explicit coefficients.
    explicit = ardolin.savgol(series, ardolin.savgol_coeffs(window, order))
    assert explicit.tobytes() == got.tobytes()


def test_slot_layout_of_a_lopsided_window():
    """Slot 0 is the nearest value before the centre, slot h - 1 the
    farthest: weight only slot 1 of five on 1..7 and each output is the
    value two places before its centre."""
    got = ardolin.savgol(np.arange(1.0, 8.0), [0, 1, 0, 0, 0])
    np.testing.assert_array_equal(got, [7, 1, 2, 3, 4, 5, 6])
