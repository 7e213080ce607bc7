"""The same bad parameter gets the same verdict from every host.

Each row of the table is one call, written for Python, for R and for the
ardolin command. The batch layer decides; every host must refuse the call
with the batch layer's own text for the status the row names and name its
own spelling of the argument (Python's and R's keyword, the command's
option), and accept the valid rows.

The hosts are found through the environment CTest sets: ARDOLIN_RSCRIPT,
ARDOLIN_R_HOST (the folder of ardolin.R), ARDOLIN_BATCH_LIBRARY and
ARDOLIN_COMMAND; without them R is looked up on PATH beside this checkout
and the command's column is skipped with a message (an ARDOLIN_COMMAND that
names no program fails). A row the command words differently from the batch
layer fails like any other wrong verdict.
"""

from __future__ import annotations

import os
import shutil
import subprocess
from dataclasses import dataclass
from pathlib import Path

import numpy as np
import pytest

import ardolin
from ardolin import _errors as status

S = [0.3, 0.5, 0.4, 0.6, 0.8, 0.7, 0.9, 0.6, 0.5, 0.4, 0.3, 0.35]
S3 = S[:3]
R_SERIES = {"S": S, "S3": S3}


@dataclass(frozen=True)
class Case:
    id: str
    status: int | None       # None: a valid call, accepted everywhere
    argument: str | None     # the Python and R name of the argument at fault
    python: object           # a call of no arguments
    r: str                   # an R expression over the series S and S3
    command: tuple           # (table, subcommand and options)
    option: str | None = None  # what the command's message names: the option at fault
    # The command refuses the row while reading its input, in its own words
    # (a table whose rows hold no values), before the batch layer is asked.
    read_error: bool = False


def case(id, code, argument, python, r, command, option=None, read_error=False):
    return Case(id, code, argument, python, r, command, option, read_error)


A = np.asarray
CASES = [
    case("bise window 0", status.BAD_WINDOW, "window",
         lambda: ardolin.bise(A(S), 0), "ardolin_bise(S, 0)",
         ("S", "bise", "--window", "0"), "--window"),
    case("runavg window 0", status.BAD_WINDOW, "window",
         lambda: ardolin.runavg(A(S), 0), "ardolin_runavg(S, 0)",
         ("S", "runavg", "--window", "0"), "--window"),
    case("savgol even coefficients", status.BAD_COEFFICIENTS, "coefficients",
         lambda: ardolin.savgol(A(S), [0.5, 0.5]), "ardolin_savgol(S, c(0.5, 0.5))",
         ("S", "savgol", "--coefficients", "0.5,0.5"), "--coefficients"),
    case("savgol too many coefficients", status.BAD_COEFFICIENTS, "coefficients",
         lambda: ardolin.savgol(A(S3), [1 / 7] * 7), "ardolin_savgol(S3, rep(1 / 7, 7))",
         ("S3", "savgol", "--coefficients", ",".join(["0.125"] * 7)), "--coefficients"),
    case("savgol non-finite coefficient", status.BAD_COEFFICIENTS, "coefficients",
         lambda: ardolin.savgol(A(S), [0.25, np.nan, 0.25]), "ardolin_savgol(S, c(0.25, NaN, 0.25))",
         ("S", "savgol", "--coefficients", "0.25,nan,0.25"), "--coefficients"),
    *[case(f"gauss width scale {text}", status.BAD_WIDTH_SCALE, "width_scale",
           (lambda v=value: ardolin.gauss(A(S), v, 0.0)), f"ardolin_gauss(S, {r}, 0)",
           ("S", "gauss", f"--width-scale={text}", "--offset=0"), "--width-scale")
      for value, text, r in [(0.0, "0", "0"), (-1.0, "-1", "-1"),
                             (np.inf, "inf", "Inf"), (np.nan, "nan", "NaN")]],
    case("asymgauss width scale 0", status.BAD_WIDTH_SCALE, "width_scale",
         lambda: ardolin.asymgauss(A(S), 0.0, 0.0), "ardolin_asymgauss(S, 0, 0)",
         ("S", "asymgauss", "--width-scale=0", "--offset=0"), "--width-scale"),
    case("asymgauss offset inf", status.BAD_OFFSET, "offset",
         lambda: ardolin.asymgauss(A(S), 0.1, np.inf), "ardolin_asymgauss(S, 0.1, Inf)",
         ("S", "asymgauss", "--width-scale=0.1", "--offset=inf"), "--offset"),
    case("sigmoid baseline 0", status.BAD_BASELINE, "baseline",
         lambda: ardolin.sigmoid(A(S), 0.0, 0.5), "ardolin_sigmoid(S, 0, 0.5)",
         ("S", "sigmoid", "--baseline=0", "--amplitude=0.5"), "--baseline"),
    case("sigmoid amplitude NaN", status.BAD_AMPLITUDE, "amplitude",
         lambda: ardolin.sigmoid(A(S), 0.3, np.nan), "ardolin_sigmoid(S, 0.3, NaN)",
         ("S", "sigmoid", "--baseline=0.3", "--amplitude=nan"), "--amplitude"),
    case("gauss min_valid -1", status.BAD_MIN_VALID, "min_valid",
         lambda: ardolin.gauss(A(S), 0.1, 0.0, min_valid=-1), "ardolin_gauss(S, 0.1, 0, min_valid = -1)",
         ("S", "gauss", "--width-scale=0.1", "--offset=0", "--min-valid=-1"), "--min-valid"),
    case("bise n = 0", status.BAD_SHAPE, "series",
         lambda: ardolin.bise(np.zeros((1, 0)), 3), "ardolin_bise(numeric(0), 3)",
         ("ids only", "bise", "--window", "3", "--id", "yes"), "hold no values", True),
    case("gauss n = 0", status.BAD_SHAPE, "series",
         lambda: ardolin.gauss(np.zeros((1, 0)), 0.1, 0.0), "ardolin_gauss(numeric(0), 0.1, 0)",
         ("ids only", "gauss", "--width-scale=0.1", "--offset=0", "--id", "yes"),
         "hold no values", True),
    # The valid neighbours of the rows above.
    case("bise window 1", None, None, lambda: ardolin.bise(A(S), 1), "ardolin_bise(S, 1)",
         ("S", "bise", "--window", "1")),
    case("savgol all coefficients", None, None, lambda: ardolin.savgol(A(S3), [0.2] * 5),
         "ardolin_savgol(S3, rep(0.2, 5))", ("S3", "savgol", "--coefficients", "0.2,0.2,0.2,0.2,0.2")),
    case("gauss tiny width scale", None, None, lambda: ardolin.gauss(A(S), 1e-300, -1e300),
         "ardolin_gauss(S, 1e-300, -1e300)", ("S", "gauss", "--width-scale=1e-300", "--offset=-1e300")),
    case("sigmoid negative baseline", None, None, lambda: ardolin.sigmoid(A(S), -0.5, -2.0),
         "ardolin_sigmoid(S, -0.5, -2)", ("S", "sigmoid", "--baseline=-0.5", "--amplitude=-2")),
    case("gauss min_valid 0", None, None, lambda: ardolin.gauss(A(S), 0.1, 0.0, min_valid=0),
         "ardolin_gauss(S, 0.1, 0, min_valid = 0)",
         ("S", "gauss", "--width-scale=0.1", "--offset=0", "--min-valid=0")),
]
IDS = [c.id for c in CASES]


def expected_text(c: Case) -> str:
    return status.status_text(c.status)


def assert_verdict(c: Case, refused: bool, message: str, argument: str | None):
    """refused with the status text and naming the argument, or accepted."""
    if c.status is None:
        assert not refused, f"{c.id}: refused a valid call: {message}"
        return
    assert refused, f"{c.id}: accepted"
    assert expected_text(c) in message, f"{c.id}: {message!r} lacks {expected_text(c)!r}"
    if argument is not None:
        assert argument in message, f"{c.id}: {message!r} does not name {argument}"


@pytest.mark.parametrize("c", CASES, ids=IDS)
def test_python(c):
    try:
        c.python()
    except ardolin.ArgumentError as err:
        assert err.status == c.status and err.argument == c.argument, c.id
        assert_verdict(c, True, str(err), f"(argument {c.argument}")
    else:
        assert_verdict(c, False, "", None)


# R: every row in one Rscript run, one line of verdict each.
REPO = Path(__file__).resolve().parents[2]


@pytest.fixture(scope="module")
def r_verdicts(tmp_path_factory):
    rscript = os.environ.get("ARDOLIN_RSCRIPT") or shutil.which("Rscript")
    if not rscript:
        pytest.skip("Rscript is not available: the R column is not checked")
    host = Path(os.environ.get("ARDOLIN_R_HOST", REPO / "bindings" / "r"))
    library = os.environ.get("ARDOLIN_BATCH_LIBRARY") or ardolin.library_paths()[1]
    lines = [f'source("{host / "ardolin.R"}")', f'ardolin_load("{library}")']
    lines += [f"{name} <- c({', '.join(repr(v) for v in values)})"
              for name, values in R_SERIES.items()]
    for c in CASES:
        lines.append(
            f'cat({c.id!r}, "\\t", tryCatch({{ {c.r}; "accepted" }}, '
            f'error = function(e) paste("refused", gsub("\\n", " ", conditionMessage(e)))), '
            f'"\\n", sep = "")')
    script = tmp_path_factory.mktemp("r") / "verdicts.R"
    script.write_text("\n".join(lines) + "\n")
    done = subprocess.run([rscript, "--vanilla", str(script)], capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return dict(line.split("\t", 1) for line in done.stdout.splitlines() if "\t" in line)


@pytest.mark.parametrize("c", CASES, ids=IDS)
def test_r(c, r_verdicts):
    answer = r_verdicts[c.id]
    assert_verdict(c, answer.startswith("refused"), answer, f"(argument {c.argument}")


# The command (conftest's ardolin_command): one run per row on a one-row
# CSV table.
TABLES = {"S": ",".join(map(repr, S)) + "\n", "S3": ",".join(map(repr, S3)) + "\n",
          "ids only": "a\nb\n"}


def run_command(command: str, c: Case, folder: Path):
    name, *argv = c.command
    table = folder / f"{name.replace(' ', '_')}.csv"
    table.write_text(TABLES[name])
    out = folder / f"{c.id.replace(' ', '_')}.csv"
    done = subprocess.run([command, *argv, "--quiet", str(table), "-o", str(out)],
                          capture_output=True, text=True, timeout=60)
    return done, out


@pytest.mark.parametrize("c", CASES, ids=IDS)
def test_command(c, tmp_path, ardolin_command):
    if ardolin_command is None:
        pytest.skip("the ardolin command is not built (ARDOLIN_COMMAND is not set)")
    done, out = run_command(ardolin_command, c, tmp_path)
    lines = done.stderr.strip().splitlines()
    refused = done.returncode != 0
    if c.read_error:
        assert refused and len(lines) == 1 and not out.exists(), done.stderr
        assert c.option in done.stderr, done.stderr
        return
    # A refusal is one line and no output; an accepted call writes one.
    assert (len(lines) == 1 and not out.exists()) if refused else out.exists(), done.stderr
    assert_verdict(c, refused, done.stderr, c.option)
