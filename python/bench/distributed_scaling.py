"""Scaling of the cluster path on one machine.

Writes a ROWS x COLS x PERIODS Int16 GeoTIFF stack (NDVI x 10000, one season
a pixel, noise, cloud drops, nodata; tiled 512, DEFLATE), then for each
cluster shape WORKERSxTHREADS starts a scheduler and that many worker
processes (ardolin.distributed.ProcessCluster) and times

    python3 -m ardolin.distributed pipeline STACK --scheduler ADDRESS
        --chunks CHUNKS --filter bise --window 3 --fit asymgauss -o OUT.zarr

end to end (the client's start included), and the same run with neither
filter nor fit (reading, scaling and writing only: the I/O share). Prints a
Markdown table.

    ARDOLIN_LIBRARY_DIR=build/release/src:build/release/batch PYTHONPATH=python \\
        /usr/bin/python3 python/bench/distributed_scaling.py --folder /tmp/scaling
"""

from __future__ import annotations

import argparse
import os
import shutil
import subprocess
import sys
import time

import numpy as np

from ardolin.distributed import ProcessCluster

NODATA = -3000


def write_stack(path: str, rows: int, cols: int, periods: int, seed: int = 3) -> None:
    import rasterio
    from rasterio.transform import from_origin
    from rasterio.windows import Window
    rng = np.random.default_rng(seed)
    t = np.arange(periods, dtype=np.float32)
    tmp = path + ".partial.tif"
    with rasterio.open(tmp, "w", driver="GTiff", width=cols, height=rows, count=periods,
                       dtype="int16", nodata=NODATA, crs="EPSG:32633",
                       transform=from_origin(500000, 6000000, 250, 250), tiled=True,
                       blockxsize=512, blockysize=512, compress="DEFLATE", predictor=2,
                       interleave="pixel", BIGTIFF="IF_SAFER") as dst:
        dst.scales = (1e-4,) * periods
        step = 128
        for r in range(0, rows, step):
            h = min(step, rows - r)
            peak = rng.uniform(8, periods - 8, (h, cols, 1)).astype(np.float32)
            width = rng.uniform(3, 8, (h, cols, 1)).astype(np.float32)
            ndvi = 0.15 + 0.6 * np.exp(-((t - peak) / width) ** 2)
            ndvi += rng.normal(0, 0.02, ndvi.shape).astype(np.float32)
            ndvi[rng.random(ndvi.shape, dtype=np.float32) < 0.1] *= 0.4
            raw = np.round(ndvi * 10000).astype(np.int16)
            raw[rng.random(raw.shape, dtype=np.float32) < 0.05] = NODATA
            dst.write(np.moveaxis(raw, -1, 0), window=Window(0, r, cols, h))
    os.replace(tmp, path)


def timed_run(address: str, stack: str, out: str, chunks: int, steps: list[str]) -> float:
    shutil.rmtree(out, ignore_errors=True)
    start = time.monotonic()
    done = subprocess.run([sys.executable, "-m", "ardolin.distributed", "pipeline", stack,
                           "--scheduler", address, "--chunks", str(chunks), "--quiet",
                           "-o", out, *steps], capture_output=True, text=True)
    seconds = time.monotonic() - start
    if done.returncode != 0:
        raise SystemExit(f"the run failed: {done.stderr}")
    shutil.rmtree(out, ignore_errors=True)
    return seconds


def main() -> int:
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--folder", required=True, help="where the stack and outputs go")
    p.add_argument("--rows", type=int, default=4000)
    p.add_argument("--cols", type=int, default=4000)
    p.add_argument("--periods", type=int, default=36)
    p.add_argument("--chunks", type=int, default=512)
    p.add_argument("--shapes", default="1x4,2x2,4x1", help="WORKERSxTHREADS, comma-separated")
    a = p.parse_args()
    os.makedirs(a.folder, exist_ok=True)
    stack = os.path.join(a.folder, f"stack_{a.rows}x{a.cols}x{a.periods}.tif")
    if not os.path.exists(stack):
        start = time.monotonic()
        write_stack(stack, a.rows, a.cols, a.periods)
        print(f"stack written in {time.monotonic() - start:.1f} s: {stack} "
              f"({os.path.getsize(stack) / 1e9:.2f} GB)", file=sys.stderr)
    pixels = a.rows * a.cols
    fit = ["--filter", "bise", "--window", "3", "--fit", "asymgauss", "--width-scale", "0.1",
           "--offset", "0", "--min-valid", "4"]
    print("| workers x threads | seconds | pixels/s | I/O only (s) | I/O share |")
    print("|---|---:|---:|---:|---:|")
    for shape in a.shapes.split(","):
        workers, threads = (int(v) for v in shape.split("x"))
        with ProcessCluster(workers, threads, os.path.join(a.folder, f"cluster_{shape}")) as address:
            out = os.path.join(a.folder, "out.zarr")
            seconds = timed_run(address, stack, out, a.chunks, fit)
            io = timed_run(address, stack, out, a.chunks, [])
        print(f"| {workers} x {threads} | {seconds:.1f} | {pixels / seconds:,.0f} | {io:.1f} | "
              f"{io / seconds:.0%} |", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
