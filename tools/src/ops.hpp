// The operations the command applies to every pixel of a stack. Each one
// takes a block of series (pixels x n values, each series contiguous) and
// fills one or more outputs of the same shape through the batch layer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "stack.hpp"

namespace ardolin::cli {

struct OutputPart {
  std::string suffix;  // added to the output name when there are several
  ValueKind kind = ValueKind::real;
};

class Operation {
 public:
  virtual ~Operation() = default;
  // A one-line account of the operation and its parameters; a resumed run
  // must match it.
  virtual std::string describe() const = 0;
  // Raises UserError when the operation cannot run on series of n values.
  virtual void check(int n) const { (void)n; }
  virtual std::vector<OutputPart> outputs() const { return {{"", ValueKind::real}}; }
  // Values per pixel in each output, for series of n values (n unless the
  // operation summarises a series, as the season metrics do).
  virtual int output_bands(int n) const { return n; }
  // Reads quality words or dates rather than index values.
  virtual bool raw_input() const { return false; }
  // outs has outputs().size() arrays of pixels x output_bands(n) values.
  virtual void run(std::int64_t pixels, int n, const std::vector<double> &in,
                   std::vector<std::vector<double>> &outs, int threads) const = 0;
};

// Series operations: one series in, one series out.
class SeriesOperation : public Operation {
 public:
  void run(std::int64_t pixels, int n, const std::vector<double> &in,
           std::vector<std::vector<double>> &outs, int threads) const final {
    apply(pixels, n, in.data(), outs.front().data(), threads);
  }
  // in and out hold pixels x n values and do not overlap. The pixels are
  // handed out to the threads in small chunks as they become free, so a
  // thread slowed down by other work on the machine holds up no one.
  void apply(std::int64_t pixels, int n, const double *in, double *out, int threads) const;
  // One thread's share: the batch layer over these pixels on this thread.
  virtual void apply_here(std::int64_t pixels, int n, const double *in, double *out) const = 0;
  // Whether standard output must be shut while it runs (the running
  // average's per-element lines).
  virtual bool silences_stdout() const { return false; }
};

std::unique_ptr<SeriesOperation> make_bise(int window);
std::unique_ptr<SeriesOperation> make_runavg(int window, bool library_messages);
std::unique_ptr<SeriesOperation> make_savgol(std::vector<double> coefficients);
std::unique_ptr<SeriesOperation> make_gauss(double width_scale, double offset);
std::unique_ptr<SeriesOperation> make_asymgauss(double width_scale, double offset);
std::unique_ptr<SeriesOperation> make_sigmoid(double baseline, double amplitude);
// A filter then a fit, either of which may be missing, without intermediates
// on disk.
std::unique_ptr<SeriesOperation> make_chain(std::unique_ptr<SeriesOperation> filter,
                                            std::unique_ptr<SeriesOperation> fit);
// Quality words into land/water flag, cloud flag and day number.
std::unique_ptr<Operation> make_decode();
// YYMMDD dates into day of the year and year length.
std::unique_ptr<Operation> make_doy();

// Which observations a quality word masks.
struct Mask {
  bool cloud = false;
  bool water = false;
  bool any() const { return cloud || water; }
};
// Parses "cloud,water"; throws UserError for an unknown name.
Mask parse_mask(const std::string &list);
// Sets values[i] to the gap marker where words[i] (raw quality words, NaN
// missing) has a masked flag set: bit 14 for cloud, bit 15 for water.
void apply_mask(const Mask &mask, const std::vector<double> &words, std::vector<double> &values);

}  // namespace ardolin::cli
