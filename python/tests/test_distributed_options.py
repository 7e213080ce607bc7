"""python3 -m ardolin.distributed pipeline refuses what ardolin pipeline
refuses, with the same words, before it reads a chunk or reaches a cluster."""

import subprocess

import numpy as np
import pytest

pytest.importorskip("distributed")
rasterio = pytest.importorskip("rasterio")
pytest.importorskip("rioxarray")

from rasterio.transform import from_origin  # noqa: E402

from ardolin.distributed import main  # noqa: E402

CASES = [
    "--fit gauss --baseline 1",
    "--window 3",
    "--filter runavg --window 3 --order 2",
    "--filter bise",
    "--filter bise --window 0",
    "--filter bise --window 3 --at centre",
    "--filter savgol --window 5",
    "--filter savgol --window 4 --order 2",
    "--filter savgol --coefficients 1,2,3 --window 3",
    "--filter savgol --coefficients 1,x,1",
    "--fit gauss --width-scale 0",
    "--fit sigmoid --baseline 1",
    "--fit sigmoid --baseline 0 --amplitude 1",
    "--fit sigmoid --baseline 1 --amplitude 1 --offset 2",
    "--fit asymgauss --min-valid -1",
    "--scale 0",
    "--scale nan",
    "--add-offset inf",
    "--quality QUALITY",
    "--mask cloud",
    "--mask cloud,snow --quality QUALITY",
    "--filter bise --mask water",
]


@pytest.fixture(scope="module")
def stack(tmp_path_factory):
    path = tmp_path_factory.mktemp("options") / "stack.tif"
    with rasterio.open(path, "w", driver="GTiff", width=4, height=3, count=5, dtype="int16",
                       crs="EPSG:32633", transform=from_origin(500000, 6000000, 250, 250)) as dst:
        dst.write(np.ones((5, 3, 4), dtype=np.int16))
    return str(path)


@pytest.mark.parametrize("case", CASES)
def test_same_verdict_as_the_command(stack, tmp_path, capsys, case, ardolin_command):
    args = case.replace("QUALITY", stack).split()
    out = tmp_path / "out.zarr"
    assert main(["pipeline", stack, "-o", str(out), *args]) == 1
    ours = capsys.readouterr().err.strip().split("\n")
    assert len(ours) == 1 and ours[0].startswith("ardolin.distributed pipeline: ")
    assert not out.exists()
    command = ardolin_command
    if command is None:
        pytest.skip("the ardolin command is not built (ARDOLIN_COMMAND)")
    theirs = subprocess.run([command, "pipeline", stack, "-o", str(tmp_path / "out.tif"), *args],
                            capture_output=True, text=True, timeout=60)
    assert theirs.returncode == 1
    assert ours[0].split(": ", 1)[1] == theirs.stderr.strip().split(": ", 1)[1]
