"""Shared fixtures: seeded stacks, direct calls into the core, real data."""

import ctypes
import os
from pathlib import Path

import numpy as np
import pytest

import ardolin
from ardolin._library import libraries


def real_data_dir() -> Path:
    """The folder of real NDVI series: ARDOLIN_REAL_DATA, else the shared
    folder beside the repository."""
    env = os.environ.get("ARDOLIN_REAL_DATA")
    if env:
        return Path(env)
    return Path(__file__).resolve().parents[2].parent / "shared" / "data" / "real"


@pytest.fixture
def phenofit_ndvi():
    """NDVI of the ten flux sites, sites x 422 composites, missing values and
    values <= 0 as the gap marker."""
    path = real_data_dir() / "phenofit_MOD13A1_10sites.csv"
    if not path.exists():
        pytest.skip(f"real data not available: {path} is absent")
    rows = np.genfromtxt(path, delimiter=",", names=True, dtype=None,
                         encoding="utf-8", missing_values="NA")
    sites = sorted(set(rows["site"]))
    stack = []
    for site in sites:
        ndvi = rows["NDVI"][rows["site"] == site].astype(np.float64) / 10000.0
        ndvi[~np.isfinite(ndvi) | (ndvi <= 0)] = ardolin.GAP
        stack.append(ndvi)
    return np.array(stack)


@pytest.fixture(scope="session")
def ardolin_command():
    """The ardolin command CTest names in ARDOLIN_COMMAND; None in a build
    without it (the variable unset or empty). A name that is no program is a
    broken setup, not a missing host: the test fails instead of skipping."""
    path = os.environ.get("ARDOLIN_COMMAND")
    if not path:
        return None
    assert Path(path).is_file() and os.access(path, os.X_OK), \
        f"ARDOLIN_COMMAND names no program: {path}"
    return path


def random_stack(rng, shape, gaps=0.15):
    """NDVI-like values in (0, 1) with about `gaps` of them set to -1."""
    values = 0.1 + 0.8 * rng.random(shape)
    values[rng.random(shape) < gaps] = -1.0
    return values


@pytest.fixture
def rng():
    return np.random.default_rng(20240601)


_d = ctypes.POINTER(ctypes.c_double)


def _dp(a):
    return a.ctypes.data_as(_d)


def core_once(op, series, params):
    """One call of the core operation on one 1-D series, as a host would
    make it: every argument by address."""
    core = libraries().core
    s = np.ascontiguousarray(series, dtype=np.float64)
    out = np.full_like(s, 7.0)
    n = ctypes.c_int(s.size)
    if op in ("bise", "runavg"):
        w = ctypes.c_int(params["window"])
        fn = core.bise if op == "bise" else core.runAVG
        fn(ctypes.byref(n), _dp(s), ctypes.byref(w), _dp(out))
    elif op == "savgol":
        c = np.ascontiguousarray(params["coefficients"], dtype=np.float64)
        k = ctypes.c_int(c.size)
        core.SavGol(ctypes.byref(n), _dp(s), _dp(c), ctypes.byref(k), _dp(out))
    elif op in ("gauss", "asymgauss"):
        ws = ctypes.c_double(params["width_scale"])
        off = ctypes.c_double(params["offset"])
        fn = core.gauss if op == "gauss" else core.asymgauss
        fn(ctypes.byref(n), _dp(s), None, ctypes.byref(ws), ctypes.byref(off), _dp(out))
    elif op == "sigmoid":
        b = ctypes.c_double(params["baseline"])
        a = ctypes.c_double(params["amplitude"])
        core.sigmoid(ctypes.byref(n), _dp(s), ctypes.byref(b), ctypes.byref(a), _dp(out))
    else:
        raise AssertionError(op)
    return out
