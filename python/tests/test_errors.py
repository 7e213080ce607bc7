"""Arguments that cannot become the batch layer's C arguments are refused in
Python (TypeError, or ValueError for a shape); every value that can is
judged by the batch layer (ArgumentError, see test_verdicts.py)."""

import numpy as np
import pytest

import ardolin

S = np.linspace(0.1, 0.9, 12)

CASES = [
    # no time axis, or not one of the array's axes
    (lambda: ardolin.bise(np.float64(3.0), 3), ValueError, "scalar"),
    (lambda: ardolin.gauss(S, 0.1, 0.0, axis=2), np.AxisError, "axis 2"),
    (lambda: ardolin.gauss(S, 0.1, 0.0, axis=1.0), TypeError, "axis"),
    (lambda: ardolin.bise(S, 3, dim="time"), TypeError, "DataArray"),
    # coefficients that are no list of numbers
    (lambda: ardolin.savgol(S, [[1, 2, 3]]), TypeError, "by position"),
    (lambda: ardolin.savgol(S, coefficients=[[1, 2, 3]]), ValueError, "one-dimensional"),
    (lambda: ardolin.savgol(S, ["a", "b", "c"]), TypeError, "coefficients"),
    # dtypes and parameter types
    (lambda: ardolin.bise(np.array(["1", "2"]), 3), TypeError, "real numbers"),
    (lambda: ardolin.bise(S.astype(complex), 3), TypeError, "complex"),
    (lambda: ardolin.bise(S > 0.5, 3), TypeError, "bool"),
    (lambda: ardolin.bise(np.array([1, None]), 3), TypeError, "object"),
    (lambda: ardolin.bise(S, 2.5), TypeError, "window"),
    (lambda: ardolin.bise(S, True), TypeError, "window"),
    (lambda: ardolin.bise(S, 2**31), ValueError, "does not fit a C int"),
    (lambda: ardolin.gauss(S, "0.1", 0.0), TypeError, "width_scale"),
    (lambda: ardolin.gauss(S, 0.1, 0.0, min_valid=1.5), TypeError, "min_valid"),
    (lambda: ardolin.bise(S, 3, threads=1.5), TypeError, "threads"),
    (lambda: ardolin.bise(S, 3, gaps="NA"), ValueError, "gaps must be 'nan' or 'marker'"),
    (lambda: ardolin.gauss(S, np.array([0.1, 0.2]), 0.0), TypeError, "width_scale"),
    (lambda: ardolin.day_number(np.array([1.0, 2.0])), TypeError, "integers"),
    (lambda: ardolin.date2doy([2**40]), ValueError, "32-bit"),
]


@pytest.mark.parametrize("call,error,text", CASES)
def test_refused_in_python(call, error, text):
    with pytest.raises(error, match=text):
        call()


def test_short_series_reach_the_library():
    """No minimum length in Python: the fits fit short series over the
    centres that exist, and a series along another axis is just as short."""
    assert ardolin.gauss(S[:7], 0.1, 0.0).shape == (7,)
    assert ardolin.asymgauss(np.full((6, 2), 0.5), 0.1, 0.0, axis=0).shape == (6, 2)


def test_a_refusal_carries_the_batch_layers_verdict():
    with pytest.raises(ardolin.ArgumentError) as caught:
        ardolin.sigmoid(S, 0.0, 0.5)
    err = caught.value
    assert isinstance(err, ValueError)
    assert (err.function, err.argument) == ("sigmoid", "baseline")
    assert err.status < 0 and err.text and err.text in str(err)
    assert "baseline = 0.0" in str(err)
