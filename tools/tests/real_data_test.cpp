// The README's worked example on the two public NDVI records: the tables
// made by tools/example/real_data.py, run through the command, equal direct
// library calls row for row. Skipped when the data folder is absent.
#include <gtest/gtest.h>

#include <algorithm>

#include <bit>
#include <cmath>
#include <cstdint>

#include "ardolin/ardolin.h"
#include "ardolin/batch.h"
#include "cli_support.hpp"
#include "csv.hpp"

namespace {

using namespace cli_test;
using ardolin::cli::parse_csv;

// Checks that the command adds nothing of its own to the numbers the library gives. A script first
// turns the public records into CSV tables in a temporary directory; the command then runs on
// them, and each test repeats the same steps row by row with library calls and compares the
// results bit for bit. The presence of one of the source files decides whether the tests run at
// all.
bool have_data() {
  return fs::exists(fs::path(ARDOLIN_REAL_DATA) / "phenofit_MOD13A1_10sites.csv");
}

// The table keeps its values row after row, so with 24 columns row 2 is values 48 to 71. The row
// must exist; nothing is checked here.
std::vector<double> row_of(const ardolin::cli::CsvTable &t, std::size_t r) {
  return {t.values.begin() + static_cast<long>(r * t.columns),
          t.values.begin() + static_cast<long>((r + 1) * t.columns)};
}

// Compares bit patterns because == would accept 0.0 for -0.0 and would reject a NaN that equals
// itself.
bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
  }
  return true;
}

class RealData : public ::testing::Test {
 protected:
  // Runs before each test, so each gets freshly made tables. Both the skip and a failed script end
  // here and keep the test body from running.
  void SetUp() override {
    if (!have_data()) GTEST_SKIP() << "no real data at " << ARDOLIN_REAL_DATA << "; skipped";
    const std::string cmd = std::string("python3 ") + ARDOLIN_REAL_DATA_SCRIPT + " " +
                            ARDOLIN_REAL_DATA + " " + dir.path().string() + " > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  TempDir dir;
};

TEST_F(RealData, ModisSitesMaskedFilteredAndFitted) {
  const Result r =
      run("pipeline " + (dir / "mod13a1_ndvi.csv") + " --scale 0.0001 --quality " +
          (dir / "mod13a1_quality.csv") +
          " --mask cloud --filter bise --window 3 --fit asymgauss --width-scale 0.3 -o " +
          (dir / "fitted.csv"));
  ASSERT_EQ(r.code, 0) << r.err;
  const auto in = parse_csv(read_text(dir / "mod13a1_ndvi.csv"));
  const auto q = parse_csv(read_text(dir / "mod13a1_quality.csv"));
  const auto out = parse_csv(read_text(dir / "fitted.csv"));
  ASSERT_EQ(in.rows, 170u);
  ASSERT_EQ(out.rows, in.rows);
  ASSERT_EQ(out.ids, in.ids);
  // The library takes its arguments by address, so the constants need variables of their own.
  const int n = static_cast<int>(in.columns);
  const int window = 3;
  const double width = 0.3;
  const double offset = 0.0;
  for (std::size_t row = 0; row < in.rows; ++row) {
    std::vector<double> s = row_of(in, row);
    const std::vector<double> words = row_of(q, row);
    for (std::size_t i = 0; i < s.size(); ++i) {
      // An empty cell is read as NaN and becomes the library's gap marker unscaled; scaling the
      // marker would turn it into an ordinary value.
      if (std::isnan(s[i])) s[i] = ARDOLIN_GAP;
      else s[i] = s[i] * 0.0001 + 0.0;
      // The mask is tested on bit 14, so a word of 16384 makes a gap and a word of 1 does not. The
      // NaN test has to come first, as converting NaN to int is undefined.
      if (!std::isnan(words[i]) && (static_cast<int>(words[i]) & (1 << 14)) != 0)
        s[i] = ARDOLIN_GAP;
    }
    std::vector<double> filtered(s.size());
    std::vector<double> fitted(s.size());
    bise(&n, s.data(), &window, filtered.data());
    // A series without a valid observation is all gaps (--min-valid 1).
    if (std::any_of(filtered.begin(), filtered.end(), [](double v) { return v > 0; })) {
      asymgauss(&n, filtered.data(), nullptr, &width, &offset, fitted.data());
    } else {
      fitted.assign(s.size(), ARDOLIN_GAP);
    }
    std::vector<double> got = row_of(out, row);
    // Gaps come back from the output table as NaN, so they are turned into the marker before the
    // bits are compared.
    for (double &v : got) {
      if (std::isnan(v)) v = ARDOLIN_GAP;
    }
    EXPECT_TRUE(same_bits(got, fitted)) << in.ids[row];
  }
}

TEST_F(RealData, GimmsDatesAndSmoothing) {
  // One output name gives two tables, g_doy.csv and g_days.csv.
  const Result d = run("doy " + (dir / "gimms_dates.csv") + " -o " + (dir / "g.csv"));
  ASSERT_EQ(d.code, 0) << d.err;
  const auto dates = parse_csv(read_text(dir / "gimms_dates.csv"));
  const auto doy = parse_csv(read_text(dir / "g_doy.csv"));
  const auto days = parse_csv(read_text(dir / "g_days.csv"));
  ASSERT_EQ(dates.rows, 32u);
  ASSERT_EQ(dates.columns, 24u);
  for (std::size_t i = 0; i < dates.values.size(); ++i) {
    const int date = static_cast<int>(dates.values[i]);
    int want_doy = 0;
    int want_days = 0;
    date2doy(&date, &want_doy);
    getDaysCount(&date, &want_days);
    ASSERT_EQ(doy.values[i], want_doy) << date;
    ASSERT_EQ(days.values[i], want_days) << date;
  }
  // 1984, 2000 and 2012 are leap years: 1 March is day 61.
  EXPECT_EQ(doy.values[2 * 24 + 4], 61);
  EXPECT_EQ(doy.values[18 * 24 + 4], 61);

  const Result s = run("pipeline " + (dir / "gimms_ndvi.csv") +
                       " --filter savgol --window 5 --order 2 --fit gauss --width-scale 0.2 -o " +
                       (dir / "smooth.csv"));
  ASSERT_EQ(s.code, 0) << s.err;
  const auto in = parse_csv(read_text(dir / "gimms_ndvi.csv"));
  const auto out = parse_csv(read_text(dir / "smooth.csv"));
  std::vector<double> c(5);
  // The weights depend only on window and order, so one set serves all rows. The buffer must hold
  // as many values as the window, here 5.
  ASSERT_EQ(ardolin_batch_savgol_coefficients(5, 2, ARDOLIN_SAVGOL_AT_ELEMENT, c.data()),
            ARDOLIN_BATCH_OK);
  const int n = 24;
  const int k = 5;
  const double width = 0.2;
  const double offset = 0.0;
  for (std::size_t row = 0; row < in.rows; ++row) {
    const std::vector<double> series = row_of(in, row);
    std::vector<double> smooth(series.size());
    std::vector<double> fitted(series.size());
    SavGol(&n, series.data(), c.data(), &k, smooth.data());
    if (std::any_of(smooth.begin(), smooth.end(), [](double v) { return v > 0; })) {
      gauss(&n, smooth.data(), nullptr, &width, &offset, fitted.data());
    } else {
      fitted.assign(series.size(), ARDOLIN_GAP);
    }
    std::vector<double> got = row_of(out, row);
    for (double &v : got) {
      if (std::isnan(v)) v = ARDOLIN_GAP;
    }
    EXPECT_TRUE(same_bits(got, fitted)) << in.ids[row];
  }

  const Result p =
      run("plot " + (dir / "gimms_ndvi.csv") +
          " --row 18 --filter savgol --window 5 --order 2 --fit gauss --width-scale 0.2 -o " +
          (dir / "gimms-2000.png"));
  ASSERT_EQ(p.code, 0) << p.err;
  EXPECT_EQ(read_text(dir / "gimms-2000.png").substr(1, 3), "PNG");
}

}  // namespace
