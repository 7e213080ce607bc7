// Quality words and packed dates: decoded through the batch layer, with
// missing inputs giving the gap marker in every output.
#include <cmath>
#include <limits>
#include <new>

#include "ardolin/ardolin.h"
#include "ardolin/batch.h"
#include "ardolin/operations.h"
#include "ops.hpp"

namespace ardolin::cli {

namespace {

// Integer codes of a block; missing or out-of-range values are flagged.
void to_codes(const std::vector<double> &in, std::vector<int> &codes, std::vector<char> &missing) {
  codes.resize(in.size());
  missing.resize(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const double v = in[i];
    // The test is written as a negated in-range check so that NaN, for which both comparisons are
    // false, also counts as bad.
    const bool bad =
        !(v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max());
    missing[i] = bad ? 1 : 0;
    // The cast runs after the range test because converting a double that int cannot hold is
    // undefined. It drops the fraction, so 12.9 gives 12, and a bad value leaves a 0 that keeps
    // the indices in step.
    codes[i] = bad ? 0 : static_cast<int>(v);
  }
}

// Whatever a decoder made of the placeholder 0 is thrown away here: the flag from to_codes
// decides, so missing must be at least as long as codes.
void to_values(const std::vector<int> &codes, const std::vector<char> &missing,
               std::vector<double> &out) {
  out.resize(codes.size());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    out[i] = missing[i] != 0 ? ARDOLIN_GAP : static_cast<double>(codes[i]);
  }
}

// Splits each quality word into three integer outputs. run() fills outs in the order that
// outputs() lists them, so the two must change together.
class Decode final : public Operation {
 public:
  std::string describe() const override { return "decode"; }
  bool codes() const override { return true; }
  std::vector<OutputPart> outputs() const override {
    return {
        {"land", ValueKind::integer}, {"cloud", ValueKind::integer}, {"day", ValueKind::integer}};
  }
  // The decoders share one buffer in the core: the batch layer runs them on
  // one thread.
  void run(const Block &b, std::vector<std::vector<double>> &outs) const override {
    std::vector<int> words;
    std::vector<char> missing;
    to_codes(*b.values, words, missing);
    std::vector<int> land(words.size());
    std::vector<int> cloud(words.size());
    std::vector<int> day(words.size());
    // The four arrays share one length, and the decoder works on placeholders too, since the flags
    // are applied afterwards.
    const int status = ardolin_batch_decode(static_cast<std::int64_t>(words.size()), words.data(),
                                            land.data(), cloud.data(), day.data());
    if (status != ARDOLIN_BATCH_OK) refuse_status(status, "decode");
    to_values(land, missing, outs[0]);
    to_values(cloud, missing, outs[1]);
    to_values(day, missing, outs[2]);
  }
};

// Turns each packed date into two integer outputs by the same steps as Decode, except that the
// block's thread count is passed on.
class DayOfYear final : public Operation {
 public:
  std::string describe() const override { return "doy"; }
  bool codes() const override { return true; }
  std::vector<OutputPart> outputs() const override {
    return {{"doy", ValueKind::integer}, {"days", ValueKind::integer}};
  }
  void run(const Block &b, std::vector<std::vector<double>> &outs) const override {
    std::vector<int> dates;
    std::vector<char> missing;
    to_codes(*b.values, dates, missing);
    std::vector<int> doy(dates.size());
    std::vector<int> days(dates.size());
    const int status = ardolin_batch_dates(static_cast<std::int64_t>(dates.size()), dates.data(),
                                           doy.data(), days.data(), b.threads);
    // A refused block throws before outs is touched.
    if (status != ARDOLIN_BATCH_OK) refuse_status(status, "doy");
    to_values(doy, missing, outs[0]);
    to_values(days, missing, outs[1]);
  }
};

}  // namespace

std::unique_ptr<Operation> make_decode() { return std::make_unique<Decode>(); }
std::unique_ptr<Operation> make_doy() { return std::make_unique<DayOfYear>(); }

// The flags by the names the table's mask parameter gives them; a name it
// has not is refused in the table's words.
Mask parse_mask(const std::string &list) {
  // The row and the parameter's index are looked up by name, so the accepted flag names stay in
  // the table and are not repeated here.
  const int row = ardolin_batch_op_find("pipeline", "pipeline");
  const int index = ardolin_batch_op_parameter_find(row, "mask");
  int bits = 0;
  char message[200];
  const int status = ardolin_batch_op_choice(row, index, list.c_str(), ARDOLIN_HOST_COMMAND, &bits,
                                             message, sizeof message);
  // Running out of memory is told apart first; the other failures carry the text that the batch
  // layer put in message.
  if (status == ARDOLIN_BATCH_NO_MEMORY) throw std::bad_alloc();
  if (status != ARDOLIN_BATCH_OK) throw UserError(message);
  Mask mask;
  // The flags are independent bits, so one list can set both.
  mask.cloud = (bits & ARDOLIN_MASK_CLOUD) != 0;
  mask.water = (bits & ARDOLIN_MASK_WATER) != 0;
  return mask;
}

void apply_mask(const Mask &mask, const std::vector<double> &words, std::vector<double> &values) {
  // With no flag set, words is not looked at and may be empty.
  if (!mask.any()) return;
  std::vector<int> codes;
  std::vector<char> missing;
  to_codes(words, codes, missing);
  std::vector<int> land(codes.size());
  std::vector<int> cloud(codes.size());
  // The day output is not needed for masking, so null is passed in its place.
  const int status = ardolin_batch_decode(static_cast<std::int64_t>(codes.size()), codes.data(),
                                          land.data(), cloud.data(), nullptr);
  if (status != ARDOLIN_BATCH_OK) throw std::runtime_error("the batch layer refused the mask");
  // Words and values are paired by index, so words must be at least as long as values.
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (missing[i] != 0) continue;  // no quality word: the observation stays
    // A class counts only when its own flag is set: with water alone, a value whose cloud code is
    // 1 stays unless its land code is 1 too.
    if ((mask.cloud && cloud[i] == 1) || (mask.water && land[i] == 1)) values[i] = ARDOLIN_GAP;
  }
}

}  // namespace ardolin::cli
