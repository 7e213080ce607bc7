"""The batch layer's verdicts as Python exceptions.

Every parameter is checked once, in the batch layer; a call it refuses
returns a status naming the argument at fault, and this module turns that
status into an `ArgumentError` (a `ValueError`) that carries the batch
layer's own text and the name of the Python argument it stands for.
"""

from __future__ import annotations

import reprlib

from ._library import libraries

# Values in messages: a long list of weights shows its first few.
_short = reprlib.Repr()
_short.maxlist = _short.maxtuple = 4
_short.maxother = 60

# Status codes of ardolin/batch.h (enum ardolin_batch_status).
OK = 0
BAD_SHAPE = -1
BAD_ARGUMENT = -2
BAD_WINDOW = -3
BAD_COEFFICIENTS = -4
BAD_WIDTH_SCALE = -5
BAD_OFFSET = -6
BAD_AMPLITUDE = -7
BAD_BASELINE = -8
BAD_MIN_VALID = -9
BAD_GAPS = -10
BAD_ORDER = -11
IMPRECISE = -12
BAD_POSITION = -13
NO_MEMORY = -18
BAD_SMOOTHING_WINDOW = -19

# The Python argument each status names, whatever the operation (an
# operation maps the rest itself, see raise_for).
_ARGUMENT = {
    BAD_SHAPE: "series",
    BAD_WINDOW: "window",
    BAD_COEFFICIENTS: "coefficients",
    BAD_WIDTH_SCALE: "width_scale",
    BAD_OFFSET: "offset",
    BAD_AMPLITUDE: "amplitude",
    BAD_BASELINE: "baseline",
    BAD_MIN_VALID: "min_valid",
    BAD_GAPS: "gaps",
}


class ArgumentError(ValueError):
    """A call the batch layer refused.

    ``status`` is the batch layer's code, ``text`` its one-line text (the
    same in every host), ``argument`` the Python argument at fault (None
    when the status names none, as for memory that could not be had).
    """

    def __init__(self, function: str, status: int, text: str,
                 argument: str | None, value=None) -> None:
        self.function = function
        self.status = status
        self.text = text
        self.argument = argument
        message = f"ardolin.{function}: {text}"
        if argument is not None:
            message += f" (argument {argument}"
            message += ")" if value is None else f" = {_short.repr(value)})"
        super().__init__(message)


def status_text(status: int) -> str:
    """The batch layer's one-line text for a status code."""
    return libraries().batch.ardolin_batch_status_text(status).decode("utf-8", "replace")


def raise_for(function: str, status: int, names: dict | None = None,
              values: dict | None = None):
    """Raises the ArgumentError for a status other than OK.

    names maps a status to the Python argument of this operation (for
    savgol's window_length, say); values maps an argument to the value the
    caller gave, shown in the message.
    """
    if status == NO_MEMORY:
        raise MemoryError(f"{function}: {status_text(status)}")
    argument = (names or {}).get(status, _ARGUMENT.get(status))
    value = (values or {}).get(argument) if argument != "series" else None
    raise ArgumentError(function, status, status_text(status), argument, value)
