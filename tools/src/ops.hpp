// The operations the command applies to every pixel of a stack. Each one
// takes a block of series (pixels x n values, each series contiguous) and
// fills one or more outputs of the same shape through the batch layer, on
// its pool of threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ardolin/batch.h"
#include "stack.hpp"

namespace ardolin::cli {

struct OutputPart {
  std::string suffix;  // added to the output name when there are several
  ValueKind kind = ValueKind::real;
};

// A block of series as an operation receives it.
struct Block {
  std::int64_t pixels = 0;
  int n = 0;
  // Stored values, NaN where missing (raw_input) or as read.
  const std::vector<double> *values = nullptr;
  // Raw quality words, NaN where missing; null without --quality.
  const std::vector<double> *quality = nullptr;
  int mask = 0;  // ARDOLIN_MASK_* bits applied with the quality words
  // value = stored * scale + offset, shared by every period of the block.
  double scale = 1.0;
  double offset = 0.0;
  int threads = 0;  // 0: every core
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
  // Reads quality words or dates rather than index values: no scaling, no
  // mask.
  virtual bool codes() const { return false; }
  // Values per pixel in each output, for series of n values (n unless the
  // operation summarises a series, as the season metrics do).
  virtual int output_bands(int n) const { return n; }
  // Whether the gap marker in an output stands for a gap. Outputs that mark
  // missing values with NaN alone (the season metrics, where -1 is a day)
  // keep -1 as a value.
  virtual bool gap_marker_is_missing() const { return true; }
  // How a CSV output lays out the values: null for one row per series,
  // else the operation's own rows (several per series).
  virtual const CsvRows *csv_rows() const { return nullptr; }
  // outs has outputs().size() arrays of pixels x output_bands(n) values.
  virtual void run(const Block &block, std::vector<std::vector<double>> &outs) const = 0;
  // Whether run() sets every value of outs, so that they need not be
  // cleared before (they may hold an earlier block's values).
  virtual bool sets_every_value() const { return false; }
};

// Filter and fit parameters of a series operation, as the batch layer's
// pipeline takes them (mask included).
struct SeriesSettings {
  ardolin_batch_pipeline pipeline{};
  std::vector<double> coefficients;  // Savitzky-Golay weights
  std::string weights_from;          // "--window K --order P" when computed from them
  bool library_messages = false;     // let runAVG's console lines through
  std::string name;                  // for messages: the subcommand
};

// One filter, one fit, or the pipeline (mask, filter, fit), through the
// batch layer's pipeline entry point, so that every host that calls it
// gets the same bits.
class SeriesOperation final : public Operation {
 public:
  explicit SeriesOperation(SeriesSettings settings);
  SeriesOperation(const SeriesOperation &) = delete;
  SeriesOperation &operator=(const SeriesOperation &) = delete;
  std::string describe() const override;
  // The batch layer checks every parameter; a call over no pixels asks it
  // before anything is read or written.
  void check(int n) const override;
  void run(const Block &block, std::vector<std::vector<double>> &outs) const override;
  // The batch layer writes every value of the series it is given.
  bool sets_every_value() const override { return true; }
  // Index values in (gaps as the gap marker or NaN), no mask: pixels x n
  // values into out.
  void apply(std::int64_t pixels, int n, const double *in, double *out, int threads) const;
  const SeriesSettings &settings() const { return s_; }

 private:
  // One call of the batch layer's pipeline; a refusal becomes UserError.
  void call(const ardolin_batch_pipeline &p, std::int64_t pixels, int n, const double *in,
            const double *quality, double *out, int threads) const;
  std::string option_for(int status) const;
  SeriesSettings s_;
};

// A filter then a fit, either of which may be missing, in one pass.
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
  int bits() const { return (cloud ? ARDOLIN_MASK_CLOUD : 0) | (water ? ARDOLIN_MASK_WATER : 0); }
};
// Parses "cloud,water"; throws UserError for an unknown name.
Mask parse_mask(const std::string &list);
// Sets values[i] to the gap marker where words[i] (raw quality words, NaN
// missing) has a masked flag set: bit 14 for cloud, bit 15 for water.
void apply_mask(const Mask &mask, const std::vector<double> &words, std::vector<double> &values);

// A batch layer status as a one-line UserError: "what: the status text".
[[noreturn]] void refuse_status(int status, const std::string &what);

}  // namespace ardolin::cli
