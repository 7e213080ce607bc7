// End-to-end tests of the ardolin command on small GeoTIFF stacks and CSV
// tables made here: every output pixel is compared, bit for bit, with a
// direct call of the library on the same series.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>

#include "ardolin/ardolin.h"
#include "ardolin/batch.h"
#include "cli_support.hpp"
#include "csv.hpp"

namespace {

using namespace cli_test;

// These sizes are repeated as literals further down: 5 x 7 gives the "35 pixels in" message and
// the raster size in the VRT text, and 14 bands give "period 14" and "d13". Change them together.
constexpr int kCols = 5;
constexpr int kRows = 7;
constexpr int kBands = 14;
// Compared with exact equality, so it must not occur as a real value. The smallest value drawn is
// about 0.175 x 0.3 x 10000 = 525, well away from it. The VRT text repeats the number.
constexpr double kNodata = -3000;
// Bits 14 and 15 lie above the low bits that make_fixture fills from the band number, so setting a
// flag never disturbs them. Bit 15 is 32768, which is why the quality files are written as UInt16
// and not Int16.
constexpr int kCloud = 1 << 14;
constexpr int kWater = 1 << 15;

// NDVI x 10000 with nodata cells, and quality words with cloud and water
// flags, drawn from a fixed seed.
struct Fixture {
  // Both rasters are stored band after band, row by row within a band, and share one shape, so a
  // single index addresses the same observation in each.
  Raster ndvi;
  Raster quality;
};

// Each cell takes two draws in a fixed order, noise first and then the roll. Adding or dropping a
// draw changes the values of the cells after it, but expectations are computed from the same
// fixture and follow along.
Fixture make_fixture() {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Fixture f;
  f.ndvi.cols = f.quality.cols = kCols;
  f.ndvi.rows = f.quality.rows = kRows;
  f.ndvi.bands = f.quality.bands = kBands;
  constexpr std::size_t cells = static_cast<std::size_t>(kCols) * kRows * kBands;
  f.ndvi.values.resize(cells);
  f.quality.values.resize(cells);
  for (int b = 0; b < kBands; ++b) {
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kCols; ++c) {
        // Band-sequential index: b = 1, r = 2, c = 3 gives (1 * 7 + 2) * 5 + 3 = 48.
        const std::size_t i = (static_cast<std::size_t>(b) * kRows + r) * kCols + c;
        // A bell curve over a floor of 0.2, peaking at 0.7 in band 6 + 0.3 * c, so the season
        // comes later to the right (band 7.2 in column 4). The noise adds at most 0.025 either
        // way, which keeps the scaled values between 1750 and 7250, inside Int16.
        const double season = 0.2 + 0.5 * std::exp(-std::pow((b - 6.0 - 0.3 * c) / 2.5, 2));
        double v = std::round((season + 0.05 * (u(rng) - 0.5)) * 10000);
        // With 14 bands this is the band number itself, which varies the low bits of the word from
        // period to period.
        int q = b % 16;
        const double roll = u(rng);
        // About 12% of the cells become cloudy and the next 6% nodata. A cloudy value drops to 30%
        // but stays positive, so it still counts as an observation unless the mask removes it; a
        // nodata cell gets no cloud flag.
        if (roll < 0.12) {
          v = std::round(v * 0.3);
          q |= kCloud;
        } else if (roll < 0.18) {
          v = kNodata;
        }
        // The flag is set in each band of this pixel, so masking water leaves its series without a
        // single observation, and the fit has to cope with that.
        if (r == 6 && c == 4) q |= kWater;  // one water pixel
        f.ndvi.values[i] = v;
        f.quality.values[i] = q;
      }
    }
  }
  return f;
}

// Built on first use and then shared by the tests. It is handed out as const, so a test that needs
// other values has to copy the raster first.
const Fixture &fixture() {
  static const Fixture f = make_fixture();
  return f;
}

// The index values the command should see: nodata becomes the gap marker,
// stored values are scaled by 0.0001, masked observations become gaps.
std::vector<double> input_series(int r, int c, bool mask_cloud, bool mask_water) {
  // The expected input is rebuilt here independently of the command. The vectors from series() are
  // indexed by period, and s is changed in place.
  const Fixture &f = fixture();
  std::vector<double> s = f.ndvi.series(r, c);
  const std::vector<double> q = f.quality.series(r, c);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const int word = static_cast<int>(q[i]);
    // Nodata is tested on the stored number, before scaling would turn -3000 into -0.3. The scale
    // is a multiplication and not a division by 10000, because the two can differ in the last bit
    // and the results are compared bit for bit.
    if (s[i] == kNodata) s[i] = ARDOLIN_GAP;
    else s[i] = s[i] * 0.0001 + 0.0;
    // Masking comes after scaling, so the gap marker is written as it is and never multiplied by
    // the scale.
    if ((mask_cloud && (word & kCloud) != 0) || (mask_water && (word & kWater) != 0)) {
      s[i] = ARDOLIN_GAP;
    }
  }
  return s;
}

using Direct = std::function<std::vector<double>(std::vector<double>)>;

// Adapts the library's pointer interface to vectors: the length goes in by address, and the result
// lands in a buffer as long as the input.
std::vector<double> call(std::vector<double> s,
                         const std::function<void(const int *, const double *, double *)> &f) {
  std::vector<double> out(s.size());
  const int n = static_cast<int>(s.size());
  f(&n, s.data(), out.data());
  return out;
}

// The window is captured by value because the closure outlives this call, and the library needs an
// address that is still valid when the closure runs.
Direct direct_bise(int w) {
  return [w](std::vector<double> s) {
    return call(s, [w](const int *n, const double *in, double *out) { bise(n, in, &w, out); });
  };
}
Direct direct_runavg(int w) {
  return [w](std::vector<double> s) {
    return call(s, [w](const int *n, const double *in, double *out) { runAVG(n, in, &w, out); });
  };
}
// The coefficients are copied into the closure and their count is taken from the vector, so the
// two cannot disagree. The inner lambda may capture by reference since call runs it before
// returning.
Direct direct_savgol(std::vector<double> c) {
  return [c](std::vector<double> s) {
    const int k = static_cast<int>(c.size());
    return call(
        s, [&](const int *n, const double *in, double *out) { SavGol(n, in, c.data(), &k, out); });
  };
}
// A fit is called for a series with at least one valid observation (a
// value > 0); a series without any is all gaps.
std::vector<double> fitted(std::vector<double> s,
                           const std::function<void(const int *, const double *, double *)> &f) {
  // This guard keeps the direct call in step with the command, which by default writes a pixel
  // without observations as nodata instead of fitting it.
  if (std::none_of(s.begin(), s.end(), [](double v) { return v > 0; })) {
    return std::vector<double>(s.size(), ARDOLIN_GAP);
  }
  return call(std::move(s), f);
}
// One builder serves both fits, which take the same arguments. The outer lambda copies the
// parameters, and their addresses are passed on from those copies.
Direct direct_gauss(bool asym, double ws, double off) {
  return [=](std::vector<double> s) {
    return fitted(s, [&](const int *n, const double *in, double *out) {
      if (asym) asymgauss(n, in, nullptr, &ws, &off, out);
      else gauss(n, in, nullptr, &ws, &off, out);
    });
  };
}
Direct direct_sigmoid(double b, double a) {
  return [=](std::vector<double> s) {
    return fitted(
        s, [&](const int *n, const double *in, double *out) { sigmoid(n, in, &b, &a, out); });
  };
}
// The least-squares weights the command asks the batch layer for.
std::vector<double> weights(int window, int order, int position = ARDOLIN_SAVGOL_AT_ELEMENT) {
  // EXPECT is used since ASSERT returns without a value and so cannot stand in a function that
  // returns a vector.
  std::vector<double> w(static_cast<std::size_t>(window));
  EXPECT_EQ(ardolin_batch_savgol_coefficients(window, order, position, w.data()), ARDOLIN_BATCH_OK);
  return w;
}
// The output of the first step, gaps included, goes straight into the second, the order of a
// pipeline's filter and fit.
Direct then(Direct first, Direct second) {
  return [=](std::vector<double> s) { return second(first(std::move(s))); };
}

::testing::AssertionResult same_bits(const std::vector<double> &got,
                                     const std::vector<double> &want) {
  // The sizes are checked first so that the loop can index both vectors by the length of one.
  if (got.size() != want.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Comparing bit patterns is stricter than ==: it tells 0.0 from -0.0, and it accepts two NaNs
    // when their bits agree.
    if (std::bit_cast<std::uint64_t>(got[i]) != std::bit_cast<std::uint64_t>(want[i])) {
      return ::testing::AssertionFailure() << "period " << i << ": " << got[i] << " vs " << want[i];
    }
  }
  return ::testing::AssertionSuccess();
}

// Pairs a command line with the library calls that should give the same result for one pixel's
// series.
struct OpCase {
  // Becomes part of the test's name, so it has to be unique and made of letters, digits and
  // underscores.
  const char *name;
  // The word QUALITY stands for the path of the quality file, which is known only once the test
  // has its temporary directory.
  std::string args;
  Direct direct;
  // Tells input_series to blank cloudy periods. The water mask has no field: the tests look for
  // "water" in args instead.
  bool mask_cloud = false;
};

// Some cases leave options out while the direct call spells the values out, so they pin the
// defaults too: an offset of 0 in both pipelines and a width scale of 0.1 in the second.
std::vector<OpCase> op_cases() {
  return {
      {"bise", "bise --window 3", direct_bise(3)},
      {"runavg", "runavg --window 3", direct_runavg(3)},
      {"savgol_coefficients", "savgol --coefficients 0.2,0.3,0.5", direct_savgol({0.2, 0.3, 0.5})},
      {"savgol_window_order", "savgol --window 5 --order 2", direct_savgol(weights(5, 2))},
      {"savgol_at_centre", "savgol --window 5 --order 2 --at centre",
       direct_savgol(weights(5, 2, ARDOLIN_SAVGOL_AT_CENTRE))},
      {"gauss", "gauss --width-scale 0.2 --offset 0.1", direct_gauss(false, 0.2, 0.1)},
      {"asymgauss", "asymgauss --width-scale 0.3 --offset 0", direct_gauss(true, 0.3, 0.0)},
      {"sigmoid", "sigmoid --baseline 0.2 --amplitude 0.5", direct_sigmoid(0.2, 0.5)},
      {"pipeline",
       "pipeline --quality QUALITY --mask cloud --filter bise --window 3 --fit gauss --width-scale "
       "0.2",
       then(direct_bise(3), direct_gauss(false, 0.2, 0.0)), true},
      {"pipeline_savgol_asym",
       "pipeline --quality QUALITY --mask cloud,water --filter savgol --window 5 --order 2 --fit "
       "asymgauss",
       then(direct_savgol(weights(5, 2)), direct_gauss(true, 0.1, 0.0)), true},
  };
}

// Replaces the first occurrence only, which is enough as no case names the file twice. Arguments
// without the word come back unchanged.
std::string substitute(std::string args, const std::string &quality) {
  const auto at = args.find("QUALITY");
  if (at != std::string::npos) args.replace(at, 7, quality);
  return args;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of OpCase.
// A failure then shows the command line instead of raw bytes.
void PrintTo(const OpCase &c, std::ostream *os) { *os << c.args; }

class Operations : public ::testing::TestWithParam<OpCase> {};

TEST_P(Operations, GeoTiffEqualsDirectCalls) {
  const OpCase &op = GetParam();
  TempDir dir;
  TiffLayout layout;
  // The scale is stored in the file, so this run passes no --scale, unlike the CSV test.
  layout.scale = 0.0001;
  for (int b = 0; b < kBands; ++b) layout.descriptions.push_back("period " + std::to_string(b + 1));
  write_tiff(dir / "ndvi.tif", fixture().ndvi, layout);
  TiffLayout qspec;
  qspec.type = GDT_UInt16;
  // Quality words are bit fields, so no value of theirs is set aside as nodata.
  qspec.set_nodata = false;
  write_tiff(dir / "quality.tif", fixture().quality, qspec);
  const std::string before = read_text(dir / "ndvi.tif");

  // Seven rows do not divide by 2, so a block size of 2 leaves a last block of one row, and three
  // threads share the work.
  const Result r = run(substitute(op.args, dir / "quality.tif") + " " + (dir / "ndvi.tif") +
                       " -o " + (dir / "out.tif") + " --block-rows 2 --threads 3");
  // ASSERT stops here on failure, as the checks below need the output file.
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("35 pixels in"), std::string::npos) << r.err;
  EXPECT_EQ(read_text(dir / "ndvi.tif"), before) << "the input was written";
  EXPECT_FALSE(fs::exists(dir / "out.tif.partial"));

  const Raster out = read_tiff(dir / "out.tif");
  ASSERT_EQ(out.bands, kBands);
  ASSERT_EQ(out.cols, kCols);
  ASSERT_EQ(out.rows, kRows);
  EXPECT_EQ(out.driver, "GTiff");
  EXPECT_TRUE(out.has_nodata);
  // Gaps are stored as the marker itself, which lets the pixel loop compare the output with the
  // direct result without translating them.
  EXPECT_EQ(out.nodata, ARDOLIN_GAP);
  EXPECT_EQ(out.descriptions.front(), "period 1");
  EXPECT_EQ(out.descriptions.back(), "period 14");
  // In GDAL's geotransform, element 0 is the x of the upper left corner and element 5 the row
  // step, negative for a north-up image.
  EXPECT_EQ(out.transform[0], 300000);
  EXPECT_EQ(out.transform[5], -30);
  EXPECT_NE(out.wkt.find("UTM zone 32N"), std::string::npos);
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kCols; ++col) {
      const auto want = op.direct(
          input_series(row, col, op.mask_cloud, op.args.find("water") != std::string::npos));
      EXPECT_TRUE(same_bits(out.series(row, col), want)) << "pixel " << row << "," << col;
    }
  }
}

// The same operations on a CSV table with a header and an id column; the
// stored values are scaled with --scale, missing fields become gaps.
TEST_P(Operations, CsvEqualsDirectCalls) {
  const OpCase &op = GetParam();
  TempDir dir;
  const Fixture &f = fixture();
  std::string text = "site";
  std::string qtext = "site";
  for (int b = 0; b < kBands; ++b) {
    text += ",d" + std::to_string(b);
    qtext += ",d" + std::to_string(b);
  }
  text += "\n";
  qtext += "\n";
  // Table rows follow the pixels in row-major order: p = 13 is row 2, column 3.
  for (int p = 0; p < kRows * kCols; ++p) {
    const int r = p / kCols;
    const int c = p % kCols;
    // The leading letter makes the first column text, so that it is detected as an id column and
    // not read as values.
    text += 's';
    text += std::to_string(p);
    qtext += 's';
    qtext += std::to_string(p);
    for (int b = 0; b < kBands; ++b) {
      const double v = f.ndvi.at(b, r, c);
      text += ',';
      if (v != kNodata) text += std::to_string(static_cast<int>(v));  // nodata: empty field
      qtext += ',';
      qtext += std::to_string(static_cast<int>(f.quality.at(b, r, c)));
    }
    text += "\n";
    qtext += "\n";
  }
  write_text(dir / "ndvi.csv", text);
  write_text(dir / "quality.csv", qtext);

  // A CSV file carries no scale of its own, so it is given here. Blocks of 4 rows leave 3 of the
  // 35 for the last one.
  const Result r = run(substitute(op.args, dir / "quality.csv") + " " + (dir / "ndvi.csv") +
                       " --scale 0.0001 -o " + (dir / "out.csv") + " --block-rows 4");
  ASSERT_EQ(r.code, 0) << r.err;
  const auto table = ardolin::cli::parse_csv(read_text(dir / "out.csv"));
  ASSERT_TRUE(table.has_header);
  ASSERT_TRUE(table.has_id);
  EXPECT_EQ(table.header.front(), "site");
  EXPECT_EQ(table.header.back(), "d13");
  ASSERT_EQ(table.rows, static_cast<std::size_t>(kRows * kCols));
  ASSERT_EQ(table.columns, static_cast<std::size_t>(kBands));
  for (int p = 0; p < kRows * kCols; ++p) {
    EXPECT_EQ(table.ids[static_cast<std::size_t>(p)], "s" + std::to_string(p));
    auto want = op.direct(input_series(p / kCols, p % kCols, op.mask_cloud,
                                       op.args.find("water") != std::string::npos));
    // Values lie row after row, 14 to a row, so row 2 covers 28 to 41.
    const auto first = static_cast<std::ptrdiff_t>(p) * kBands;
    std::vector<double> got(table.values.begin() + first, table.values.begin() + first + kBands);
    // The reader gives NaN for a missing field, while the direct call gives the gap marker;
    // without this step the bit comparison would fail on each gap.
    for (double &v : got) {
      if (std::isnan(v)) v = ARDOLIN_GAP;  // an empty field is a gap
    }
    // Exact equality after a trip through text means the command has to write enough digits for
    // each double to be read back unchanged.
    EXPECT_TRUE(same_bits(got, want)) << "row " << p;
  }
}

INSTANTIATE_TEST_SUITE_P(All, Operations, ::testing::ValuesIn(op_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Codes, DecodeGivesTheLibraryFlagsPerObservation) {
  TempDir dir;
  TiffLayout layout;
  layout.type = GDT_UInt16;
  layout.set_nodata = false;
  write_tiff(dir / "q.tif", fixture().quality, layout);
  // One output name yields three files, the part before the extension extended by _land, _cloud
  // and _day.
  const Result r = run("decode " + (dir / "q.tif") + " -o " + (dir / "flags.tif") + " --quiet");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  const Raster land = read_tiff(dir / "flags_land.tif");
  const Raster cloud = read_tiff(dir / "flags_cloud.tif");
  const Raster day = read_tiff(dir / "flags_day.tif");
  ASSERT_EQ(land.bands, kBands);
  // The three outputs are checked cell by cell with one index, which works because they keep the
  // band, row and column order of the input.
  for (std::size_t i = 0; i < fixture().quality.values.size(); ++i) {
    const int word = static_cast<int>(fixture().quality.values[i]);
    int l = 0;
    int c = 0;
    int d = 0;
    getLandWater(&word, &l);
    getCloudmask(&word, &c);
    getDayNo(&word, &d);
    ASSERT_EQ(land.values[i], l) << i;
    ASSERT_EQ(cloud.values[i], c) << i;
    ASSERT_EQ(day.values[i], d) << i;
  }
}

TEST(Codes, DoyOnCsvKeepsIdsAndMarksMissingDates) {
  TempDir dir;
  // Leading zeros are missing on purpose: 301 is 000301, 1 March 2000, and 40229 is 040229, 29
  // February 2004.
  write_text(dir / "dates.csv", "id,a,b,c\nx,990301,301,801231\ny,40229,,810101\n");
  const Result r = run("doy " + (dir / "dates.csv") + " -o " + (dir / "d.csv"));
  ASSERT_EQ(r.code, 0) << r.err;
  // 1 March is day 31 + 28 + 1 = 60 in 1999 but 61 in the leap year 2000, and 31 December 1980 is
  // day 366.
  EXPECT_EQ(read_text(dir / "d_doy.csv"), "id,a,b,c\nx,60,61,366\ny,60,,1\n");
  // The second file holds the length of each date's year: 365 for 1999 and 1981, 366 for 2000,
  // 1980 and 2004. The missing date stays empty in both files.
  EXPECT_EQ(read_text(dir / "d_days.csv"), "id,a,b,c\nx,365,366,366\ny,366,,365\n");
}

// --dates in each form the season command takes: the same output file, its
// bands named by date; a date at fault is named by its place and its text.
TEST(Dates, EveryFormGivesTheSameOutput) {
  TempDir dir;
  write_tiff(dir / "in.tif", small_stack(3, 2, 4));
  const std::vector<std::string> forms = {"010101,010117,010202,010218",
                                          "20010101,20010117,20010202,20010218",
                                          "2001-01-01,2001-01-17,2001-02-02,2001-02-18"};
  std::vector<std::string> outputs;
  for (std::size_t f = 0; f < forms.size(); ++f) {
    const std::string out = dir / ("out" + std::to_string(f) + ".tif");
    const Result r = run("bise --window 3 " + (dir / "in.tif") + " --dates " + forms[f] + " -o " +
                         out + " --quiet");
    ASSERT_EQ(r.code, 0) << forms[f] << ": " << r.err;
    outputs.push_back(read_text(out));
  }
  // Whole files are compared, metadata included, so checking the band names of the first output
  // below covers the other two.
  EXPECT_EQ(outputs[1], outputs[0]);
  EXPECT_EQ(outputs[2], outputs[0]);
  EXPECT_EQ(read_tiff(dir / "out0.tif").descriptions,
            (std::vector<std::string>{"2001-01-01", "2001-01-17", "2001-02-02", "2001-02-18"}));
  // 010230 would be 30 February 2001. Places are counted from 1, so the message names date 3.
  const Result bad = run("bise --window 3 " + (dir / "in.tif") +
                         " --dates 010101,010117,010230,010218 -o " + (dir / "bad.tif"));
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("--dates: date 3 ('010230'): not a date"), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(dir / "bad.tif"));
}

// A list of single-band files in period order, and a VRT over them, read as
// the multi-band file they stand for.
TEST(Inputs, FileListAndVrtEqualTheMultiBandFile) {
  TempDir dir;
  TiffLayout layout;
  layout.scale = 0.0001;
  write_tiff(dir / "stack.tif", fixture().ndvi, layout);
  std::string list;
  std::string vrt = "<VRTDataset rasterXSize=\"5\" rasterYSize=\"7\">";
  for (int b = 0; b < kBands; ++b) {
    Raster one;
    one.cols = kCols;
    one.rows = kRows;
    one.bands = 1;
    // A band is 35 consecutive cells, so band 2 starts at 70.
    const auto first = static_cast<std::ptrdiff_t>(b) * kCols * kRows;
    one.values.assign(
        fixture().ndvi.values.begin() + first,
        fixture().ndvi.values.begin() + first + static_cast<std::ptrdiff_t>(kCols) * kRows);
    // Counting from 100 gives names of equal length, p100 to p113.
    const std::string name = std::string("p").append(std::to_string(100 + b)).append(".tif");
    write_tiff(dir / name, one, layout);
    // The list starts with a space, which is why the command below has none after "--window 2".
    list += ' ';
    list += dir / name;
    // Nodata and scale are written out again because the VRT's bands declare their own; they must
    // match kNodata and the layout. Sources are relative, so the VRT has to lie beside the band
    // files.
    vrt += "<VRTRasterBand dataType=\"Int16\" band=\"" + std::to_string(b + 1) +
           "\"><NoDataValue>-3000</NoDataValue><Offset>0</Offset><Scale>0.0001</Scale>"
           "<SimpleSource><SourceFilename relativeToVRT=\"1\">" +
           name + "</SourceFilename><SourceBand>1</SourceBand></SimpleSource></VRTRasterBand>";
  }
  write_text(dir / "stack.vrt", vrt + "</VRTDataset>");
  ASSERT_EQ(run("bise --window 2 " + (dir / "stack.tif") + " -o " + (dir / "a.tif")).code, 0);
  const Result from_list = run("bise --window 2" + list + " -o " + (dir / "b.tif"));
  ASSERT_EQ(from_list.code, 0) << from_list.err;
  const Result from_vrt = run("bise --window 2 " + (dir / "stack.vrt") + " -o " + (dir / "c.tif"));
  ASSERT_EQ(from_vrt.code, 0) << from_vrt.err;
  const Raster a = read_tiff(dir / "a.tif");
  const Raster b = read_tiff(dir / "b.tif");
  const Raster c = read_tiff(dir / "c.tif");
  EXPECT_TRUE(same_bits(a.values, b.values));
  EXPECT_TRUE(same_bits(a.values, c.values));
  EXPECT_EQ(b.descriptions.front(), "p100");  // named after the files
  // The input was a VRT, yet the output is a GeoTIFF: the driver comes from the output's
  // extension.
  EXPECT_EQ(c.driver, "GTiff");
}

}  // namespace

namespace {

// The output's format follows its extension unless --format says
// otherwise; a VRT is never an output.
TEST(Outputs, FormatFollowsTheExtension) {
  TempDir dir;
  write_tiff(dir / "in.tif", fixture().ndvi);
  ASSERT_EQ(run("bise --window 2 " + (dir / "in.tif") + " -o " + (dir / "o.nc") + " --quiet").code,
            0);
  EXPECT_EQ(read_tiff(dir / "o.nc").driver, "netCDF");
  ASSERT_EQ(
      run("bise --window 2 " + (dir / "in.tif") + " -o " + (dir / "again.nc") + " --quiet").code,
      0);
  EXPECT_EQ(read_text(dir / "o.nc"), read_text(dir / "again.nc"))
      << "not the same bytes run after run";
  ASSERT_EQ(
      run("bise --window 2 " + (dir / "in.tif") + " -o " + (dir / "o.tiff") + " --quiet").code, 0);
  EXPECT_EQ(read_tiff(dir / "o.tiff").driver, "GTiff");
  // The .img extension would point to another format, so a GTiff result shows that --format wins.
  ASSERT_EQ(run("bise --window 2 " + (dir / "in.tif") + " -o " + (dir / "o.img") +
                " --format GTiff --quiet")
                .code,
            0);
  EXPECT_EQ(read_tiff(dir / "o.img").driver, "GTiff");
  // netCDF holds one variable a period.
  const Raster first = read_tiff("NETCDF:\"" + (dir / "o.nc") + "\":Band1");
  const Raster tiff = read_tiff(dir / "o.tiff");
  ASSERT_EQ(first.values.size(), static_cast<std::size_t>(kCols * kRows));
  // Only the first 35 values of the GeoTIFF are compared, which is its first band.
  EXPECT_TRUE(std::equal(first.values.begin(), first.values.end(), tiff.values.begin()));
  const Result vrt = run("bise --window 2 " + (dir / "in.tif") + " -o " + (dir / "o.vrt"));
  EXPECT_EQ(vrt.code, 1);
  EXPECT_FALSE(fs::exists(dir / "o.vrt"));
}

// NDVI x 10000 stored as Int16 with a scale of 0.0001 reads back as the
// values it came from, gaps as the type's lowest value.
TEST(Outputs, ScaledIntegerOutputsRoundTrip) {
  TempDir dir;
  TiffLayout layout;
  layout.scale = 0.0001;
  write_tiff(dir / "in.tif", fixture().ndvi, layout);
  const Result r = run("pipeline " + (dir / "in.tif") + " -o " + (dir / "o.tif") +
                       " --output-type Int16 --output-scale 0.0001 --quiet");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  const Raster out = read_tiff(dir / "o.tif");
  EXPECT_EQ(out.nodata, -32768);
  // read_tiff gives the stored numbers, not the scaled ones: 5000 is read as 0.5 and has to be
  // stored as 5000 again.
  for (std::size_t i = 0; i < out.values.size(); ++i) {
    const double in = fixture().ndvi.values[i];
    EXPECT_EQ(out.values[i], in == kNodata ? -32768 : in) << i;
  }
  GDALDatasetH ds = GDALOpen((dir / "o.tif").c_str(), GA_ReadOnly);
  ASSERT_NE(ds, nullptr);
  // GDAL sets this to 1 when the band really has a scale, which tells a stored value from a
  // default.
  int ok = 0;
  EXPECT_EQ(GDALGetRasterScale(GDALGetRasterBand(ds, 1), &ok), 0.0001);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(GDALGetRasterOffset(GDALGetRasterBand(ds, 1), &ok), 0.0);
  EXPECT_EQ(GDALGetDataTypeByName("Int16"), GDALGetRasterDataType(GDALGetRasterBand(ds, 1)));
  // The checks since the ASSERT are EXPECTs, so the dataset is closed even when one of them fails.
  GDALClose(ds);
}

// A pixel without observations is nodata after a fit (--min-valid 1 by
// default); --min-valid 0 leaves it to the library.
TEST(Outputs, APixelWithoutObservationsIsNodata) {
  TempDir dir;
  // A copy, since the shared fixture must stay as it is for the other tests.
  Raster r = fixture().ndvi;
  for (int b = 0; b < kBands; ++b)
    r.values[(static_cast<std::size_t>(b) * kRows + 2) * kCols + 3] = kNodata;
  write_tiff(dir / "in.tif", r);
  ASSERT_EQ(
      run("asymgauss " + (dir / "in.tif") + " -o " + (dir / "o.tif") + " --scale 0.0001 --quiet")
          .code,
      0);
  const Raster out = read_tiff(dir / "o.tif");
  for (int b = 0; b < kBands; ++b) EXPECT_EQ(out.at(b, 2, 3), ARDOLIN_GAP) << b;
  // A neighbouring pixel keeps a value, so the gaps above are not the result of an output that is
  // empty throughout.
  EXPECT_NE(out.at(6, 2, 2), ARDOLIN_GAP);
  ASSERT_EQ(run("asymgauss " + (dir / "in.tif") + " -o " + (dir / "all.tif") +
                " --scale 0.0001 --min-valid 0 --quiet")
                .code,
            0);
  const Raster all = read_tiff(dir / "all.tif");
  const std::vector<double> raw = all.series(2, 3);
  // Asks only that some period differs from the gap marker, which shows the pixel was handed to
  // the library; the values themselves are not pinned.
  EXPECT_TRUE(std::any_of(raw.begin(), raw.end(), [](double v) { return v != ARDOLIN_GAP; }));
}

// The thread count changes nothing in the output's bytes.
TEST(Outputs, SameBytesForEveryThreadCount) {
  TempDir dir;
  TiffLayout layout;
  layout.scale = 0.0001;
  write_tiff(dir / "in.tif", fixture().ndvi, layout);
  std::string first;
  for (const int threads : {1, 2, 7, 0}) {
    const std::string out = dir / ("o" + std::to_string(threads) + ".tif");
    ASSERT_EQ(run("pipeline --filter savgol --window 5 --order 2 --fit gauss " + (dir / "in.tif") +
                  " -o " + out + " --block-rows 3 --quiet --threads " + std::to_string(threads))
                  .code,
              0);
    // The run with one thread comes first and becomes the reference for the others.
    if (first.empty()) first = read_text(out);
    else EXPECT_EQ(read_text(out), first) << threads << " threads";
  }
}

}  // namespace

namespace {

// The command's pipeline is the batch layer's pipeline entry point on the
// stored values, as any other host calls it: the same bits, the command's
// nodata where the other host gets NaN.
TEST(Outputs, PipelineEqualsTheBatchEntryPointOnStoredValues) {
  TempDir dir;
  TiffLayout layout;
  layout.scale = 0.0001;
  write_tiff(dir / "ndvi.tif", fixture().ndvi, layout);
  TiffLayout qspec;
  qspec.type = GDT_UInt16;
  qspec.set_nodata = false;
  write_tiff(dir / "quality.tif", fixture().quality, qspec);
  const Result r = run("pipeline " + (dir / "ndvi.tif") + " --quality " + (dir / "quality.tif") +
                       " --mask cloud,water --filter savgol --window 5 --order 2 --fit asymgauss "
                       "--width-scale 0.2 -o " +
                       (dir / "o.tif") + " --block-rows 3 --quiet");
  ASSERT_EQ(r.code, 0) << r.err;
  const Raster out = read_tiff(dir / "o.tif");

  const std::int64_t pixels = static_cast<std::int64_t>(kCols) * kRows;
  std::vector<double> raw(static_cast<std::size_t>(pixels) * kBands);
  std::vector<double> words(raw.size());
  // The fixture is stored band by band, but the batch layer takes each pixel's 14 periods
  // together. Pixel 13, at row 2 and column 3, starts at 13 * 14 = 182.
  for (int p = 0; p < pixels; ++p) {
    const auto s = fixture().ndvi.series(p / kCols, p % kCols);
    const auto q = fixture().quality.series(p / kCols, p % kCols);
    std::copy(s.begin(), s.end(), raw.begin() + static_cast<std::ptrdiff_t>(p) * kBands);
    std::copy(q.begin(), q.end(), words.begin() + static_cast<std::ptrdiff_t>(p) * kBands);
  }
  // The pipeline struct keeps a bare pointer to these weights, so the vector has to live until the
  // run is over, and count must equal its length.
  const std::vector<double> c = weights(5, 2);
  ardolin_batch_pipeline p;
  // Defaults go in first; called later, this would undo the settings below.
  ardolin_batch_pipeline_defaults(&p);
  p.scale = 0.0001;
  p.has_nodata = 1;
  p.nodata = kNodata;
  p.mask = ARDOLIN_MASK_CLOUD | ARDOLIN_MASK_WATER;
  p.filter = ARDOLIN_FILTER_SAVGOL;
  p.coefficients = c.data();
  p.count = 5;
  p.fit = ARDOLIN_FIT_ASYMGAUSS;
  p.width_scale = 0.2;
  std::vector<double> want(raw.size());
  ASSERT_EQ(ardolin_batch_pipeline_run(pixels, kBands, raw.data(), words.data(), &p, want.data(),
                                       ARDOLIN_GAPS_NAN, 1),
            ARDOLIN_BATCH_OK);
  for (int px = 0; px < pixels; ++px) {
    std::vector<double> w(want.begin() + static_cast<std::ptrdiff_t>(px) * kBands,
                          want.begin() + static_cast<std::ptrdiff_t>(px + 1) * kBands);
    // NaN becomes the nodata value read from the command's own output, so that gaps have the same
    // bits on both sides.
    for (double &v : w) {
      if (std::isnan(v)) v = out.nodata;
    }
    EXPECT_TRUE(same_bits(out.series(px / kCols, px % kCols), w)) << "pixel " << px;
  }
}

}  // namespace
