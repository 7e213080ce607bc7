// How computed values are stored in a raster output of a given data type:
// the nodata value that marks a gap, an optional scale and offset (stored =
// (value - offset) / scale, rounded for integer types, so that readers get
// value = stored * scale + offset back), and the type's range. Checked
// before the first block: a type that cannot hold the nodata value is
// refused; values outside the range are clipped to it and counted, and the
// count is reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ardolin::cli {

struct EncodingRequest {
  std::string type = "Float64";  // GDAL data type name
  std::optional<double> nodata;  // --output-nodata
  std::optional<double> scale;   // --output-scale
  std::optional<double> offset;  // --output-offset
  // Whether the gap marker is a gap; when not, only NaN is missing.
  bool gap_marker_is_missing = true;
};

struct Clipped {
  std::int64_t count = 0;
  std::int64_t first = -1;  // index of the first clipped value in its block
};

class OutputEncoding {
 public:
  // Throws UserError for a type it does not know, a scale that is 0 or not
  // finite, or a nodata value the type cannot hold.
  explicit OutputEncoding(const EncodingRequest &request);

  double nodata() const { return nodata_; }
  bool scaled() const { return scaled_; }
  double scale() const { return scale_; }
  double offset() const { return offset_; }
  // Whether encode() leaves every value as it is.
  bool identity() const { return identity_; }

  // Turns values into stored values in place: gaps (the gap marker, and NaN
  // for integer types; NaN alone when the gap marker is a value) become
  // nodata; the rest are scaled, rounded and clipped.
  Clipped encode(std::vector<double> &values) const;

  // "Int16 (-32768 to 32767, whole numbers)".
  std::string describe_range() const;

 private:
  std::string type_;
  bool integer_ = false;
  double lowest_ = 0;
  double highest_ = 0;
  double nodata_ = -1;
  bool scaled_ = false;
  double scale_ = 1;
  double offset_ = 0;
  bool identity_ = true;
  bool gap_marker_is_missing_ = true;
};

}  // namespace ardolin::cli
