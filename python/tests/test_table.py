"""The batch layer's table of operations drives the Python host: the
pipeline's keywords and verdicts, the cluster command's options, and the
layouts of the C structures this package declares."""

import ctypes
import inspect
import os
import subprocess
import sys
import textwrap
from pathlib import Path

import numpy as np
import pytest

import ardolin
from ardolin import _table
from ardolin.pipeline import Pipeline, _CPipeline


def same_layout(structure, name):
    layout = _table.table().layouts[name]
    assert ctypes.sizeof(structure) == layout[""][1], name
    members = {n: (getattr(structure, n).offset, getattr(structure, n).size)
               for n, _ in structure._fields_}
    assert members == {m: v for m, v in layout.items() if m}, name


def test_ctypes_structs_have_the_c_layout():
    same_layout(_CPipeline, "ardolin_batch_pipeline")
    from ardolin import season
    try:
        season._lib()
    except OSError:
        pytest.skip("the season layer is not built")
    same_layout(season._Options, "ardolin_season_options")


def test_pipeline_keywords_are_the_tables():
    t = _table.table()
    signature = inspect.signature(Pipeline).parameters
    for row in t.kind("filter") + t.kind("fit") + t.kind("pipeline"):
        for p in row.parameters:
            if p.python:
                assert p.python in signature, p.python
    assert signature["width_scale"].default == 0.1
    assert signature["at"].default == "element"
    assert signature["baseline"].default is None  # required: no default
    assert Pipeline(filter="bise", window=3).min_valid == 1


@pytest.mark.parametrize("kwargs,message", [
    (dict(filter="bise"), "bise needs window"),
    (dict(filter="bsie", window=3), "unknown filter 'bsie' (bise, runavg, savgol or none)"),
    # Python's names are the row's: savgol's window is window_length.
    (dict(filter="savgol", window=5), "window does not apply to filter 'savgol'"),
    (dict(filter="savgol", window_length=5, order=2), None),  # no row calls it order
    (dict(filter="savgol", window_length=5), "savgol needs coefficients, or window_length "
                                             "with polyorder"),
    (dict(filter="savgol", window_length=5, polyorder=2, coefficients=[1.0]),
     "savgol takes either coefficients or window_length with polyorder, not both"),
    (dict(filter="runavg", window=3, polyorder=2), "polyorder does not apply to filter 'runavg'"),
    (dict(fit="sigmoid", baseline=0.5), "sigmoid needs baseline and amplitude"),
    (dict(filter="bise", window=3, min_valid=2), "min_valid does not apply without a fit"),
])
def test_pipeline_verdicts_in_pythons_words(kwargs, message):
    with pytest.raises((ardolin.ArgumentError, TypeError)) as caught:
        Pipeline(**kwargs)
    if message is None:
        assert caught.type is TypeError and "unexpected keyword argument 'order'" in str(caught.value)
    else:
        assert caught.type is ardolin.ArgumentError and message in str(caught.value)


X = np.array([0.2, 0.5, 0.4, 0.6, 0.8, 0.7, 0.9, 0.6, 0.5, 0.4, 0.3, 0.35])


@pytest.mark.parametrize("function", ["bise", "runavg", "savgol", "gauss", "asymgauss",
                                      "sigmoid"])
def test_functions_take_their_rows_parameters(function):
    from ardolin._series import _OWN
    kind, own = _OWN[function]
    row = _table.table().row(kind, function)
    assert set(own) == {p.python for p in row.parameters if p.python}
    assert set(own) <= set(inspect.signature(getattr(ardolin, function)).parameters)


@pytest.mark.parametrize("call,message", [
    (lambda: ardolin.bise(X), "bise needs window"),
    (lambda: ardolin.runavg(X, window=None), "runavg needs window"),
    (lambda: ardolin.bise(X, 3, windw=2), "windw is not a parameter of any operation"),
    (lambda: ardolin.bise(X, 3, polyorder=2), "polyorder does not apply to filter 'bise'"),
    (lambda: ardolin.sigmoid(X, 0.3), "sigmoid needs baseline and amplitude"),
    (lambda: ardolin.gauss(X, baseline=1.0), "baseline does not apply to fit 'gauss'"),
    (lambda: ardolin.savgol(X, coefficients=[1.0], at="centre"),
     "savgol takes either coefficients or window_length with polyorder, not both"),
])
def test_function_keywords_judged_by_the_table(call, message):
    with pytest.raises(TypeError) as caught:
        call()
    assert message in str(caught.value)


def test_function_defaults_are_the_tables():
    from ardolin import pipeline
    for fit in ("gauss", "asymgauss"):
        assert (getattr(ardolin, fit)(X).tobytes()
                == pipeline.run(X, Pipeline(fit=fit)).tobytes()), fit


def test_mask_flags_by_the_tables_names():
    from ardolin.pipeline import mask_flags
    assert mask_flags("water, cloud") == ("water", "cloud")
    assert mask_flags(["cloud"]) == ("cloud",)
    with pytest.raises(ValueError, match=r"^mask: unknown flag 'snow' \(known: cloud, water\)$"):
        Pipeline(mask="cloud,snow")


def test_gaps_are_the_tables_choice():
    from ardolin import _arrays
    choices = _table.table().row("call", "series").parameter("gaps").choices
    for name, value in choices.items():  # R's "na" included
        assert _arrays.gaps_arg(name) == value
    x = np.array([0.4, np.nan, 0.6])
    assert ardolin.bise(x, 1, gaps="na").tobytes() == ardolin.bise(x, 1).tobytes()


# Registers one parameter more on the running average's row through the
# batch layer's own call, in a fresh interpreter, before anything reads the
# table: the pipeline's signature, its checks and the cluster command's
# options have it, with no edit of the package.
SCRIPT = textwrap.dedent("""
    import argparse, ctypes, inspect
    import ardolin
    from ardolin import _library, distributed
    from ardolin.pipeline import Pipeline

    batch = _library.libraries().batch
    batch.ardolin_batch_add_status(-900, b"BAD_LAG", b"lag",
                                   b"lag: must be a whole number from 0 to 5")
    texts = (ctypes.c_char_p * 7)(b"lag", b"", b"L", b"Periods the average lags behind",
                                  b"--lag", b"lag", b"lag")
    ints = (ctypes.c_int * 6)(0, 1, 0, -900, -1, -1)  # int, required, always, status
    numbers = (ctypes.c_double * 3)(0.0, 0.0, 5.0)
    row = ctypes.c_int(batch.ardolin_batch_op_find(b"filter", b"runavg"))
    result = ctypes.c_int(1)
    batch.ardolin_batch_op_add_parameter_byref(ctypes.byref(row), texts, ints, numbers,
                                               ctypes.byref(result))
    assert result.value >= 0, result.value

    assert "lag" in inspect.signature(Pipeline).parameters
    for kwargs, words in [(dict(filter="runavg", window=3), "runavg needs window and lag"),
                          (dict(filter="bise", window=3, lag=2),
                           "lag does not apply to filter 'bise'"),
                          (dict(filter="runavg", window=3, lag=9), "lag: must be a whole number")]:
        try:
            Pipeline(**kwargs)
        except ardolin.ArgumentError as err:
            assert words in str(err), str(err)
        else:
            raise AssertionError(f"accepted {kwargs}")
    assert Pipeline(filter="runavg", window=3, lag=2).lag == 2

    # The per-operation functions: lag is a keyword of runavg's, judged by the table.
    x = [0.2, 0.5, 0.4, 0.6, 0.3]
    for call, words in [(lambda: ardolin.runavg(x, 3), "runavg needs window and lag"),
                        (lambda: ardolin.bise(x, 3, lag=2), "lag does not apply to filter 'bise'"),
                        (lambda: ardolin.runavg(x, 3, lag=9), "lag: must be a whole number"),
                        (lambda: ardolin.runavg(x, 3, lagg=2),
                         "lagg is not a parameter of any operation")]:
        try:
            call()
        except (TypeError, ardolin.ArgumentError) as err:
            assert words in str(err), str(err)
        else:
            raise AssertionError(f"accepted: {words}")
    assert ardolin.runavg(x, 3, lag=2).tobytes() == ardolin.runavg(x, 3, lag=0).tobytes()

    parser = argparse.ArgumentParser()
    distributed._add_pipeline_options(parser)
    assert "--lag" in parser.format_help()
    args = parser.parse_args(["in.tif", "-o", "out.zarr", "--filter", "bise", "--window", "3",
                              "--lag", "2"])
    try:
        distributed.pipeline_from_args(args)
    except distributed.UsageError as err:
        assert str(err) == "--lag does not apply to --filter bise", str(err)
    else:
        raise AssertionError("accepted --lag with bise")
    print("table drives python")
""")


def test_a_parameter_added_to_a_row_reaches_python(tmp_path):
    env = dict(os.environ, PYTHONPATH=str(Path(ardolin.__file__).parents[1]))
    done = subprocess.run([sys.executable, "-c", SCRIPT], capture_output=True, text=True,
                          timeout=120, env=env, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert "table drives python" in done.stdout
