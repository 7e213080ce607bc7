"""Savitzky-Golay from Python: the batch layer's weights through
savgol_coeffs (at the element or the centre; their accuracy is
test_savgol_exact.py's), the filter with them, and the ways of asking."""

import numpy as np
import pytest
from scipy.signal import savgol_coeffs as scipy_coeffs

import ardolin

CASES = [(3, 1), (5, 2), (5, 3), (7, 4), (9, 3), (11, 5)]


def by_offset(slots):
    """Undoes the slot layout: weights for offsets -h .. h."""
    h = slots.size // 2
    return np.concatenate([slots[:h][::-1], slots[h:]])


@pytest.mark.parametrize("window,order", CASES)
def test_weights_match_scipy_at_the_element_and_the_centre(window, order):
    h = window // 2
    for at, pos in (("centre", h), ("element", h - 1)):
        slots = ardolin.savgol_coeffs(window, order, at=at)
        assert slots.shape == (window,) and slots.dtype == np.float64
        want = scipy_coeffs(window, order, pos=pos, use="dot")
        np.testing.assert_allclose(by_offset(slots), want, rtol=0, atol=1e-9)
        # A constant series smooths to itself.
        assert abs(slots.sum() - 1.0) < 1e-12


def test_a_window_of_one():
    """One weight: the library's window is the element's neighbour alone,
    so weights at the element cannot exist."""
    np.testing.assert_array_equal(ardolin.savgol_coeffs(1, 0, at="centre"), [1.0])
    with pytest.raises(ardolin.ArgumentError, match="argument at"):
        ardolin.savgol_coeffs(1, 0)


@pytest.mark.parametrize("window,order", [(5, 2), (7, 3), (9, 4)])
def test_a_polynomial_of_the_filters_degree_comes_back(window, order):
    """At the element, a polynomial of the filter's degree comes back as
    itself; at the centre, one period late, since the library centres the
    window on the element's right neighbour when every value is valid. A
    wrong slot order breaks this for any odd-degree term."""
    rng = np.random.default_rng(window)
    n = 40
    t = np.arange(n, dtype=np.float64)
    poly = np.polynomial.Polynomial(rng.uniform(0.5, 1.0, order + 1) * (0.1 ** np.arange(order + 1)))
    series = 5.0 + poly(t)
    h = window // 2
    inner = slice(h, n - h - 1)  # windows that do not wrap around the ends
    at_element = ardolin.savgol(series, window_length=window, polyorder=order)
    np.testing.assert_allclose(at_element[inner], 5.0 + poly(t[inner]), rtol=1e-9)
    at_centre = ardolin.savgol(series, window_length=window, polyorder=order, at="centre")
    np.testing.assert_allclose(at_centre[inner], 5.0 + poly(t[inner] + 1), rtol=1e-9)


def test_the_smoothed_peak_of_a_bell_is_on_its_own_period():
    t = np.arange(36, dtype=np.float64)
    bell = 0.2 + 0.6 * np.exp(-0.5 * ((t - 17) / 4.0) ** 2)
    assert np.argmax(ardolin.savgol(bell, window_length=7, polyorder=2)) == 17
    assert np.argmax(ardolin.savgol(bell, window_length=7, polyorder=2, at="centre")) == 16


def test_slot_layout_of_a_lopsided_window():
    """Slot 0 is the nearest value before the centre, slot h - 1 the
    farthest: weight only slot 1 of five on 1..7 and each output is the
    value two places before its centre."""
    got = ardolin.savgol(np.arange(1.0, 8.0), [0, 1, 0, 0, 0])
    np.testing.assert_array_equal(got, [7, 1, 2, 3, 4, 5, 6])


def test_ways_of_asking():
    x = np.linspace(0.2, 0.8, 23) ** 2
    keywords = ardolin.savgol(x, window_length=5, polyorder=2)
    weights = ardolin.savgol_coeffs(5, 2)
    for same in (ardolin.savgol(x, 5, 2),                      # scipy's positional order
                 ardolin.savgol(x, np.int64(5), np.int32(2)),
                 ardolin.savgol(x, weights),
                 ardolin.savgol(x, coefficients=list(weights))):
        assert same.tobytes() == keywords.tobytes()


@pytest.mark.parametrize("call,text", [
    (lambda x: ardolin.savgol(x, 5), "window_length=W, polyorder=P"),
    (lambda x: ardolin.savgol(x, 5, 2, 0), "scipy's mode"),
    (lambda x: ardolin.savgol(x, 5.0, 2), "window_length=W"),
    (lambda x: ardolin.savgol(x), "window_length=W"),
    (lambda x: ardolin.savgol(x, [1, 1, 1], window_length=3), "positional and keyword"),
    (lambda x: ardolin.savgol(x, coefficients=[1], window_length=3, polyorder=1), "not both"),
])
def test_unclear_calls_say_how_to_write_them(call, text):
    with pytest.raises(TypeError, match=text):
        call(np.ones(9))


@pytest.mark.parametrize("args,argument", [
    ((4, 2), "window_length"), ((0, 0), "window_length"), ((5, 5), "polyorder"),
    ((5, -1), "polyorder"), ((5, 2, 3), "at"),
])
def test_weights_the_batch_layer_refuses(args, argument):
    window, order, *at = args
    with pytest.raises(ardolin.ArgumentError) as caught:
        ardolin.savgol_coeffs(window, order, **({"at": at[0]} if at else {}))
    assert caught.value.argument == argument
    assert caught.value.text in str(caught.value)
