"""The batch layer's table of operations, as this package reads it.

Every filter, fit and pipeline step, their parameters (type, default,
limits, the status that refuses a value, each host's name), the statuses
with their names and texts, and the layouts of the C structures this
package declares come from the loaded library at run time
(``ardolin_batch_op_table_text``), read once on first use; nothing here
copies a name, a default or a message. A layer loaded later (the season
layer adds its models and fields) calls `reload`.

Run time rather than generated at build time: the package works against
whichever library it loads (an installed one, a test build that adds a
parameter), and the table is small (a few kilobytes, read in microseconds).
"""

from __future__ import annotations

import ctypes
import threading
from dataclasses import dataclass, field

from ._library import libraries

HOST_COMMAND, HOST_PYTHON, HOST_R = 0, 1, 2
INT, DOUBLE, DOUBLES, CHOICE, FLAGS, SERIES = 0, 1, 2, 3, 4, 5
REQUIRED, NO_DEFAULT = 0x1, 0x80


@dataclass(frozen=True)
class Parameter:
    """One parameter of a row, as ardolin/operations.h describes it."""

    row: str
    name: str
    type: int
    flags: int
    alternative: int
    default: float
    min: float
    max: float
    status: int
    field: int
    extra_field: int
    choices: dict
    metavar: str
    command: str
    python: str
    r: str
    help: str

    @property
    def required(self) -> bool:
        return bool(self.flags & REQUIRED)

    @property
    def has_default(self) -> bool:
        return not (self.flags & (REQUIRED | NO_DEFAULT)) and self.type != DOUBLES

    def default_value(self):
        """The default as Python holds it: an int, a float, a choice's name, or None."""
        if not self.has_default:
            return None
        if self.type == CHOICE:
            return next(n for n, v in self.choices.items() if v == self.default)
        if self.type == FLAGS:
            return ()
        return int(self.default) if self.type == INT else self.default


@dataclass(frozen=True)
class Row:
    kind: str
    name: str
    value: int
    status: int
    help: str
    parameters: tuple = field(default=())

    def parameter(self, python: str) -> Parameter | None:
        """The parameter Python calls ``python``, or None."""
        return next((p for p in self.parameters if p.python == python and python), None)


@dataclass(frozen=True)
class Status:
    code: int
    name: str
    arguments: tuple
    text: str


def _choices(text: str) -> dict:
    out = {}
    for item in filter(None, text.split(",")):
        name, value = item.split("=")
        out[name] = int(value)
    return out


class Table:
    """The table's records, parsed from its text."""

    def __init__(self, text: str) -> None:
        rows, parameters = [], {}
        self.statuses: dict[int, Status] = {}
        self.layouts: dict[str, dict[str, tuple[int, int]]] = {}
        for line in text.splitlines():
            f = line.split("\t")
            if f[0] == "row":
                rows.append((f[1], f[2], int(f[3]), int(f[4]), f[5]))
            elif f[0] == "parameter":
                p = Parameter(f[2], f[3], int(f[4]), int(f[5]), int(f[6]), float(f[7]),
                              float(f[8]), float(f[9]), int(f[10]), int(f[11]), int(f[12]),
                              _choices(f[13]), f[14], f[15], f[16], f[17], f[18])
                parameters.setdefault((f[1], f[2]), []).append(p)
            elif f[0] == "status":
                self.statuses[int(f[1])] = Status(int(f[1]), f[2],
                                                  tuple(filter(None, f[3].split(","))), f[4])
            elif f[0] == "layout":
                self.layouts.setdefault(f[1], {})[f[2]] = (int(f[3]), int(f[4]))
        self.rows = tuple(Row(k, n, v, s, h, tuple(parameters.get((k, n), ())))
                          for k, n, v, s, h in rows)
        self.codes = {s.name: code for code, s in self.statuses.items()}

    def kind(self, kind: str) -> tuple:
        """The rows of a kind, in the table's order."""
        return tuple(r for r in self.rows if r.kind == kind)

    def row(self, kind: str, name: str) -> Row | None:
        return next((r for r in self.rows if r.kind == kind and r.name == name), None)

    def values(self, kind: str) -> dict:
        """{name: value} of a kind's rows (FILTERS, FITS)."""
        return {r.name: r.value for r in self.kind(kind)}

    def argument(self, status: int, rows=(), host: int = HOST_PYTHON) -> str | None:
        """The host's name of what a status refuses: the parameter of one of
        rows whose status it is, else the status' own arguments as the rows
        name them ("window_length, polyorder" for savgol's IMPRECISE)."""
        pick = (lambda p: p.python) if host == HOST_PYTHON else (lambda p: p.r)
        for row in rows:
            for p in row.parameters:
                if p.status == status and pick(p):
                    return pick(p)
        s = self.statuses.get(status)
        if s is None or not s.arguments:
            return None
        names = []
        for canonical in s.arguments:
            holder = next((p for row in rows for p in row.parameters
                           if p.name == canonical and pick(p)), None)
            names.append(pick(holder) if holder else canonical)
        return ", ".join(names)


_lock = threading.Lock()
_table: Table | None = None
_bound = False

_derived: list = []


def derived(container):
    """Registers a container (a dict, a set) of what a module derives from
    the table: emptied whenever the table is read again. Returns it."""
    _derived.append(container)
    return container


def _bind(batch) -> None:
    p, i, d, c = ctypes.c_void_p, ctypes.c_int, ctypes.c_double, ctypes.c_char_p
    batch.ardolin_batch_op_table_text.argtypes = [p, i]
    batch.ardolin_batch_op_table_text.restype = i
    batch.ardolin_batch_pipeline_check.argtypes = [c, c, c, i, p, i]
    batch.ardolin_batch_pipeline_check.restype = i
    batch.ardolin_batch_op_check.argtypes = [c, c, c, i, p, i]
    batch.ardolin_batch_op_check.restype = i
    batch.ardolin_batch_op_check_value.argtypes = [i, i, d]
    batch.ardolin_batch_op_check_value.restype = i
    batch.ardolin_batch_op_check_value_text.argtypes = [i, i, d, i, p, i]
    batch.ardolin_batch_op_check_value_text.restype = i
    batch.ardolin_batch_op_choice.argtypes = [i, i, c, i, ctypes.POINTER(i), p, i]
    batch.ardolin_batch_op_choice.restype = i
    batch.ardolin_batch_op_list.argtypes = [i, i, c, i, p, i, ctypes.POINTER(i), p, i]
    batch.ardolin_batch_op_list.restype = i
    batch.ardolin_batch_op_find.argtypes = [c, c]
    batch.ardolin_batch_op_find.restype = i
    batch.ardolin_batch_op_parameter_find.argtypes = [i, c]
    batch.ardolin_batch_op_parameter_find.restype = i


def _batch():
    global _bound
    batch = libraries().batch
    if not _bound:
        try:
            _bind(batch)
        except AttributeError as err:
            raise OSError(f"ardolin: the batch layer has no table of operations: {err}") from None
        _bound = True
    return batch


def _read() -> Table:
    batch = _batch()
    size = batch.ardolin_batch_op_table_text(None, 0)
    while True:  # a layer may add rows between the two calls
        buffer = ctypes.create_string_buffer(size + 1)
        length = batch.ardolin_batch_op_table_text(buffer, size + 1)
        if length < 0:
            raise MemoryError("ardolin: the table of operations could not be read")
        if length <= size:
            return Table(buffer.value.decode("utf-8"))
        size = length


def table() -> Table:
    """The table, read on first use."""
    global _table
    if _table is None:
        with _lock:
            if _table is None:
                _table = _read()
    return _table


def reload() -> Table:
    """Reads the table again: after loading a layer that adds rows."""
    global _table
    with _lock:
        _table = _read()
        for container in _derived:
            container.clear()
    return _table


def _verdict(status: int, buffer) -> tuple[int, str]:
    return status, buffer.value.decode("utf-8", "replace") if status else ""


def check_pipeline(filter: str, fit: str, given, host: int = HOST_PYTHON) -> tuple[int, str]:
    """The batch layer's verdict on what a caller gave for the pipeline:
    (status, message in the host's words)."""
    buffer = ctypes.create_string_buffer(256)
    status = _batch().ardolin_batch_pipeline_check(
        str(filter).encode(), str(fit).encode(), ",".join(given).encode(), host, buffer, 256)
    return _verdict(status, buffer)


def check_row(kind: str, name: str, given, host: int = HOST_PYTHON) -> tuple[int, str]:
    """The same verdict for one row chosen by kind and name."""
    buffer = ctypes.create_string_buffer(256)
    status = _batch().ardolin_batch_op_check(kind.encode(), str(name).encode(),
                                             ",".join(given).encode(), host, buffer, 256)
    return _verdict(status, buffer)


def _indices(batch, row: Row, parameter: Parameter) -> tuple[int, int]:
    r = batch.ardolin_batch_op_find(row.kind.encode(), row.name.encode())
    return r, batch.ardolin_batch_op_parameter_find(r, parameter.name.encode())


def check_value(row: Row, parameter: Parameter, value: float) -> int:
    """OK (0) or the parameter's status for one number against its limits."""
    batch = _batch()
    return batch.ardolin_batch_op_check_value(*_indices(batch, row, parameter), float(value))


def check_value_text(row: Row, parameter: Parameter, value: float,
                     host: int = HOST_PYTHON) -> tuple[int, str]:
    """The same verdict with what the parameter accepts, in the host's words:
    (status, "--scale must be a finite number other than 0")."""
    batch = _batch()
    buffer = ctypes.create_string_buffer(256)
    status = batch.ardolin_batch_op_check_value_text(*_indices(batch, row, parameter),
                                                     float(value), host, buffer, 256)
    return _verdict(status, buffer)


def choice(row: Row, parameter: Parameter, text: str,
           host: int = HOST_PYTHON) -> tuple[int, int, str]:
    """The value of a choice's name, or of flags' names separated by commas
    (or'ed): (status, value, message in the host's words)."""
    batch = _batch()
    buffer = ctypes.create_string_buffer(256)
    value = ctypes.c_int(0)
    status = batch.ardolin_batch_op_choice(*_indices(batch, row, parameter), str(text).encode(),
                                           host, ctypes.byref(value), buffer, 256)
    return status, value.value, _verdict(status, buffer)[1]


def read_list(row: Row, parameter: Parameter, text: str,
              host: int = HOST_PYTHON) -> tuple[int, tuple, str]:
    """The numbers of a list parameter from "1,2,1", read by the batch
    layer: (status, values, message in the host's words)."""
    batch = _batch()
    data = str(text).encode()
    capacity = data.count(b",") + 1  # no more items than commas and one
    values = (ctypes.c_double * capacity)()
    count = ctypes.c_int(0)
    buffer = ctypes.create_string_buffer(256)
    status = batch.ardolin_batch_op_list(*_indices(batch, row, parameter), data, host, values,
                                         capacity, ctypes.byref(count), buffer, 256)
    return status, tuple(values[:count.value]) if not status else (), _verdict(status, buffer)[1]


def status(name: str) -> int:
    """A status' number by its name (BAD_WINDOW)."""
    try:
        return table().codes[name]
    except KeyError:
        raise AttributeError(f"ardolin: the batch layer has no status {name}") from None
