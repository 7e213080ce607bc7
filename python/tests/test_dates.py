"""Dates from Python through the library's one date reader: datetime64,
datetime.date, YYYY-MM-DD texts, YYMMDD and YYYYMMDD integers and day
numbers name the same days; a date at fault is refused with one message
naming the argument, the date's place and its value."""
import datetime as dt

import numpy as np
import pytest

from ardolin import stacks
from ardolin._dates import day_numbers

# 2001-01-01 and 2001-01-17 are days 11323 and 11339 after 1970-01-01.
SAME = [11323.0, 11339.0]


@pytest.mark.parametrize("dates, kwargs", [
    (np.array(["2001-01-01", "2001-01-17"], dtype="datetime64[D]"), {}),
    (np.array(["2001-01-01T12:00", "2001-01-17T23:59"], dtype="datetime64[ns]"), {}),
    ([dt.date(2001, 1, 1), dt.datetime(2001, 1, 17, 6)], {}),
    (["2001-01-01", "2001-01-17"], {}),
    (np.array(["20010101", "20010117"]), {}),
    ([10101, 10117], {}),
    (np.array([20010101, 20010117], dtype=np.int64), {}),
    ([20010101.0, 20010117.0], {}),
    ([1, 17], {"start_year": 2001}),
], ids=["datetime64", "datetime64_ns", "date_objects", "iso", "digits", "yymmdd", "yyyymmdd",
        "floats", "day_numbers"])
def test_every_kind_names_the_same_days(dates, kwargs):
    np.testing.assert_array_equal(day_numbers(dates, **kwargs), SAME)


@pytest.mark.parametrize("dates, message", [
    ([20011301], "dates: date 1 (20011301): not a date"),
    (["2001-01-01", "2001-02-30"], "dates: date 2 ('2001-02-30'): not a date"),
    ([19000229], "date 1 (19000229): not a date"),
    ([-10101], "date 1 (-10101): not a date"),
    ([10101.5], "date 1 (10101.5): not a date"),
    ([2 ** 32 + 10101], "date 1 (4294977397): not a date"),
    ([2 ** 70], f"date 1 ({2 ** 70}): not a date"),
    ([10101, np.nan], "date 2 (nan): not a date"),
    ([10101, None], "date 2 (None): not a date"),
    (np.array(["2001-01-01", "NaT"], dtype="datetime64[D]"), "date 2 ('NaT'): not a date"),
    ([10101, 20010117], "date 2 (20010117): of another kind"),
    ([10117, 10101], "date 2 (10101): not after the date before it"),
])
def test_a_date_at_fault_is_named(dates, message):
    with pytest.raises(ValueError) as err:
        day_numbers(dates)
    assert message in str(err.value)


def test_day_numbers_need_a_year_from_0_to_9999():
    for year in (-1, 10000, 2 ** 40):
        with pytest.raises(ValueError, match="^start_year: "):
            day_numbers([1], start_year=year)
    with pytest.raises(ValueError, match=r"date 1 \(0\)"):
        day_numbers([0], start_year=2001)


def test_stack_dates_as_the_command_takes_them(tmp_path):
    want = np.array(["2001-01-01", "2001-01-17"], dtype="datetime64[ns]")
    path = tmp_path / "dates.csv"
    path.write_text("date\n2001-01-01\n2001-01-17\n")
    for given in ("010101,010117", "20010101,20010117", "2001-01-01,2001-01-17", str(path)):
        np.testing.assert_array_equal(stacks.parse_dates(given), want)
    np.testing.assert_array_equal(stacks.dates_to_datetime([10101, 10117]), want)
    with pytest.raises(stacks.StackError, match=r"^--dates: date 2 \('011301'\)"):
        stacks.parse_dates("010101,011301")
