"""Quality words and dates on integer arrays."""

import numpy as np
import pytest

import ardolin

WORDS = [0, 1, 2, 4, 8, 15, 0x8000, 0x4000, 65536 + 3, -1]
CASES = [
    (ardolin.land_water, WORDS, [0, 0, 0, 0, 0, 0, 1, 0, 0, 1]),
    (ardolin.cloud_mask, WORDS, [0, 0, 0, 0, 0, 0, 0, 1, 0, 1]),
    (ardolin.day_number, WORDS, [0, 8, 4, 2, 1, 15, 0, 0, 12, 15]),
    (ardolin.date2doy, [990301, 301, 800301, 810301, 41231, 51231, 50115, 115], [60, 61, 61, 60, 366, 365, 15, 15]),
    (ardolin.days_in_year, [1, 810101, 840101, 991231], [366, 365, 366, 365]),
    (ardolin.is_leap, [1900, 2000, 2004, 2005, 1600], [0, 1, 1, 0, 1]),
    (ardolin.full_year, [81, 80, 0, 99], [1981, 2080, 2000, 1999]),
]


@pytest.mark.parametrize("fn,values,expected", CASES, ids=[c[0].__name__ for c in CASES])
def test_decoders_and_dates(fn, values, expected):
    got = fn(np.array(values))
    np.testing.assert_array_equal(got, expected)
    # Any shape, element by element.
    grid = np.array(values * 2).reshape(2, len(values))
    np.testing.assert_array_equal(fn(grid), [expected, expected])


def test_bits():
    got = ardolin.bits(np.array([[0, 1], [32768, 65536 + 3]], dtype=np.int64))
    assert got.tolist() == [["0" * 16, "1" + "0" * 15], ["0" * 15 + "1", "11" + "0" * 14]]


def test_real_dates_are_days_of_year():
    """The MODIS timeline (day 1, 17, .., 353 of each year) as packed dates."""
    years = np.arange(1999, 2005)
    doys = np.arange(1, 366, 16)
    packed, want = [], []
    for y in years:
        leap = (y % 4 == 0 and y % 100 != 0) or y % 400 == 0
        cumulative = np.cumsum([0, 31, 29 if leap else 28, 31, 30, 31, 30, 31, 31, 30, 31, 30])
        for d in doys:
            month = int(np.searchsorted(cumulative, d, side="left"))
            day = d - cumulative[month - 1]
            packed.append((y % 100) * 10000 + month * 100 + day)
            want.append(d)
    assert ardolin.date2doy(packed).tolist() == want
