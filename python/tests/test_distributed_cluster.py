"""The pipeline on a real dask.distributed cluster: a scheduler and two
workers, each its own process on 127.0.0.1, fed a GeoTIFF stack written
here. The Zarr store must hold, bit for bit, what the ardolin command and
one in-process call of the same C entry point give, also when a worker is
killed mid-run and when the client is killed and the run resumed; and
nothing else: a resume refuses inputs changed since (VRT sources included),
recomputes chunks damaged since, a store replaced with other chunks reads
whole, and relative paths are the client's, not the workers'."""

import fcntl
import os
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

import numpy as np
import pytest

distributed = pytest.importorskip("distributed")
rasterio = pytest.importorskip("rasterio")
pytest.importorskip("rioxarray")
zarr = pytest.importorskip("zarr")
xr = pytest.importorskip("xarray")

from rasterio.transform import from_origin  # noqa: E402

from ardolin.distributed import ProcessCluster  # noqa: E402
from ardolin.pipeline import Pipeline, run  # noqa: E402

NODATA = -3000
CLOUD = 0x4000
# The options under test, as both commands take them, and the same pipeline
# for the in-process reference.
OPTIONS = ["--quality", "QUALITY", "--mask", "cloud", "--filter", "bise", "--window", "3",
           "--fit", "asymgauss", "--width-scale", "0.1", "--offset", "0", "--min-valid", "4"]
# pyproj in a venv warns that it finds no PROJ data folder: not the
# command's words.
QUIET_PROJ = "ignore:Valid PROJ data directory not found:UserWarning"
REFERENCE = Pipeline(scale=1e-4, nodata=NODATA, mask=("cloud",), filter="bise", window=3,
                     fit="asymgauss", width_scale=0.1, offset=0.0, min_valid=4)


def write_stack(folder: Path, rows: int, cols: int, periods: int = 36, seed: int = 7):
    """An Int16 NDVI x 10000 stack (one season, noise, cloud drops, a nodata
    corner) and its quality words, as GeoTIFFs; returns both paths and the
    raw arrays (y, x, time)."""
    rng = np.random.default_rng(seed)
    t = np.arange(periods)
    peak = rng.uniform(10, 26, (rows, cols, 1))
    width = rng.uniform(3, 8, (rows, cols, 1))
    ndvi = 0.15 + 0.6 * np.exp(-((t - peak) / width) ** 2) + rng.normal(0, 0.02, (rows, cols, periods))
    cloudy = rng.random((rows, cols, periods)) < 0.12
    ndvi[cloudy] *= 0.4
    raw = np.round(ndvi * 10000).astype(np.int16)
    raw[rng.random(raw.shape) < 0.05] = NODATA
    raw[: rows // 5, : cols // 6, :] = NODATA  # no observations at all
    words = np.where(cloudy, CLOUD, 0).astype(np.int16)
    paths = []
    for name, data, nodata, scale in (("ndvi.tif", raw, NODATA, 1e-4), ("quality.tif", words, None, 1.0)):
        path = folder / name
        with rasterio.open(path, "w", driver="GTiff", width=cols, height=rows, count=periods,
                           dtype="int16", crs="EPSG:32633", nodata=nodata,
                           transform=from_origin(500000, 6000000, 250, 250),
                           tiled=True, blockxsize=64, blockysize=64) as dst:
            dst.write(np.moveaxis(data, -1, 0))
            dst.scales = (scale,) * periods
        paths.append(str(path))
    return paths[0], paths[1], raw, words


def reference(raw, words):
    """The pipeline in this process, one call, as (time, y, x)."""
    return np.moveaxis(run(raw, REFERENCE, quality=words, threads=None), -1, 0)


def options(quality):
    return [quality if o == "QUALITY" else o for o in OPTIONS]


def read_store(path, name="bise_asymgauss"):
    ds = xr.open_zarr(path)
    assert ds.attrs["ardolin_status"] == "complete"
    return ds, ds[name].values


def same_bits(got, want):
    """Equal bit for bit where a value is present, NaN in the same places."""
    assert got.shape == want.shape and got.dtype == want.dtype == np.float64
    assert np.array_equal(np.isnan(got), np.isnan(want))
    present = ~np.isnan(want)
    assert got[present].tobytes() == want[present].tobytes()


# ----------------------------------------------------------------- cluster --

@pytest.fixture(scope="module")
def workers_folder(tmp_path_factory):
    """The folder the workers run in: relative names resolve there."""
    return tmp_path_factory.mktemp("cluster")


@pytest.fixture(scope="module")
def cluster(workers_folder):
    """A scheduler and two single-threaded workers, each its own process;
    afterwards none of them, nor any process they started, is left."""
    processes = ProcessCluster(workers=2, threads=1, folder=workers_folder, cwd=workers_folder)
    with processes as address:
        groups = [p.pid for p in processes.procs]
        yield address
    for group in groups:
        with pytest.raises(ProcessLookupError):
            os.killpg(group, 0)


def start_pipeline(address, inputs, out, *extra, cwd=None):
    env = dict(os.environ)
    # The package under test, wherever the client runs.
    env["PYTHONPATH"] = os.pathsep.join(
        os.path.abspath(p) for p in env.get("PYTHONPATH", "").split(os.pathsep) if p)
    env["PYTHONWARNINGS"] = QUIET_PROJ
    return subprocess.Popen(
        [sys.executable, "-m", "ardolin.distributed", "pipeline", *inputs,
         "--scheduler", address, "-o", str(out), *extra],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=cwd, env=env)


def finished(proc):
    _, stderr = proc.communicate(timeout=300)
    return proc.returncode, stderr


def chunks_done(store):
    marks = Path(store) / ".ardolin" / "done"
    return len(os.listdir(marks)) if marks.is_dir() else 0


def wait_for_chunks(store, count, proc, timeout=120):
    deadline = time.monotonic() + timeout
    while chunks_done(store) < count:
        assert proc.poll() is None, f"the run ended early: {proc.communicate()}"
        assert time.monotonic() < deadline, "no progress"
        time.sleep(0.05)


@pytest.fixture(scope="module")
def small(tmp_path_factory):
    folder = tmp_path_factory.mktemp("small")
    values, quality, raw, words = write_stack(folder, 70, 90)
    return folder, values, quality, reference(raw, words)


@pytest.fixture(scope="module")
def large(tmp_path_factory):
    """Big enough that a run lasts seconds: room to kill something in it."""
    folder = tmp_path_factory.mktemp("large")
    values, quality, raw, words = write_stack(folder, 320, 320, seed=11)
    return folder, values, quality, reference(raw, words)


def test_store_matches_the_command_bit_for_bit(cluster, small, tmp_path, ardolin_command):
    folder, values, quality, want = small
    out = tmp_path / "out.zarr"
    proc = start_pipeline(cluster, [values], out, "--chunks", "32", *options(quality))
    stdout, stderr = proc.communicate(timeout=300)
    assert proc.returncode == 0, stderr
    assert "pixels in" in stderr

    ds, got = read_store(out)
    same_bits(got, want)
    da = ds["bise_asymgauss"]
    assert da.dims == ("time", "y", "x")
    assert list(ds.data_vars) == ["bise_asymgauss"]
    assert da.rio.crs.to_epsg() == 32633
    assert ds.attrs["transform"] == [500000.0, 250.0, 0.0, 6000000.0, 0.0, -250.0]
    assert "crs_wkt" in da.attrs and "asymgauss" in da.attrs["ardolin_pipeline"]
    assert da.encoding["chunks"] == (36, 32, 32)
    assert np.isnan(got[:, :14, :15]).all()  # the corner without observations

    same_bits(got, by_command(ardolin_command, values, quality, tmp_path))


def by_command(command, values, quality, folder):
    """What ardolin pipeline writes for the same options, as (time, y, x)."""
    if command is None:
        pytest.skip("the ardolin command is not built (ARDOLIN_COMMAND): compared with the "
                    "in-process pipeline only")
    tif = folder / "command.tif"
    done = subprocess.run([command, "pipeline", values, "-o", str(tif), "--quiet",
                           "--threads", "2", *options(quality)],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    with rasterio.open(tif) as src:
        got = src.read().astype(np.float64)
        nodata = src.nodata
    got[got == nodata] = np.nan
    return got


def test_layout_y_x_time_into_an_fsspec_url(cluster, small, tmp_path):
    """A URL goes through fsspec, as an object store's would."""
    folder, values, quality, want = small
    out = tmp_path / "yxt.zarr"
    proc = start_pipeline(cluster, [values], f"file://{out}", "--chunks", "48",
                          "--layout", "y,x,time", "--quiet", *options(quality))
    _, stderr = proc.communicate(timeout=300)
    assert proc.returncode == 0, stderr
    ds, got = read_store(out)
    assert ds["bise_asymgauss"].dims == ("y", "x", "time")
    same_bits(got, np.moveaxis(want, 0, -1))


def test_without_a_scheduler_a_local_cluster_runs_it(small, tmp_path):
    folder, values, quality, want = small
    out = tmp_path / "out.zarr"
    done = subprocess.run([sys.executable, "-m", "ardolin.distributed", "pipeline", values,
                           "--threads", "2", "--chunks", "64", "-o", str(out), "--quiet",
                           *options(quality)], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    same_bits(read_store(out)[1], want)


def test_geotiff_output(cluster, small, tmp_path):
    folder, values, quality, want = small
    out = tmp_path / "out.tif"
    proc = start_pipeline(cluster, [values], out, "--chunks", "40", "--quiet", *options(quality))
    _, stderr = proc.communicate(timeout=300)
    assert proc.returncode == 0, stderr
    with rasterio.open(out) as src:
        assert src.profile["tiled"] and np.isnan(src.nodata) and src.crs.to_epsg() == 32633
        same_bits(src.read(), want)
    assert os.listdir(tmp_path) == ["out.tif"]


def test_a_killed_worker_is_survived(cluster, large, tmp_path):
    folder, values, quality, want = large
    out = tmp_path / "out.zarr"
    proc = start_pipeline(cluster, [values], out, "--chunks", "32", "--quiet",
                          *options(quality))
    try:
        wait_for_chunks(out, 10, proc)
        with distributed.Client(cluster, timeout="30s") as client:
            pids = client.run(os.getpid)
            victim = sorted(pids.values())[0]
            os.kill(victim, signal.SIGKILL)
            assert chunks_done(out) < 100, "the run was over before the worker was killed"
            _, stderr = proc.communicate(timeout=300)
            assert proc.returncode == 0, stderr
            # The nanny brings the worker back for the next test.
            client.wait_for_workers(2, timeout=60)
            assert victim not in client.run(os.getpid).values()
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    same_bits(read_store(out)[1], want)


def test_an_interrupted_run_resumes(cluster, large, tmp_path):
    folder, values, quality, want = large
    out = tmp_path / "out.zarr"
    args = ["--chunks", "32", *options(quality)]
    proc = start_pipeline(cluster, [values], out, *args)
    try:
        wait_for_chunks(out, 20, proc)
    finally:
        proc.kill()  # the client dies; the store stays incomplete
        proc.wait()
    assert xr.open_zarr(out, consolidated=False).attrs["ardolin_status"] == "incomplete"

    again = start_pipeline(cluster, [values], out, *args)
    _, stderr = again.communicate(timeout=300)
    assert again.returncode == 1 and "--resume" in stderr

    # While a run holds the store, no other run writes to it.
    with open(out / ".ardolin" / "lock", "w") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        locked = start_pipeline(cluster, [values], out, "--resume", *args)
        _, stderr = locked.communicate(timeout=300)
    assert locked.returncode == 1 and "another run is writing it" in stderr

    other = start_pipeline(cluster, [values], out, "--resume", *args[:-2], "--min-valid", "5")
    _, stderr = other.communicate(timeout=300)
    assert other.returncode == 1 and "other inputs or parameters" in stderr

    resumed = start_pipeline(cluster, [values], out, "--resume", *args)
    _, stderr = resumed.communicate(timeout=300)
    assert resumed.returncode == 0, stderr
    written = int(stderr.split("resumed, ")[1].split(" of ")[0])
    assert 20 <= written < 100
    same_bits(read_store(out)[1], want)

    # Complete now: a rerun refuses to replace it unless asked.
    done = start_pipeline(cluster, [values], out, "--resume", *args)
    _, stderr = done.communicate(timeout=300)
    assert done.returncode == 1 and "--overwrite" in stderr


def test_a_store_it_did_not_make_is_left_alone(cluster, small, tmp_path):
    folder, values, quality, _ = small
    theirs = tmp_path / "theirs.zarr"
    zarr.open_group(str(theirs), mode="w").create_dataset("data", data=np.arange(4))
    before = sorted(p.relative_to(theirs) for p in theirs.rglob("*"))
    for extra in ([], ["--resume"]):
        proc = start_pipeline(cluster, [values], theirs, *extra, *options(quality))
        _, stderr = proc.communicate(timeout=300)
        assert proc.returncode == 1 and "exists; use --overwrite" in stderr
    assert sorted(p.relative_to(theirs) for p in theirs.rglob("*")) == before


# ------------------------------------------------- what a run must not trust --

def interrupted(address, inputs, out, args, chunks=10):
    """A run whose client is killed once `chunks` chunks are in."""
    proc = start_pipeline(address, inputs, out, *args)
    try:
        wait_for_chunks(out, chunks, proc)
    finally:
        proc.kill()
        proc.wait()
    assert xr.open_zarr(out, consolidated=False).attrs["ardolin_status"] == "incomplete"


def rewrite_in_place(path, seed, rows, cols):
    """Other values in the same file (same inode, same size), its
    modification time set back as `touch -r` would."""
    before = os.stat(path)
    other = Path(path).parent / "other"
    other.mkdir(exist_ok=True)
    values, quality, _, _ = write_stack(other, rows, cols, seed=seed)
    source = values if Path(path).name == "ndvi.tif" else quality
    data = Path(source).read_bytes()
    assert len(data) == before.st_size and data != Path(path).read_bytes()
    with open(path, "r+b") as f:
        f.write(data)
    os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))
    after = os.stat(path)
    assert (after.st_ino, after.st_size, after.st_mtime_ns) == (
        before.st_ino, before.st_size, before.st_mtime_ns)


def write_vrt(path, source, bands, rows, cols):
    """A VRT whose every band is the same band of `source` (beside it)."""
    band = ('<VRTRasterBand dataType="Int16" band="{k}"><NoDataValue>{nodata}</NoDataValue>'
            '<Offset>0</Offset><Scale>0.0001</Scale><SimpleSource>'
            '<SourceFilename relativeToVRT="1">{name}</SourceFilename>'
            '<SourceBand>{k}</SourceBand></SimpleSource></VRTRasterBand>')
    Path(path).write_text(
        f'<VRTDataset rasterXSize="{cols}" rasterYSize="{rows}"><SRS>EPSG:32633</SRS>'
        '<GeoTransform>500000, 250, 0, 6000000, 0, -250</GeoTransform>'
        + "".join(band.format(k=k, nodata=NODATA, name=Path(source).name)
                  for k in range(1, bands + 1)) + "</VRTDataset>")


@pytest.fixture
def own_large(large, tmp_path):
    """The large stack copied where a test may change it."""
    folder, values, quality, want = large
    mine = tmp_path / "in"
    mine.mkdir()
    return str(Path(shutil.copy(values, mine))), str(Path(shutil.copy(quality, mine))), want


@pytest.mark.parametrize("changed", ["the values", "the quality", "a VRT's source"])
def test_a_resume_refuses_inputs_changed_since(cluster, own_large, tmp_path, changed):
    values, quality, _ = own_large
    inputs = [values]
    if changed == "a VRT's source":
        inputs = [str(Path(values).parent / "stack.vrt")]
        write_vrt(inputs[0], values, 36, 320, 320)
    out = tmp_path / "out.zarr"
    args = ["--chunks", "32", *options(quality)]
    interrupted(cluster, inputs, out, args)
    victim = quality if changed == "the quality" else values
    rewrite_in_place(victim, seed=12, rows=320, cols=320)
    code, stderr = finished(start_pipeline(cluster, inputs, out, "--resume", *args))
    assert code == 1, stderr
    lines = stderr.strip().split("\n")
    assert len(lines) == 1 and lines[0].startswith(f"ardolin.distributed pipeline: {victim}: "
                                                   "changed since the unfinished run"), stderr
    assert xr.open_zarr(out, consolidated=False).attrs["ardolin_status"] == "incomplete"


def test_a_chunk_read_from_an_input_changed_meanwhile_fails(cluster, own_large, tmp_path):
    """The workers check the file before every read: a rewrite during the
    run fails the chunks read after it, and the store stays incomplete."""
    values, quality, _ = own_large
    out = tmp_path / "out.zarr"
    proc = start_pipeline(cluster, [values], out, "--chunks", "32", "--quiet",
                          *options(quality))
    try:
        wait_for_chunks(out, 5, proc)
        rewrite_in_place(values, seed=12, rows=320, cols=320)
        assert chunks_done(out) < 100, "the run was over before the input changed"
        code, stderr = finished(proc)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert code == 1 and "a chunk failed" in stderr and \
        f"{values}: not the file the run described" in stderr, stderr
    assert xr.open_zarr(out, consolidated=False).attrs["ardolin_status"] == "incomplete"


def test_a_resume_recomputes_damaged_chunks(cluster, large, tmp_path):
    folder, values, quality, want = large
    out = tmp_path / "out.zarr"
    args = ["--chunks", "32", *options(quality)]
    interrupted(cluster, [values], out, args, chunks=20)
    marked = sorted(os.listdir(out / ".ardolin" / "done"))
    flipped, cut = out / "bise_asymgauss" / marked[3], out / "bise_asymgauss" / marked[7]
    data = bytearray(flipped.read_bytes())
    for i in range(len(data) // 3, len(data) // 3 + 8):
        data[i] ^= 0xFF
    flipped.write_bytes(bytes(data))
    cut.write_bytes(cut.read_bytes()[: cut.stat().st_size // 2])

    code, stderr = finished(start_pipeline(cluster, [values], out, "--resume", *args))
    assert code == 0, stderr
    assert "2 did not match their checksum and were computed again" in stderr, stderr
    same_bits(read_store(out)[1], want)


def test_overwrite_with_other_chunks_reads_whole(cluster, small, tmp_path, ardolin_command):
    """Workers live across runs: what they opened for one store is not used
    on the store that replaced it."""
    folder, values, quality, want = small
    out = tmp_path / "out.zarr"
    for chunks in (32, 48, 20):
        code, stderr = finished(start_pipeline(cluster, [values], out, "--chunks", str(chunks),
                                               "--overwrite", "--quiet", *options(quality)))
        assert code == 0, stderr
        ds, got = read_store(out)
        assert ds["bise_asymgauss"].encoding["chunks"] == (36, chunks, chunks)
        same_bits(got, want)
    same_bits(got, by_command(ardolin_command, values, quality, tmp_path))


def test_relative_paths_are_the_clients(cluster, workers_folder, small, tmp_path):
    """A client in another folder than its workers: the workers' files of
    the same names are neither read nor written."""
    folder, values, quality, want = small
    theirs = write_stack(workers_folder, 70, 90, seed=99)[:2]
    before = [Path(p).read_bytes() for p in theirs]
    client = tmp_path / "client"
    client.mkdir()
    for p in (values, quality):
        shutil.copy(p, client)
    args = ["ndvi.tif", "--quality", "quality.tif", *options(quality)[2:]]
    code, stderr = finished(start_pipeline(cluster, args[:1], "rel.zarr", *args[1:], "--chunks",
                                           "32", "--quiet", cwd=client))
    assert code == 0, stderr
    same_bits(read_store(client / "rel.zarr")[1], want)
    assert not (workers_folder / "rel.zarr").exists()
    assert [Path(p).read_bytes() for p in theirs] == before

    # A relative name the client cannot see itself is refused, not left to
    # the workers.
    (workers_folder / "only_theirs.tif").write_bytes(before[0])
    code, stderr = finished(start_pipeline(cluster, ["only_theirs.tif"], "rel2.zarr", "--quiet",
                                           cwd=client))
    assert code == 1 and stderr.strip() == \
        "ardolin.distributed pipeline: only_theirs.tif: no such file", stderr
    assert not (client / "rel2.zarr").exists() and not (workers_folder / "rel2.zarr").exists()
