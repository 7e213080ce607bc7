"""The batch layer's smoothing weights against exact rational weights and
against scipy, in the library's window-slot order."""

import ctypes
from fractions import Fraction

import numpy as np
import pytest

from ardolin._library import libraries

AT_ELEMENT = -1
AT_CENTRE = 0


def weights(window, order, position):
    fn = libraries().batch.ardolin_batch_savgol_coefficients
    fn.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_void_p]
    out = np.zeros(window)
    status = fn(window, order, position, out.ctypes.data)
    assert status == 0, (window, order, position, status)
    return out


def slot_order(by_offset):
    """Offsets -h .. h to slots: -1 .. -h, then 0 .. h."""
    h = len(by_offset) // 2
    return np.concatenate([by_offset[:h][::-1], by_offset[h:]])


def exact_by_order(window, top, position):
    """Exact weights of every order up to top, evaluated at position: the sum
    over the orthogonal polynomials of the window's integer offsets of
    q(t) q(position) / |q|^2, Gram-Schmidt done in rationals."""
    h = window // 2
    offsets = range(-h, h + 1)
    at = position + h
    basis = []
    total = [Fraction(0)] * window
    out = {}
    for k in range(top + 1):
        v = [Fraction(t) ** k for t in offsets]
        for u, norm in basis:
            c = sum(a * b for a, b in zip(u, v)) / norm
            v = [a - c * b for a, b in zip(v, u)]
        norm = sum(a * a for a in v)
        basis.append((v, norm))
        total = [s + v[i] * v[at] / norm for i, s in enumerate(total)]
        out[k] = slot_order(np.array([float(x) for x in total]))
    return out


def error(got, want):
    return np.max(np.abs(got - want)) / np.max(np.abs(want))


@pytest.mark.parametrize("position", [AT_ELEMENT, AT_CENTRE])
def test_every_window_to_51_with_order_to_10_within_1e_12(position):
    for window in range(1, 52, 2):
        if position < -(window // 2):
            continue
        for order, want in exact_by_order(window, min(window - 1, 10), position).items():
            e = error(weights(window, order, position), want)
            assert e < 1e-12, (window, order, e)


@pytest.mark.parametrize("window", [13, 31, 51])
def test_every_order_of_a_window_within_1e_12(window):
    # Higher orders: double precision reaches them here too (the weights
    # are refused where a call measures its own error above 1e-9).
    for position in (AT_ELEMENT, AT_CENTRE):
        for order, want in exact_by_order(window, window - 1, position).items():
            e = error(weights(window, order, position), want)
            assert e < 1e-12, (window, order, position, e)


def test_agrees_with_scipy_in_slot_order():
    signal = pytest.importorskip("scipy.signal")
    # scipy's own weights stay within 1e-9 of the exact ones up to order 5
    # at these windows; beyond that they drift (3e-3 at window 51, order 10).
    for window in range(3, 52, 2):
        h = window // 2
        for order in range(0, min(window, 6)):
            for position in (AT_ELEMENT, AT_CENTRE):
                theirs = signal.savgol_coeffs(window, order, pos=position + h, use="dot")
                e = error(weights(window, order, position), slot_order(theirs))
                assert e < 1e-9, (window, order, position, e)


def test_large_window_and_order_are_sound():
    # The case that lost the constant term on raw powers of the offsets: a
    # constant series must come back as itself.
    for window, order in [(51, 14), (41, 30), (201, 100)]:
        w = weights(window, order, AT_ELEMENT)
        assert abs(w.sum() - 1) < 1e-12, (window, order, w.sum())
