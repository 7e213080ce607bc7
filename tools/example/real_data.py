#!/usr/bin/env python3
"""Turns the two public NDVI records into tables the ardolin command reads.

One series per row, one row per site and year (a season is what the fits
describe):

  mod13a1_ndvi.csv     MODIS 16-day NDVI x 10000, 10 sites x the full years
                       2001-2017 (23 composites each); NA becomes an empty field
  mod13a1_quality.csv  quality words for the same cells, in the layout the
                       library decodes: the cloud bit (14) set where the MODIS
                       summary flag says snow/ice (2) or cloudy (3)
  gimms_ndvi.csv       AVHRR GIMMS half-monthly NDVI (a plain fraction) at the
                       Portal site, the full years 1982-2013 (24 values each)
  gimms_dates.csv      the YYMMDD date of each of those values

Usage: real_data.py DATA_DIR OUT_DIR  (DATA_DIR holds the two CSV files)
"""
import csv
import os
import sys
from collections import defaultdict

CLOUD = 1 << 14


def write_rows(path, header, rows):
    tmp = path + ".tmp"
    with open(tmp, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(header)
        w.writerows(rows)
    os.replace(tmp, path)


def day_of_year(year, month, day):
    leap = (year % 4 == 0 and year % 100 != 0) or year % 400 == 0
    lengths = [31, 29 if leap else 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
    return sum(lengths[:month - 1]) + day


def modis(src, out):
    cells = defaultdict(dict)  # (site, year) -> {composite index: (ndvi, qa)}
    with open(src, newline="") as f:
        for row in csv.DictReader(f):
            year, month, day = (int(v) for v in row["date"].split("-"))
            cells[(row["site"], year)][(month, day)] = (row["NDVI"], row["SummaryQA"])
    ndvi_rows, quality_rows, date_rows = [], [], []
    header = None
    for (site, year) in sorted(cells):
        if not 2001 <= year <= 2017:
            continue
        composites = sorted(cells[(site, year)])
        if len(composites) != 23:
            raise SystemExit("%s: %s %d has %d composites, not 23" % (src, site, year, len(composites)))
        if header is None:
            # Composites start on the same days of the year every year.
            header = ["site_year"] + ["doy%03d" % day_of_year(year, m, d) for m, d in composites]
        values = [cells[(site, year)][md] for md in composites]
        ndvi_rows.append(["%s_%d" % (site, year)] + ["" if v == "NA" else v for v, _ in values])
        date_rows.append(["%s_%d" % (site, year)] + ["%02d%02d%02d" % (year % 100, m, d) for m, d in composites])
        quality_rows.append(["%s_%d" % (site, year)] +
                            ["" if q == "NA" else str(CLOUD if q in ("2", "3") else 0)
                             for _, q in values])
    write_rows(os.path.join(out, "mod13a1_ndvi.csv"), header, ndvi_rows)
    write_rows(os.path.join(out, "mod13a1_quality.csv"), header, quality_rows)
    write_rows(os.path.join(out, "mod13a1_dates.csv"), header, date_rows)
    return len(ndvi_rows)


def gimms(src, out):
    years = defaultdict(list)
    with open(src, newline="") as f:
        for row in csv.DictReader(f):
            if row["sensor"] != "GIMMSv0":
                continue
            year, month, day = (int(v) for v in row["date"].split("-"))
            years[year].append((month, day, row["ndvi"]))
    ndvi_rows, date_rows = [], []
    for year in range(1982, 2014):
        values = sorted(years[year])
        if len(values) != 24:
            raise SystemExit("%s: GIMMS %d has %d values, not 24" % (src, year, len(values)))
        ndvi_rows.append(["portal_%d" % year] + [v for _, _, v in values])
        date_rows.append(["portal_%d" % year] + ["%02d%02d%02d" % (year % 100, m, d) for m, d, _ in values])
    header = ["site_year"] + ["%s-%s" % (m, "a" if d == 1 else "b") for m in
                         ("jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec")
                         for d in (1, 15)]
    write_rows(os.path.join(out, "gimms_ndvi.csv"), header, ndvi_rows)
    write_rows(os.path.join(out, "gimms_dates.csv"), header, date_rows)
    return len(ndvi_rows)


def multi_year(path_values, path_dates, series, dates):
    """One row per site with every date, and the dates one a line (for
    ardolin season)."""
    write_rows(path_values, ["site"] + dates, [[site] + values for site, values in series])
    write_rows(path_dates, ["date"], [[d] for d in dates])


def modis_multi(src, out):
    by_site = defaultdict(dict)
    flags = defaultdict(dict)
    with open(src, newline="") as f:
        for row in csv.DictReader(f):
            by_site[row["site"]][row["date"]] = "" if row["NDVI"] == "NA" else row["NDVI"]
            q = row["SummaryQA"]
            flags[row["site"]][row["date"]] = "" if q == "NA" else str(CLOUD if q in ("2", "3") else 0)
    dates = sorted(next(iter(by_site.values())))
    for site in by_site:
        if sorted(by_site[site]) != dates:
            raise SystemExit("%s: %s has other dates than the first site" % (src, site))
    sites = sorted(by_site)
    multi_year(os.path.join(out, "mod13a1_sites_ndvi.csv"), os.path.join(out, "mod13a1_sites_dates.csv"),
               [(s, [by_site[s][d] for d in dates]) for s in sites], dates)
    write_rows(os.path.join(out, "mod13a1_sites_quality.csv"), ["site"] + dates,
               [[s] + [flags[s][d] for d in dates] for s in sites])


def gimms_multi(src, out):
    values = []
    with open(src, newline="") as f:
        for row in csv.DictReader(f):
            if row["sensor"] == "GIMMSv0":
                values.append((row["date"], row["ndvi"]))
    values.sort()
    multi_year(os.path.join(out, "gimms_portal_ndvi.csv"), os.path.join(out, "gimms_portal_dates.csv"),
               [("portal", [v for _, v in values])], [d for d, _ in values])


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__.strip().splitlines()[-1])
    src, out = sys.argv[1], sys.argv[2]
    for name in ("phenofit_MOD13A1_10sites.csv", "portal_ndvi.csv"):
        if not os.path.isfile(os.path.join(src, name)):
            raise SystemExit("%s: no file %s" % (src, name))
    os.makedirs(out, exist_ok=True)
    m = modis(os.path.join(src, "phenofit_MOD13A1_10sites.csv"), out)
    g = gimms(os.path.join(src, "portal_ndvi.csv"), out)
    modis_multi(os.path.join(src, "phenofit_MOD13A1_10sites.csv"), out)
    gimms_multi(os.path.join(src, "portal_ndvi.csv"), out)
    print("wrote %s: %d MODIS site-years, %d GIMMS years" % (out, m, g))


if __name__ == "__main__":
    main()
