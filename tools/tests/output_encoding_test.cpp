// How values are stored in a raster output's data type: the nodata value
// the type must hold, scaling, rounding, and clipping that is counted.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ardolin/ardolin.h"
#include "output_encoding.hpp"
#include "user_error.hpp"

namespace {

using ardolin::cli::EncodingRequest;
using ardolin::cli::OutputEncoding;
using ardolin::cli::UserError;

TEST(OutputEncoding, RefusesTypesThatCannotHoldTheNodataValue) {
  struct Case {
    EncodingRequest request;
    bool accepted;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {{"Byte", {}, {}, {}}, false},  // -1
      {{"Byte", 255.0, {}, {}}, true},     {{"Byte", 256.0, {}, {}}, false},
      {{"Byte", 2.5, {}, {}}, false},       // not a whole number
      {{"UInt16", {}, 0.0001, {}}, false},  // -1, or a lowest value of 0 that is a value
      {{"Int16", {}, 0.0001, {}}, true},    // -32768
      {{"Int16", nan, {}, {}}, false},     {{"Float32", nan, {}, {}}, true},
      {{"Float64", {}, {}, {}}, true},     {{"CInt16", {}, {}, {}}, false},
      {{"Int16", {}, 0.0, {}}, false},  // scale 0
  };
  for (const Case &c : cases) {
    if (c.accepted) EXPECT_NO_THROW(OutputEncoding{c.request}) << c.request.type;
    else EXPECT_THROW(OutputEncoding{c.request}, UserError) << c.request.type;
  }
}

TEST(OutputEncoding, ScalesRoundsAndCountsClippedValues) {
  const OutputEncoding e({"Int16", {}, 0.0001, 0.0});
  EXPECT_EQ(e.nodata(), -32768);
  std::vector<double> v{0.5234, ARDOLIN_GAP, -0.0001, 3.5, -3.5, 0.00004};
  const auto clipped = e.encode(v);
  EXPECT_EQ(v, (std::vector<double>{5234, -32768, -1, 32767, -32767, 0}));
  EXPECT_EQ(clipped.count, 2);
  EXPECT_EQ(clipped.first, 3);

  // Float64 without scaling stores the values as they are.
  const OutputEncoding same({"Float64", {}, {}, {}});
  EXPECT_TRUE(same.identity());
  std::vector<double> w{0.1, ARDOLIN_GAP, 1e300};
  EXPECT_EQ(same.encode(w).count, 0);
  EXPECT_EQ(w, (std::vector<double>{0.1, ARDOLIN_GAP, 1e300}));

  // A value that would be stored as the nodata value is moved off it.
  const OutputEncoding byte({"Byte", 0.0, {}, {}});
  std::vector<double> b{0.2, 1.0, 300, -5};
  EXPECT_EQ(byte.encode(b).count, 3);
  EXPECT_EQ(b, (std::vector<double>{1, 1, 255, 1}));
}

// Outputs whose missing values are NaN (the season metrics) keep -1 as a
// value: a season that peaks on the last day of the year before is day -1.
TEST(OutputEncoding, MinusOneIsAValueWhereOnlyNaNIsMissing) {
  EncodingRequest r{"Float32", std::numeric_limits<double>::quiet_NaN(), {}, {}};
  r.gap_marker_is_missing = false;
  const OutputEncoding e(r);
  std::vector<double> v{-1.0, std::nan(""), 120.5};
  EXPECT_EQ(e.encode(v).count, 0);
  EXPECT_EQ(v[0], -1.0);
  EXPECT_TRUE(std::isnan(v[1]));
  EXPECT_EQ(v[2], 120.5);

  r.type = "Float64";
  const OutputEncoding same(r);
  EXPECT_TRUE(same.identity());

  // Elsewhere the gap marker is a gap.
  r.gap_marker_is_missing = true;
  std::vector<double> g{-1.0};
  OutputEncoding(r).encode(g);
  EXPECT_TRUE(std::isnan(g[0]));
}

}  // namespace
