"""Where python3 -m ardolin.distributed pipeline may write, and what it
checks of the files it reads: an output that would remove an input, a file
or a folder that cannot be written is refused in one line before any
cluster is reached; a worker that sees an input on shared storage under
other numbers reads it only when its content is the one recorded."""

import os
import shutil
import subprocess
import sys
from dataclasses import replace
from pathlib import Path

import numpy as np
import pytest

pytest.importorskip("distributed")
rasterio = pytest.importorskip("rasterio")
pytest.importorskip("rioxarray")
pytest.importorskip("zarr")

from rasterio.transform import from_origin  # noqa: E402

from ardolin import _checksum, _identity  # noqa: E402
from ardolin.distributed import main  # noqa: E402


def write_tif(path, value=1):
    with rasterio.open(path, "w", driver="GTiff", width=4, height=3, count=5, dtype="int16",
                       crs="EPSG:32633", transform=from_origin(500000, 6000000, 250, 250)) as dst:
        dst.write(np.full((5, 3, 4), value, dtype=np.int16))
    return str(path)


def write_vrt(path, source):
    bands = "".join(
        f'<VRTRasterBand dataType="Int16" band="{k}"><SimpleSource><SourceFilename '
        f'relativeToVRT="0">{source}</SourceFilename><SourceBand>{k}</SourceBand>'
        "</SimpleSource></VRTRasterBand>" for k in range(1, 6))
    Path(path).write_text('<VRTDataset rasterXSize="4" rasterYSize="3"><SRS>EPSG:32633</SRS>'
                          "<GeoTransform>500000, 250, 0, 6000000, 0, -250</GeoTransform>"
                          f"{bands}</VRTDataset>")
    return str(path)


def snapshot(folder):
    return {str(p): p.read_bytes() for p in Path(folder).rglob("*") if p.is_file()}


def one_line_refusal(err, output, *words):
    lines = err.strip().split("\n")
    assert len(lines) == 1 and "Traceback" not in err, err
    assert lines[0].startswith(f"ardolin.distributed pipeline: {output}"), err
    for w in words:
        assert w in lines[0], err


@pytest.fixture
def inputs(tmp_path):
    """data/in/ndvi.tif, data/in/quality.tif and data/vrt/stack.vrt, whose
    source is data/src/source.tif."""
    for name in ("in", "src", "vrt"):
        (tmp_path / "data" / name).mkdir(parents=True)
    values = write_tif(tmp_path / "data" / "in" / "ndvi.tif")
    quality = write_tif(tmp_path / "data" / "in" / "quality.tif", 0)
    source = write_tif(tmp_path / "data" / "src" / "source.tif")
    vrt = write_vrt(tmp_path / "data" / "vrt" / "stack.vrt", source)
    os.symlink(tmp_path / "data" / "in", tmp_path / "link")
    return tmp_path, values, quality, vrt


# The output, the input, and what the refusal says.
OVER_INPUTS = [
    ("data/in", "data/in/ndvi.tif", "holds the input"),
    ("data", "data/in/ndvi.tif", "holds the input"),
    ("link", "data/in/ndvi.tif", "holds the input"),
    ("data/src", "data/vrt/stack.vrt", "holds the input"),  # the VRT's source
    ("data/in/ndvi.tif", "data/in/ndvi.tif", "is an input"),
    ("data/in/ndvi.tif/out.zarr", "data/in/ndvi.tif", "lies inside the input"),
    ("data/in", "QUALITY", "holds the input"),
]


@pytest.mark.parametrize("output,given,why", OVER_INPUTS)
def test_an_output_over_its_inputs_is_refused_before_anything_is_removed(
        inputs, capsys, output, given, why):
    root, values, quality, vrt = inputs
    before = snapshot(root / "data")
    args = [str(root / given)] if given != "QUALITY" else [values]
    if given == "QUALITY":
        args += ["--quality", quality, "--mask", "cloud"]
    out = str(root / output)
    assert main(["pipeline", *args, "-o", out, "--overwrite", "--threads", "1"]) == 1
    one_line_refusal(capsys.readouterr().err, out, why)
    assert snapshot(root / "data") == before


@pytest.mark.parametrize("overwrite", [[], ["--overwrite"], ["--resume"]])
@pytest.mark.parametrize("as_url", [False, True])
def test_an_output_that_is_a_file_is_refused(inputs, capsys, overwrite, as_url):
    root, values, _, _ = inputs
    theirs = root / "notes.txt"
    theirs.write_text("not a store")
    out = f"file://{theirs}" if as_url else str(theirs)
    assert main(["pipeline", values, "-o", out, "--threads", "1", *overwrite]) == 1
    one_line_refusal(capsys.readouterr().err, out, "is a file, not a Zarr store")
    assert theirs.read_text() == "not a store"


def test_an_output_in_a_file_is_refused(inputs, capsys):
    root, values, _, _ = inputs
    (root / "notes.txt").write_text("x")
    out = str(root / "notes.txt" / "out.zarr")
    assert main(["pipeline", values, "-o", out, "--threads", "1"]) == 1
    one_line_refusal(capsys.readouterr().err, out, "is a file, not a folder")


def read_only(folder):
    """The command line that runs a command with `folder` read-only: a
    read-only bind mount for root (whom permissions do not stop), else the
    folder's permissions."""
    if os.geteuid() != 0:
        folder.chmod(0o555)
        return []
    if shutil.which("unshare") is None or subprocess.run(
            ["unshare", "-m", "true"], capture_output=True).returncode != 0:
        pytest.skip("root, and no mount namespace to make a folder read-only in")
    return ["unshare", "-m", "sh", "-c",
            f'mount --bind "{folder}" "{folder}" && mount -o remount,bind,ro "{folder}" "{folder}"'
            ' && exec "$0" "$@"']


@pytest.mark.parametrize("case", ["a new store", "--overwrite", "--resume"])
def test_an_output_in_a_read_only_folder_is_refused(inputs, case):
    root, values, _, _ = inputs
    folder = root / "ro"
    folder.mkdir()
    out = folder / "out.zarr"
    extra = []
    if case != "a new store":
        import zarr
        group = zarr.open_group(str(out), mode="w")
        group.attrs.update({"ardolin_run": "x", "ardolin_status": "incomplete"})
        extra = [case]
    before = snapshot(folder)
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(
        [str(Path(__import__("ardolin").__file__).parents[1])]
        + [os.path.abspath(p) for p in env.get("PYTHONPATH", "").split(os.pathsep) if p])
    # pyproj in a venv warns that it finds no PROJ data folder: not the
    # command's words.
    env["PYTHONWARNINGS"] = "ignore:Valid PROJ data directory not found:UserWarning"
    try:
        done = subprocess.run(read_only(folder) + [
            sys.executable, "-m", "ardolin.distributed", "pipeline", values, "-o", str(out),
            "--threads", "1", *extra], capture_output=True, text=True, timeout=120, env=env)
    finally:
        folder.chmod(0o755)
    assert done.returncode == 1, done.stderr
    one_line_refusal(done.stderr, out, "cannot write the store")
    assert snapshot(folder) == before


# ------------------------------------------- a worker's check of its inputs --

def test_the_checksum_is_the_journals_xxh3():
    # XXH3-64 of no bytes, as the command's journal computes it.
    if _checksum.algorithm() == "xxh3":
        assert _checksum.of_bytes(b"") == "xxh3 2d06800538d394c2"
    record = _checksum.of_bytes(b"chunk")
    assert _checksum.matches(record, b"chunk")
    assert not _checksum.matches(record, b"chunK")
    assert not _checksum.matches("md5 00", b"chunk")  # not computable: recomputed


def test_shared_storage_under_other_numbers_is_read_only_with_the_same_content(tmp_path):
    path = write_tif(tmp_path / "ndvi.tif")
    here = _identity.identify(path)
    _identity.check((here,), [path])

    # Another machine's device and inode numbers for the same file.
    elsewhere = replace(here, device=here.device + 1, inode=here.inode + 1)
    with pytest.raises(_identity.InputChanged, match="no checksum of its content"):
        _identity.check((elsewhere,))
    _identity.check((elsewhere.with_checksum(),))
    wrong = replace(elsewhere, checksum=_checksum.of_bytes(b"other content"))
    with pytest.raises(_identity.InputChanged, match=f"{path}: .*its content differs"):
        _identity.check((wrong,))
    for figure in ("size", "modified_ns", "changed_ns"):
        moved = replace(elsewhere.with_checksum(), **{figure: getattr(here, figure) + 1})
        with pytest.raises(_identity.InputChanged, match="another file is there"):
            _identity.check((moved,))

    # A file GDAL opens that the description does not name.
    other = write_tif(tmp_path / "other.tif")
    with pytest.raises(_identity.InputChanged, match=f"{other}: read here but not"):
        _identity.check((here,), [path, other])
