"""Bad input is refused with a clear exception before any C call."""

import numpy as np
import pytest

import ardolin

S = np.linspace(0.1, 0.9, 12)

CASES = [
    # wrong shape
    (lambda: ardolin.bise(np.float64(3.0), 3), ValueError, "scalar"),
    (lambda: ardolin.bise(np.zeros((2, 0)), 3), ValueError, "at least 1"),
    (lambda: ardolin.gauss(S, 0.1, 0.0, axis=2), np.AxisError, "axis 2"),
    (lambda: ardolin.gauss(S, 0.1, 0.0, axis=1.0), TypeError, "axis"),
    # too short for the operation
    (lambda: ardolin.gauss(S[:7], 0.1, 0.0), ValueError, "at least 8"),
    (lambda: ardolin.asymgauss(np.zeros((3, 4)), 0.1, 0.0), ValueError, "at least 5"),
    (lambda: ardolin.savgol(S[:2], [1, 1, 1, 1, 1]), ValueError, "at least 3"),
    (lambda: ardolin.asymgauss(np.zeros((6, 2)), 0.1, 0.0, axis=0), None, None),
    # coefficients
    (lambda: ardolin.savgol(S, [1, 2]), ValueError, "odd number"),
    (lambda: ardolin.savgol(S, []), ValueError, "odd number"),
    (lambda: ardolin.savgol(S, [[1, 2, 3]]), ValueError, "one-dimensional"),
    (lambda: ardolin.savgol(S, ["a", "b", "c"]), TypeError, "coefficients"),
    (lambda: ardolin.savgol(S, [1, np.nan, 1]), ValueError, "finite"),
    (lambda: ardolin.savgol(S), TypeError, "window_length"),
    (lambda: ardolin.savgol(S, [1], window_length=3, polyorder=1), TypeError, "not both"),
    (lambda: ardolin.savgol_coeffs(4, 2), ValueError, "odd"),
    (lambda: ardolin.savgol_coeffs(5, 5), ValueError, "less than"),
    (lambda: ardolin.savgol_coeffs(5, -1), ValueError, "at least 0"),
    # dtypes and parameter types
    (lambda: ardolin.bise(np.array(["1", "2"]), 3), TypeError, "real numbers"),
    (lambda: ardolin.bise(S.astype(complex), 3), TypeError, "complex"),
    (lambda: ardolin.bise(S > 0.5, 3), TypeError, "bool"),
    (lambda: ardolin.bise(np.array([1, None]), 3), TypeError, "object"),
    (lambda: ardolin.bise(S, 2.5), TypeError, "window"),
    (lambda: ardolin.bise(S, True), TypeError, "window"),
    (lambda: ardolin.runavg(S, -1), ValueError, "window"),
    (lambda: ardolin.bise(S, 2**31), ValueError, "32-bit"),
    (lambda: ardolin.gauss(S, "0.1", 0.0), TypeError, "width_scale"),
    (lambda: ardolin.sigmoid(S, 0.1, np.inf), ValueError, "amplitude"),
    (lambda: ardolin.bise(S, 3, threads=0), ValueError, "threads"),
    (lambda: ardolin.gauss(S, np.array([0.1, 0.2]), 0.0), TypeError, "width_scale"),
    (lambda: ardolin.day_number(np.array([1.0, 2.0])), TypeError, "integers"),
    (lambda: ardolin.date2doy([2**40]), ValueError, "32-bit"),
]


@pytest.mark.parametrize("call,error,text", CASES)
def test_refused(call, error, text):
    if error is None:  # a control case: the same shape along the other axis works
        assert call().shape == (6, 2)
        return
    with pytest.raises(error, match=text):
        call()
