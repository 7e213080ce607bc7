/*
 * Turns computed doubles into the numbers a raster of a chosen data type stores. The constructor
 * looks the type up in a table of ranges, settles scale, offset and nodata, and throws if they do
 * not fit together. encode() then relies on those checked fields and rewrites a block in place,
 * reporting how many values it had to move. Nothing changes after construction, so one object
 * serves block after block.
 */
#include "output_encoding.hpp"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "ardolin/ardolin.h"
#include "user_error.hpp"

namespace ardolin::cli {

namespace {

struct TypeRange {
  const char *name;
  bool integer;
  double lowest;
  double highest;
};

// The data types a raster output can have, and what each holds. The 64-bit
// integer limits are the nearest doubles inside the range.
constexpr TypeRange kTypes[] = {
    {"Byte", true, 0, 255},
    {"Int8", true, -128, 127},
    {"UInt16", true, 0, 65535},
    {"Int16", true, -32768, 32767},
    {"UInt32", true, 0, 4294967295.0},
    {"Int32", true, -2147483648.0, 2147483647.0},
    {"UInt64", true, 0, 18446744073709549568.0},
    {"Int64", true, -9223372036854775808.0, 9223372036854774784.0},
    {"Float32", false, -FLT_MAX, FLT_MAX},
    {"Float64", false, -DBL_MAX, DBL_MAX},
};

// Seventeen significant digits are enough to tell any two doubles apart; 0.1 prints as
// 0.10000000000000001.
std::string number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

}  // namespace

OutputEncoding::OutputEncoding(const EncodingRequest &r)
    : type_(r.type.empty() ? "Float64" : r.type), gap_marker_is_missing_(r.gap_marker_is_missing) {
  const TypeRange *range = nullptr;
  for (const TypeRange &t : kTypes) {
    if (type_ == t.name) range = &t;
  }
  if (range == nullptr) {
    throw UserError("--output-type " + type_ +
                    ": not a data type the command writes (Byte, Int8, UInt16, Int16, UInt32, "
                    "Int32, UInt64, Int64, Float32, Float64)");
  }
  integer_ = range->integer;
  lowest_ = range->lowest;
  highest_ = range->highest;
  // Either option alone turns scaling on, with 1 or 0 standing in for the other.
  if (r.scale || r.offset) {
    scale_ = r.scale.value_or(1.0);
    offset_ = r.offset.value_or(0.0);
    if (!std::isfinite(scale_) || scale_ == 0) {
      throw UserError("--output-scale must be a finite number other than 0");
    }
    if (!std::isfinite(offset_)) throw UserError("--output-offset must be a finite number");
    scaled_ = true;
  }
  // Gaps: the gap marker itself, except in a scaled integer output, where
  // -1 is a value (-0.0001 at a scale of 0.0001): there the type's lowest
  // value.
  if (r.nodata) nodata_ = *r.nodata;
  else nodata_ = (scaled_ && integer_ && lowest_ < 0) ? lowest_ : ARDOLIN_GAP;
  // NaN fits the floating types alone. An infinite nodata fails the range test for each type, and
  // an integer type also needs a whole number.
  const bool holds = std::isnan(nodata_) ? !integer_
                                         : (nodata_ >= lowest_ && nodata_ <= highest_ &&
                                            (!integer_ || nodata_ == std::nearbyint(nodata_)));
  if (!holds) {
    throw UserError("--output-type " + type_ + " cannot hold the nodata value " + number(nodata_) +
                    "; name one it can hold with --output-nodata: " + describe_range());
  }
  // Values can pass untouched only as unscaled Float64 whose nodata is already what marks a gap in
  // the input.
  identity_ = !integer_ && !scaled_ && type_ == "Float64" &&
              (gap_marker_is_missing_ ? nodata_ == ARDOLIN_GAP : std::isnan(nodata_));
}

Clipped OutputEncoding::encode(std::vector<double> &values) const {
  Clipped clipped;
  if (identity_) return clipped;
  // Values stored as the nodata value would read back as gaps: a limit
  // that is the nodata value is kept for gaps alone.
  const double low =
      nodata_ == lowest_ ? (integer_ ? lowest_ + 1 : std::nextafter(lowest_, 0.0)) : lowest_;
  // For example, Byte with nodata 255 clips real values at 254.
  const double high =
      nodata_ == highest_ ? (integer_ ? highest_ - 1 : std::nextafter(highest_, 0.0)) : highest_;
  for (std::size_t i = 0; i < values.size(); ++i) {
    double v = values[i];
    // In a floating output with the gap marker on, NaN is not a gap; it fails the comparisons
    // below and stays NaN.
    const bool gap =
        gap_marker_is_missing_ ? (v == ARDOLIN_GAP || (integer_ && std::isnan(v))) : std::isnan(v);
    if (gap) {
      values[i] = nodata_;
      continue;
    }
    // Scaling comes before rounding: 0.5 at a scale of 0.0001 is stored as 5000.
    if (scaled_) v = (v - offset_) / scale_;
    if (integer_) v = std::nearbyint(v);
    // The last test catches a real value that rounds onto a nodata value inside the range: with
    // nodata 5, 5.2 rounds to 5, is stored as 6 and is counted as clipped.
    if (v < low || v > high || (integer_ && v == nodata_)) {
      if (clipped.count++ == 0) clipped.first = static_cast<std::int64_t>(i);
      v = v < low ? low : (v > high ? high : (v < nodata_ ? v - 1 : v + 1));
      if (v < low) v = low;
      if (v > high) v = high;
    }
    values[i] = v;
  }
  return clipped;
}

std::string OutputEncoding::describe_range() const {
  return type_ + " (" + number(lowest_) + " to " + number(highest_) +
         (integer_ ? ", whole numbers)" : ")");
}

}  // namespace ardolin::cli
