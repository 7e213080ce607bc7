#!/usr/bin/env python3
"""Writes a small example stack for the ardolin command.

Seasonal NDVI curves with noise, cloud drops, a nodata corner and a small
lake, as a GeoTIFF of NDVI x 10000 (Int16, nodata -3000, scale 0.0001), a
GeoTIFF of quality words (bit 14 cloud, bit 15 water), the YYMMDD dates of the
periods, and the first rows of pixels as a CSV table. Only the Python standard
library and GDAL's gdal_translate are used; the output is the same for the
same seed.

Usage: make_stack.py OUTDIR [--size 20x20] [--periods 23] [--seed 1]
"""
import argparse
import array
import math
import os
import random
import subprocess
import sys
import tempfile

NODATA = -3000
CLOUD = 1 << 14
WATER = 1 << 15


def dates_for(periods):
    # 16-day composites from 1 January 2001 (the MODIS timeline), YYMMDD.
    out = []
    year, doy = 2001, 1
    for _ in range(periods):
        days = 366 if (year % 4 == 0 and year % 100 != 0) or year % 400 == 0 else 365
        months = [31, 29 if days == 366 else 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
        m, d = 0, doy
        while d > months[m]:
            d -= months[m]
            m += 1
        out.append((year % 100) * 10000 + (m + 1) * 100 + d)
        doy += 16
        if doy > days:
            doy, year = 1, year + 1
    return out


def build(width, height, periods, seed):
    rng = random.Random(seed)
    ndvi = array.array("h", [0] * (width * height * periods))   # band-sequential
    quality = array.array("H", [0] * (width * height * periods))
    per_year = 23.0
    for y in range(height):
        for x in range(width):
            lake = (x - width * 0.75) ** 2 + (y - height * 0.25) ** 2 < (min(width, height) * 0.15) ** 2
            corner = x < width * 0.15 and y > height * 0.85
            peak = 0.35 + 0.45 * (x + 1) / width          # greener to the east
            centre = 8.0 + 6.0 * (y + 1) / height         # later season to the south
            for t in range(periods):
                i = t * width * height + y * width + x
                phase = (t % per_year) - centre
                v = 0.12 + (peak - 0.12) * math.exp(-phase * phase / (2 * 3.0 ** 2))
                v += rng.gauss(0.0, 0.02)
                q = t % 16  # day number bits; other bits stay clear
                if lake:
                    v = -0.05 + rng.gauss(0.0, 0.01)
                    q |= WATER
                elif rng.random() < 0.12:
                    v *= rng.uniform(0.2, 0.6)
                    q |= CLOUD
                stored = NODATA if corner else max(-2000, min(10000, int(round(v * 10000))))
                ndvi[i] = stored
                quality[i] = q
    return ndvi, quality


def vrt(raw, width, height, periods, dtype, size, nodata, scale, names):
    bands = []
    for b in range(periods):
        extra = ""
        if nodata is not None:
            extra += "<NoDataValue>%d</NoDataValue>" % nodata
        if scale is not None:
            extra += "<Offset>0</Offset><Scale>%s</Scale>" % scale
        bands.append(
            '<VRTRasterBand dataType="%s" band="%d" subClass="VRTRawRasterBand">'
            "<Description>%s</Description>%s"
            '<SourceFilename relativeToVRT="1">%s</SourceFilename>'
            "<ImageOffset>%d</ImageOffset><PixelOffset>%d</PixelOffset>"
            "<LineOffset>%d</LineOffset><ByteOrder>LSB</ByteOrder></VRTRasterBand>"
            % (dtype, b + 1, names[b], extra, os.path.basename(raw),
               b * width * height * size, size, width * size))
    return ('<VRTDataset rasterXSize="%d" rasterYSize="%d"><SRS>EPSG:32633</SRS>'
            "<GeoTransform>500000, 500, 0, 5200000, 0, -500</GeoTransform>%s</VRTDataset>\n"
            % (width, height, "".join(bands)))


def to_geotiff(values, width, height, periods, dtype, nodata, scale, names, target):
    if sys.byteorder != "little":
        values.byteswap()
    with tempfile.TemporaryDirectory(dir=os.path.dirname(target)) as tmp:
        raw = os.path.join(tmp, "data.raw")
        with open(raw, "wb") as f:
            values.tofile(f)
        path = os.path.join(tmp, "stack.vrt")
        with open(path, "w") as f:
            f.write(vrt(raw, width, height, periods, dtype, values.itemsize, nodata, scale, names))
        part = target + ".tmp.tif"
        subprocess.run(["gdal_translate", "-q", "-of", "GTiff", "-co", "COMPRESS=DEFLATE",
                        path, part], check=True)
        os.replace(part, target)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("outdir")
    parser.add_argument("--size", default="20x20", help="WIDTHxHEIGHT in pixels")
    parser.add_argument("--periods", type=int, default=23)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    try:
        width, height = (int(v) for v in args.size.lower().split("x"))
    except ValueError:
        parser.error("--size must be WIDTHxHEIGHT, for example 20x20")
    if width < 1 or height < 1 or args.periods < 1:
        parser.error("--size and --periods must be positive")
    os.makedirs(args.outdir, exist_ok=True)

    dates = dates_for(args.periods)
    names = [str(d).zfill(6) for d in dates]
    ndvi, quality = build(width, height, args.periods, args.seed)
    to_geotiff(ndvi, width, height, args.periods, "Int16", NODATA, "0.0001", names,
               os.path.join(args.outdir, "ndvi.tif"))
    to_geotiff(quality, width, height, args.periods, "UInt16", None, None, names,
               os.path.join(args.outdir, "quality.tif"))
    with open(os.path.join(args.outdir, "dates.txt"), "w") as f:
        f.write("\n".join(names) + "\n")
    # The first row of pixels as a CSV table: id, then NDVI x 10000.
    with open(os.path.join(args.outdir, "ndvi.csv"), "w") as f:
        f.write("pixel," + ",".join(names) + "\n")
        for x in range(width):
            row = []
            for t in range(args.periods):
                v = ndvi[t * width * height + x]
                row.append("" if v == NODATA else str(v))
            f.write("px%d," % x + ",".join(row) + "\n")
    print("wrote %s/{ndvi.tif,quality.tif,dates.txt,ndvi.csv}: %d x %d pixels, %d periods"
          % (args.outdir, width, height, args.periods))


if __name__ == "__main__":
    main()
