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

# The status codes (OK, BAD_WINDOW, ...) and the argument each names come
# from the batch layer's table of statuses, read on first use: BAD_WINDOW
# is an attribute of this module that reads it.
def __getattr__(name: str) -> int:
    if name.isupper():
        from ._table import status
        return status(name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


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
              values: dict | None = None, rows=()):
    """Raises the ArgumentError for a status other than OK.

    The argument it names is the parameter of one of rows (the table's rows
    of the operation) whose status it is, or the status' own argument, by
    its Python name; names maps a status to another argument of this call
    (savgol's window_length for weights made from it); values maps an
    argument to the value the caller gave, shown in the message.
    """
    from ._table import table
    t = table()
    if status == t.codes["NO_MEMORY"]:
        raise MemoryError(f"{function}: {status_text(status)}")
    argument = (names or {}).get(status) or t.argument(status, rows)
    value = (values or {}).get(argument) if argument != "series" else None
    raise ArgumentError(function, status, status_text(status), argument, value)
