"""Where the libraries are loaded from. Each case runs in a fresh
interpreter, since a process loads them once."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

import ardolin
from ardolin import _library, _version

PROBE = "import ardolin; print(ardolin.library_paths()[0]); print(ardolin.bise([4, 5, 2, 6, 5], 3).tolist())"


def run(code, **env):
    full = dict(os.environ)
    full.pop("ARDOLIN_LIBRARY_DIR", None)
    full.update(env)
    return subprocess.run([sys.executable, "-c", code], env=full,
                          capture_output=True, text=True, timeout=120)


def test_environment_variable_names_the_folders():
    core, batch = ardolin.library_paths()
    folders = os.pathsep.join([str(Path(core).parent), str(Path(batch).parent)])
    done = run(PROBE, ARDOLIN_LIBRARY_DIR=folders)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert Path(lines[0]).parent == Path(core).parent
    assert lines[1] == "[nan, 5.0, nan, 6.0, 5.0]"


def test_setting_wins_over_the_environment(tmp_path):
    core, batch = ardolin.library_paths()
    code = (f"import ardolin; ardolin.set_library_dir({str(Path(core).parent)!r}, "
            f"{str(Path(batch).parent)!r}); " + PROBE.split("; ", 1)[1])
    done = run(code, ARDOLIN_LIBRARY_DIR=str(tmp_path))
    assert done.returncode == 0, done.stderr


def test_a_named_folder_without_the_library_fails_clearly(tmp_path):
    done = run(PROBE, ARDOLIN_LIBRARY_DIR=str(tmp_path))
    assert done.returncode != 0
    assert "libardolin.so.0 is not in the folders named by ARDOLIN_LIBRARY_DIR" in done.stderr
    assert str(tmp_path) in done.stderr


def test_setting_after_loading_is_refused(tmp_path):
    ardolin.library_paths()
    with pytest.raises(RuntimeError, match="already loaded"):
        ardolin.set_library_dir(tmp_path)


def test_a_library_of_another_version_is_refused(monkeypatch):
    libs = _library.libraries()
    found = libs.batch.ardolin_batch_version().decode()
    assert found == ardolin.__version__
    monkeypatch.setattr(_library, "_loaded", None)
    monkeypatch.setattr(_version, "__version__", "9.9.9")
    with pytest.raises(OSError) as refused:
        _library.libraries()
    message = str(refused.value)
    assert "\n" not in message
    assert f"{libs.batch_path} is version {found}" in message
    assert "this Python package is version 9.9.9" in message
    # Refused, not half loaded: the right version loads as before.
    monkeypatch.setattr(_version, "__version__", found)
    assert _library.library_paths() == (libs.core_path, libs.batch_path)
