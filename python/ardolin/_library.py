"""Finding and loading the two shared libraries.

The core (libardolin) holds the operations; the batch layer (libardolin_batch)
runs them over whole stacks on all cores. Both are loaded once, on first use,
from the first of these places that names a folder:

1. ``set_library_dir(...)``, called before the first operation;
2. the ``ARDOLIN_LIBRARY_DIR`` environment variable, a list of folders
   separated by ``os.pathsep``;
3. the library folder of the installation this package belongs to, when it
   was installed by ``cmake --install``;
4. the system loader, by SONAME (``ldconfig`` paths and ``LD_LIBRARY_PATH``).

When a folder is named (1 or 2) and a library is not in it, loading fails
with an ``OSError`` that lists where it looked; it does not quietly fall back
to some other copy. A library of another version than this package (its
structs and entry points may differ) is refused with an ``OSError`` of one
line that names both versions and the library's path.
"""

from __future__ import annotations

import ctypes
import os
import threading
from pathlib import Path

from . import _version

ENV_VAR = "ARDOLIN_LIBRARY_DIR"

# File names tried in each folder, the SONAME first.
_NAMES = {
    "core": ("libardolin.so.0", "libardolin.so"),
    "batch": ("libardolin_batch.so.0.2", "libardolin_batch.so"),
}

# The function that gives each library's version. The core has none: its
# ABI is unchanged since 0.1.0, and it is loaded only with the batch layer,
# whose version is checked.
_VERSIONS = {
    "batch": "ardolin_batch_version",
    "season": "ardolin_season_version",
}

_lock = threading.Lock()
_setting: list[Path] | None = None
_loaded: "_Libraries | None" = None


def set_library_dir(*folders: str | os.PathLike) -> None:
    """Names the folders to load the libraries from, searched in order.

    Must be called before the first operation; afterwards the libraries are
    loaded and a different setting raises ``RuntimeError``. With no
    argument, the setting is cleared.
    """
    global _setting
    paths = [Path(f) for f in folders] or None
    with _lock:
        if _loaded is not None and paths != _setting:
            raise RuntimeError(
                "ardolin: the libraries are already loaded from "
                f"{_loaded.core_path}; set_library_dir must come first")
        _setting = paths


def _installed_dir() -> Path | None:
    try:
        from . import _installed  # written by cmake --install
    except ImportError:
        return None
    return (Path(__file__).parent / _installed.LIBRARY_DIR).resolve()


def _search_folders() -> tuple[list[Path] | None, str]:
    if _setting is not None:
        return _setting, "set_library_dir"
    env = os.environ.get(ENV_VAR, "")
    if env.strip():
        return [Path(p) for p in env.split(os.pathsep) if p], ENV_VAR
    installed = _installed_dir()
    if installed is not None:
        return [installed], "the cmake --install location"
    return None, "the system loader"


def _check_version(kind: str, lib: ctypes.CDLL, path: str) -> None:
    """Refuses a library whose version is not this package's."""
    name = _VERSIONS.get(kind)
    if name is None:
        return
    expected = _version.__version__
    try:
        fn = getattr(lib, name)
    except AttributeError:
        found = "older than 0.2.0 (it has no version)"
    else:
        fn.argtypes = []
        fn.restype = ctypes.c_char_p
        found = fn().decode("ascii", "replace")
    if found != expected:
        raise OSError(
            f"ardolin: {path} is version {found}, this Python package is version "
            f"{expected}; point {ENV_VAR} or set_library_dir at the libraries of "
            f"version {expected}")


def _open(kind: str) -> tuple[ctypes.CDLL, str]:
    lib, path = _find(kind)
    _check_version(kind, lib, path)
    return lib, path


def _find(kind: str) -> tuple[ctypes.CDLL, str]:
    folders, source = _search_folders()
    if folders is None:
        errors = []
        for name in _NAMES[kind]:
            try:
                return ctypes.CDLL(name), name
            except OSError as err:
                errors.append(str(err))
        raise OSError(
            f"ardolin: cannot load {_NAMES[kind][0]} through the system "
            f"loader ({'; '.join(errors)}); set {ENV_VAR} to the folder "
            "that holds it, or call ardolin.set_library_dir")
    tried = []
    for folder in folders:
        for name in _NAMES[kind]:
            path = folder / name
            tried.append(str(path))
            if path.exists():
                return ctypes.CDLL(str(path)), str(path)
    raise OSError(
        f"ardolin: {_NAMES[kind][0]} is not in the folders named by "
        f"{source}; tried {', '.join(tried)}")


_i64 = ctypes.c_int64
_int = ctypes.c_int
_dbl = ctypes.c_double
_ptr = ctypes.c_void_p

# Argument types of the batch layer's functions (see ardolin/batch.h); each
# returns an int status unless named in _RESTYPES.
_BATCH_SIGNATURES = {
    "ardolin_batch_default_threads": [],
    "ardolin_batch_status_text": [_int],
    # pixels, n, in, window, out, gaps, threads
    "ardolin_batch_bise": [_i64, _int, _ptr, _int, _ptr, _int, _int],
    "ardolin_batch_runavg": [_i64, _int, _ptr, _int, _ptr, _int, _int],
    # pixels, n, in, coefficients, count, out, gaps, threads
    "ardolin_batch_savgol": [_i64, _int, _ptr, _ptr, _int, _ptr, _int, _int],
    # pixels, n, in, two parameters, min_valid, out, gaps, threads
    "ardolin_batch_gauss": [_i64, _int, _ptr, _dbl, _dbl, _int, _ptr, _int, _int],
    "ardolin_batch_asymgauss": [_i64, _int, _ptr, _dbl, _dbl, _int, _ptr, _int, _int],
    "ardolin_batch_sigmoid": [_i64, _int, _ptr, _dbl, _dbl, _int, _ptr, _int, _int],
    # window, order, position, out
    "ardolin_batch_savgol_coefficients": [_int, _int, _int, _ptr],
    "ardolin_batch_decode": [_i64, _ptr, _ptr, _ptr, _ptr],
    "ardolin_batch_dates": [_i64, _ptr, _ptr, _ptr, _int],
    "ardolin_batch_bits": [_i64, _ptr, _ptr],
    "ardolin_batch_full_year": [_i64, _ptr, _ptr, _int],
    "ardolin_batch_is_leap": [_i64, _ptr, _ptr, _int],
}
_RESTYPES = {"ardolin_batch_status_text": ctypes.c_char_p}


class _Libraries:
    def __init__(self) -> None:
        # The core first: the batch layer needs it, and the loader then
        # finds it by its SONAME among the libraries already loaded.
        self.core, self.core_path = _open("core")
        self.batch, self.batch_path = _open("batch")
        for name, argtypes in _BATCH_SIGNATURES.items():
            try:
                fn = getattr(self.batch, name)
            except AttributeError:
                raise OSError(
                    f"ardolin: {self.batch_path} has no {name}; it belongs "
                    "to another version of the library") from None
            fn.argtypes = argtypes
            fn.restype = _RESTYPES.get(name, ctypes.c_int)
        self.core.getBits.argtypes = [_int]
        self.core.getBits.restype = ctypes.c_char_p


def libraries() -> _Libraries:
    """The loaded libraries, loading them on first use."""
    global _loaded
    if _loaded is None:
        with _lock:
            if _loaded is None:
                _loaded = _Libraries()
    return _loaded


def library_paths() -> tuple[str, str]:
    """Where the core and the batch layer were loaded from."""
    libs = libraries()
    return libs.core_path, libs.batch_path
