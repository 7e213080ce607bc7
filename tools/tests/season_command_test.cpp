// ardolin season end to end: a CSV table gives one row per series and
// season, a raster one described band per metric and season with NaN where
// a season has no metrics; plot --season draws; the real records run and
// their deciduous sites green up in spring (skipped without the data).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

#include "cli_support.hpp"
#include "csv.hpp"

namespace {

using namespace cli_test;
using ardolin::cli::parse_csv;

// 16-day composites over 2001 .. 2003 as YYYY-MM-DD, one a line, and the
// day of the year (from 1) of each.
struct Dates {
  std::string text = "date\n";
  std::vector<int> doy;
};

Dates three_years() {
  Dates d;
  for (int y = 2001; y <= 2003; ++y) {
    const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int day = 1; day <= 365; day += 16) {
      int m = 0;
      int rest = day;
      while (rest > lengths[m]) rest -= lengths[m++];
      char line[40];
      std::snprintf(line, sizeof line, "%04d-%02d-%02d\n", y, m + 1, rest);
      d.text += line;
      d.doy.push_back(day);
    }
  }
  return d;
}

double bell(int doy, double centre) {
  const double x = (doy - 1 - centre) / (doy - 1 <= centre ? 28.0 : 45.0);
  return 0.15 + 0.6 * std::exp(-0.5 * x * x);
}

TEST(SeasonCommand, CsvTableOneRowPerSeriesAndSeason) {
  TempDir dir;
  const Dates d = three_years();
  write_text(dir / "dates.csv", d.text);
  std::string table = "site";
  for (std::size_t i = 0; i < d.doy.size(); ++i) table += ",p" + std::to_string(i);
  table += "\nbell";
  for (int doy : d.doy) table += "," + std::to_string(bell(doy, 190.0));
  table += "\nempty" + std::string(d.doy.size(), ',') + "\n";
  write_text(dir / "in.csv", table);
  const Result r = run("season " + (dir / "in.csv") + " --dates " + (dir / "dates.csv") + " -o " +
                       (dir / "out.csv") + " --quiet");
  ASSERT_EQ(r.code, 0) << r.err;
  std::istringstream lines(read_text(dir / "out.csv"));
  std::string header;
  std::getline(lines, header);
  EXPECT_EQ(header,
            "id,season,sos,eos,pos,peak,base,amplitude,los,rate_up,rate_down,integral,"
            "integral_above_base,rmse,n_valid,status,p1,p2,p3,p4,p5,p6,grid_rmse");
  const auto out = parse_csv(read_text(dir / "out.csv"));
  ASSERT_EQ(out.rows, 6u);
  EXPECT_EQ(out.ids, (std::vector<std::string>{"bell", "bell", "bell", "empty", "empty", "empty"}));
  const std::size_t c = out.columns;  // season, sos, ..., with the id apart
  for (std::size_t row = 0; row < 3; ++row) {
    EXPECT_EQ(out.values[row * c + 0], 2001.0 + row);
    EXPECT_NEAR(out.values[row * c + 1], 191 - 28 * std::sqrt(2 * std::log(5.0)), 0.1);  // sos
    EXPECT_EQ(out.values[row * c + 3], 191.0);                                           // pos
    EXPECT_NEAR(out.values[row * c + 4], 0.75, 1e-3);                                    // peak
    EXPECT_EQ(out.values[row * c + 14], 0.0);                                            // status
    EXPECT_EQ(out.values[(row + 3) * c + 14], 1.0);  // the empty row: no data
    EXPECT_TRUE(std::isnan(out.values[(row + 3) * c + 1]));
  }
  // Refused: the output exists; a date of another kind among the dates.
  EXPECT_EQ(run("season " + (dir / "in.csv") + " --dates " + (dir / "dates.csv") + " -o " +
                (dir / "out.csv"))
                .code,
            1);
  write_text(dir / "mixed.csv", "date\n2001-01-01\n010117\n");
  const Result mixed = run("season " + (dir / "in.csv") + " --dates " + (dir / "mixed.csv") +
                           " -o " + (dir / "other.csv"));
  EXPECT_EQ(mixed.code, 1);
  EXPECT_NE(mixed.err.find("010117"), std::string::npos) << mixed.err;
  EXPECT_FALSE(fs::exists(dir / "other.csv"));
}

// A table goes through the block driver: killed after two blocks of three
// series and resumed, it is byte for byte the table of a run in one go,
// ids quoted and detected seasons labelled as there; a resume after the
// input changed is refused and leaves no output, and nothing else in the
// folder is touched.
TEST(SeasonCommand, CsvTableResumesByteForByte) {
  TempDir dir;
  const Dates d = three_years();
  write_text(dir / "dates.csv", d.text);
  const auto table = [&](double shift) {
    std::string text = "site";
    for (std::size_t i = 0; i < d.doy.size(); ++i) text += ",p" + std::to_string(i);
    for (int r = 0; r < 10; ++r) {
      text += r == 4 ? "\n\"a,\"\"b\"" : "\ns" + std::to_string(r);
      for (int doy : d.doy) text += "," + std::to_string(bell(doy, 120.0 + 12 * r + shift));
    }
    return text + "\n";
  };
  write_text(dir / "in.csv", table(0.0));
  write_text(dir / "mine.txt", "mine");
  for (const char *seasons : {"calendar", "detect"}) {
    SCOPED_TRACE(seasons);
    const std::string common = "season " + (dir / "in.csv") + " --dates " + (dir / "dates.csv") +
                               " --seasons " + seasons + " --quiet --overwrite -o ";
    ASSERT_EQ(run(common + (dir / "whole.csv")).code, 0);
    const std::string out = dir / "o.csv";
    const std::string blocks = " --block-rows 3 --threads 2";
    EXPECT_EQ(run_hooked(common + out + blocks, "ARDOLIN_TEST_CRASH_AFTER_BLOCKS=2").code, 75);
    EXPECT_FALSE(fs::exists(out));
    const Result resumed = run(common + out + blocks + " --resume");
    ASSERT_EQ(resumed.code, 0) << resumed.err;
    EXPECT_EQ(read_text(out), read_text(dir / "whole.csv"));
    EXPECT_NE(read_text(out).find("\n\"a,\"\"b\","), std::string::npos);
    EXPECT_FALSE(fs::exists(out + ".partial"));
    fs::remove(out);
  }
  const std::string common = "season " + (dir / "in.csv") + " --dates " + (dir / "dates.csv") +
                             " --block-rows 3 --quiet -o " + (dir / "o.csv");
  ASSERT_EQ(run_hooked(common, "ARDOLIN_TEST_CRASH_AFTER_BLOCKS=1").code, 75);
  write_text(dir / "in.csv", table(5.0));
  const Result refused = run(common + " --resume");
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("changed since the unfinished run"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(dir / "o.csv"));
  EXPECT_EQ(read_text(dir / "mine.txt"), "mine");
}

TEST(SeasonCommand, RasterBandPerMetricAndSeason) {
  TempDir dir;
  const Dates d = three_years();
  write_text(dir / "dates.txt", d.text);
  Raster in;
  in.cols = 3;
  in.rows = 2;
  in.bands = static_cast<int>(d.doy.size());
  for (int b = 0; b < in.bands; ++b) {
    for (int p = 0; p < 6; ++p) {
      in.values.push_back(p == 4 ? -3000.0 : std::round(10000 * bell(d.doy[b], 150.0 + 10 * p)));
    }
  }
  write_tiff(dir / "in.tif", in);
  const Result r = run("season " + (dir / "in.tif") + " --dates " + (dir / "dates.txt") +
                       " --scale 0.0001 -o " + (dir / "out.tif") + " --quiet");
  ASSERT_EQ(r.code, 0) << r.err;
  const Raster out = read_tiff(dir / "out.tif");
  ASSERT_EQ(out.bands, 3 * 14);
  EXPECT_EQ(out.descriptions[0], "sos_2001");
  EXPECT_EQ(out.descriptions[2], "sos_2003");
  EXPECT_EQ(out.descriptions[3], "eos_2001");
  EXPECT_EQ(out.descriptions[41], "status_2003");
  EXPECT_TRUE(out.has_nodata && std::isnan(out.nodata));
  for (int p = 0; p < 6; ++p) {
    const int row = p / 3;
    const int col = p % 3;
    for (int s = 0; s < 3; ++s) {
      if (p == 4) {
        EXPECT_TRUE(std::isnan(out.at(s, row, col)));  // sos of the nodata pixel
        EXPECT_EQ(out.at(39 + s, row, col), 1.0);      // its status: no data
      } else {
        EXPECT_NEAR(out.at(6 + s, row, col), 151.0 + 10 * p, 1.0);  // pos
        EXPECT_NEAR(out.at(9 + s, row, col), 0.75, 0.01);           // peak, scaled once
        EXPECT_EQ(out.at(39 + s, row, col), 0.0);
      }
    }
  }
  // Interrupted after one block of one row, then resumed: the same values,
  // bit for bit, as the run in one go, with two threads instead of every core.
  const std::string again = "season " + (dir / "in.tif") + " --dates " + (dir / "dates.txt") +
                            " --scale 0.0001 --block-rows 1 --threads 2 --quiet -o " +
                            (dir / "again.tif");
  EXPECT_EQ(run_hooked(again, "ARDOLIN_TEST_CRASH_AFTER_BLOCKS=1").code, 75);
  ASSERT_EQ(run(again + " --resume").code, 0);
  const Raster resumed = read_tiff(dir / "again.tif");
  ASSERT_EQ(resumed.values.size(), out.values.size());
  EXPECT_EQ(
      std::memcmp(resumed.values.data(), out.values.data(), out.values.size() * sizeof(double)), 0);
  EXPECT_EQ(resumed.descriptions, out.descriptions);

  // Detected seasons: two slots a year, described _1 and _2; the plot draws.
  const Result det = run("season " + (dir / "in.tif") + " --dates " + (dir / "dates.txt") +
                         " --scale 0.0001 --seasons detect -o " + (dir / "det.tif") + " --quiet");
  ASSERT_EQ(det.code, 0) << det.err;
  const Raster two = read_tiff(dir / "det.tif");
  ASSERT_EQ(two.bands, 6 * 14);
  EXPECT_EQ(two.descriptions[0], "sos_2001_1");
  EXPECT_EQ(two.descriptions[1], "sos_2001_2");
  const Result plot = run("plot " + (dir / "in.tif") + " --pixel 0,1 --scale 0.0001 --dates " +
                          (dir / "dates.txt") + " --season -o " + (dir / "p.png"));
  ASSERT_EQ(plot.code, 0) << plot.err;
  EXPECT_GT(fs::file_size(dir / "p.png"), 1000u);
}

bool have_data() {
  return fs::exists(fs::path(ARDOLIN_REAL_DATA) / "phenofit_MOD13A1_10sites.csv");
}

// Every MODIS site over its 18 years and the 32-year GIMMS record at Portal,
// with clouds and snow masked: most seasons fit, the refined curve is closer
// to the observations than the grid point it started from, and the
// deciduous broadleaf (IT-Col) and mixed forest (CN-Cha) sites green up in
// spring.
TEST(SeasonCommand, RealRecords) {
  if (!have_data()) GTEST_SKIP() << "no real data at " << ARDOLIN_REAL_DATA << "; skipped";
  TempDir dir;
  const std::string cmd = std::string("python3 ") + ARDOLIN_REAL_DATA_SCRIPT + " " +
                          ARDOLIN_REAL_DATA + " " + dir.path().string() + " > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  for (const char *model : {"asymgauss", "doublelogistic"}) {
    SCOPED_TRACE(model);
    const Result r =
        run("season " + (dir / "mod13a1_sites_ndvi.csv") + " --dates " +
            (dir / "mod13a1_sites_dates.csv") + " --quality " +
            (dir / "mod13a1_sites_quality.csv") + " --mask cloud --scale 0.0001 --model " + model +
            " -o " + (dir / "sites.csv") + " --overwrite --quiet");
    ASSERT_EQ(r.code, 0) << r.err;
    const Result g = run("season " + (dir / "gimms_portal_ndvi.csv") + " --dates " +
                         (dir / "gimms_portal_dates.csv") + " --model " + model + " -o " +
                         (dir / "portal.csv") + " --overwrite --quiet");
    ASSERT_EQ(g.code, 0) << g.err;
    const auto sites = parse_csv(read_text(dir / "sites.csv"));
    const auto portal = parse_csv(read_text(dir / "portal.csv"));
    ASSERT_EQ(sites.rows, 10u * 19u);
    ASSERT_EQ(portal.rows, 33u);
    const std::size_t c = sites.columns;
    std::map<std::string, std::vector<double>> sos;
    std::vector<double> refined, grid;
    for (std::size_t row = 0; row < sites.rows; ++row) {
      const double *v = &sites.values[row * c];
      if (v[14] != 0) continue;
      sos[sites.ids[row]].push_back(v[1]);
      refined.push_back(v[12]);
      grid.push_back(v[21]);
    }
    // The asymmetric Gaussian is refused (status 5) on many of the box-shaped
    // seasons of snow-masked grassland and crops; the double logistic fits
    // most.
    const bool dl = std::string(model) == "doublelogistic";
    EXPECT_GE(refined.size(), sites.rows * (dl ? 7 : 4) / 10);
    auto median = [](std::vector<double> x) {
      std::sort(x.begin(), x.end());
      return x[x.size() / 2];
    };
    EXPECT_LT(median(refined), median(grid));
    for (const char *site : {"IT-Col", "CN-Cha"}) {
      ASSERT_GE(sos[site].size(), 10u) << site;
      const double m = median(sos[site]);
      EXPECT_GT(m, 60.0) << site;   // after February
      EXPECT_LT(m, 172.0) << site;  // before summer
    }
  }
}

// Values beyond what the fit represents: a table with values beyond
// +-1e100 is refused in one line naming values and the limit, with no output
// (its RMSE was infinite, status 0); seasons varying by less than 1e-3 are
// status 7 without metrics (they were their seed, status 0).
TEST(SeasonCommand, ValuesBeyondTheFitsRange) {
  TempDir dir;
  const Dates d = three_years();
  write_text(dir / "dates.csv", d.text);
  const auto table = [&d](double scale) {
    std::string t = "site";
    for (std::size_t i = 0; i < d.doy.size(); ++i) t += ",p" + std::to_string(i);
    t += "\nscaled";
    for (int doy : d.doy) {
      char value[40];
      std::snprintf(value, sizeof value, ",%.17g", scale * bell(doy, 190.0));
      t += value;
    }
    return t + "\n";
  };
  const auto season = [&](const std::string &name) {
    return run("season " + (dir / (name + ".csv")) + " --dates " + (dir / "dates.csv") + " -o " +
               (dir / (name + "_out.csv")) + " --quiet");
  };
  write_text(dir / "huge.csv", table(1e160));
  const Result huge = season("huge");
  EXPECT_EQ(huge.code, 1);
  EXPECT_NE(huge.err.find("values: "), std::string::npos) << huge.err;
  EXPECT_NE(huge.err.find("1e100"), std::string::npos) << huge.err;
  EXPECT_EQ(std::count(huge.err.begin(), huge.err.end(), '\n'), 1) << huge.err;
  EXPECT_FALSE(fs::exists(dir / "huge_out.csv"));
  write_text(dir / "tiny.csv", table(1e-160));
  const Result tiny = season("tiny");
  ASSERT_EQ(tiny.code, 0) << tiny.err;
  const auto out = parse_csv(read_text(dir / "tiny_out.csv"));
  ASSERT_EQ(out.rows, 3u);
  for (std::size_t row = 0; row < 3; ++row) {
    EXPECT_EQ(out.values[row * out.columns + 14], 7.0) << "status, season " << row;
    EXPECT_TRUE(std::isnan(out.values[row * out.columns + 1])) << "sos, season " << row;
  }
}

}  // namespace
