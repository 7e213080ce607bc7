// Filters, fits and the pipeline: one call of the batch layer's pipeline
// entry point per block, on its pool of threads.
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>

#include "ardolin/operations.h"
#include "ops.hpp"

namespace ardolin::cli {

namespace {

// The shortest text that reads back as exactly v.
std::string number(double v) {
  char buf[40];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

// Sends standard output to /dev/null while it lives: the running average
// prints one line per element it cannot average, millions on a large stack.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    std::FILE *null = std::fopen("/dev/null", "w");
    if (saved_ >= 0 && null != nullptr) (void)::dup2(::fileno(null), STDOUT_FILENO);
    if (null != nullptr) std::fclose(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      (void)::dup2(saved_, STDOUT_FILENO);
      ::close(saved_);
    }
  }
  QuietStdout(const QuietStdout &) = delete;
  QuietStdout &operator=(const QuietStdout &) = delete;

 private:
  int saved_ = -1;
};

// The table's row of a filter or fit code (-1 for none of them).
int row_of(const char *kind, int value) { return ardolin_batch_op_find_value(kind, value); }

// The value a parameter holds in the pipeline, as the command shows it.
std::string shown(const ardolin_batch_parameter &p, const ardolin_batch_pipeline &block) {
  const auto *at = reinterpret_cast<const char *>(&block) + p.field;
  if (p.type == ARDOLIN_TYPE_DOUBLE) {
    double v = 0;
    std::memcpy(&v, at, sizeof v);
    return number(v);
  }
  int v = 0;
  std::memcpy(&v, at, sizeof v);
  return std::to_string(v);
}

// " window=3" for each parameter of row that lives in the pipeline, by its
// option's name; a list as its values.
std::string described(int row, const ardolin_batch_pipeline &p,
                      const std::vector<double> &coefficients) {
  std::string d;
  for (int i = 0; i < ardolin_batch_op_number(row, ARDOLIN_OP_PARAMETERS); ++i) {
    const ardolin_batch_parameter &q = *ardolin_batch_op_parameter(row, i);
    if (q.field < 0) continue;
    d += std::string(" ") + (q.names[ARDOLIN_HOST_COMMAND] + 2) + "=";
    if (q.type != ARDOLIN_TYPE_DOUBLES) {
      d += shown(q, p);
      continue;
    }
    for (std::size_t k = 0; k < coefficients.size(); ++k) {
      if (k > 0) d += ',';
      d += number(coefficients[k]);
    }
  }
  return d;
}

const char *name_of(int row) {
  const char *name = ardolin_batch_op_text(row, ARDOLIN_OP_NAME);
  return name != nullptr ? name : "none";
}

}  // namespace

SeriesOperation::SeriesOperation(SeriesSettings settings) : s_(std::move(settings)) {
  s_.pipeline.coefficients = s_.coefficients.empty() ? nullptr : s_.coefficients.data();
  s_.pipeline.count = static_cast<int>(s_.coefficients.size());
}

std::string SeriesOperation::describe() const {
  const ardolin_batch_pipeline &p = s_.pipeline;
  const int filter = row_of("filter", p.filter);
  const int fit = row_of("fit", p.fit);
  return std::string("series filter=") + name_of(filter) + described(filter, p, s_.coefficients) +
         " fit=" + name_of(fit) + described(fit, p, s_.coefficients);
}

void SeriesOperation::check(int n) const {
  const int status = ardolin_batch_pipeline_run(0, n, nullptr, nullptr, &s_.pipeline, nullptr,
                                                ARDOLIN_GAPS_MARKER, 1);
  if (status == ARDOLIN_BATCH_BAD_COEFFICIENTS && !s_.weights_from.empty()) {
    throw UserError(s_.name + " " + s_.weights_from + ": the window is longer than series of " +
                    std::to_string(n) +
                    " values take (at most 2n - 1 = " + std::to_string(2 * n - 1) + ")");
  }
  if (status != ARDOLIN_BATCH_OK) refuse_status(status, s_.name + option_for(status));
}

void SeriesOperation::run(const Block &b, std::vector<std::vector<double>> &outs) const {
  ardolin_batch_pipeline p = s_.pipeline;
  p.scale = b.scale;
  p.add_offset = b.offset;
  p.mask = b.quality != nullptr ? b.mask : 0;
  // Missing values arrive as NaN; gaps leave as the gap marker, the
  // outputs' nodata.
  call(p, b.pixels, b.n, b.values->data(), b.quality != nullptr ? b.quality->data() : nullptr,
       outs.front().data(), b.threads);
}

void SeriesOperation::apply(std::int64_t pixels, int n, const double *in, double *out,
                            int threads) const {
  ardolin_batch_pipeline p = s_.pipeline;
  p.mask = 0;
  call(p, pixels, n, in, nullptr, out, threads);
}

void SeriesOperation::call(const ardolin_batch_pipeline &p, std::int64_t pixels, int n,
                           const double *in, const double *quality, double *out,
                           int threads) const {
  std::optional<QuietStdout> quiet;
  if (p.filter == ARDOLIN_FILTER_RUNAVG && !s_.library_messages) quiet.emplace();
  const int status =
      ardolin_batch_pipeline_run(pixels, n, in, quality, &p, out, ARDOLIN_GAPS_MARKER, threads);
  if (status != ARDOLIN_BATCH_OK) refuse_status(status, s_.name + option_for(status));
}

// The options a status of the batch layer is about, as the user gave them:
// the parameters of the steps, the filter and the fit that it refuses.
std::string SeriesOperation::option_for(int status) const {
  const ardolin_batch_pipeline &p = s_.pipeline;
  if (status == ARDOLIN_BATCH_BAD_COEFFICIENTS && !s_.weights_from.empty()) {
    return " " + s_.weights_from;
  }
  std::vector<std::string> options;
  for (const int row : {ardolin_batch_op_find("pipeline", "pipeline"), row_of("filter", p.filter),
                        row_of("fit", p.fit)}) {
    for (int i = 0; i < ardolin_batch_op_number(row, ARDOLIN_OP_PARAMETERS); ++i) {
      const ardolin_batch_parameter &q = *ardolin_batch_op_parameter(row, i);
      if (q.status == status && q.field >= 0 && *q.names[ARDOLIN_HOST_COMMAND] != '\0') {
        const bool number = q.type == ARDOLIN_TYPE_INT || q.type == ARDOLIN_TYPE_DOUBLE;
        std::string option = q.names[ARDOLIN_HOST_COMMAND];
        if (number) option.append(" ").append(shown(q, p));
        options.push_back(option);
      }
    }
  }
  if (options.size() == 1) return " " + options.front();
  std::string joined;
  for (const std::string &o : options) {
    joined += joined.empty() ? ' ' : '/';
    joined.append(o, 0, o.find(' '));
  }
  return joined;
}

// A filter then a fit: the filter's settings, with the fit and every
// parameter of the fit's row copied from the fit's.
std::unique_ptr<SeriesOperation> make_chain(std::unique_ptr<SeriesOperation> filter,
                                            std::unique_ptr<SeriesOperation> fit) {
  SeriesSettings s = filter ? filter->settings() : (fit ? fit->settings() : SeriesSettings{});
  if (!filter && !fit) ardolin_batch_pipeline_defaults(&s.pipeline);
  if (filter && fit) {
    const ardolin_batch_pipeline &f = fit->settings().pipeline;
    s.pipeline.fit = f.fit;
    const int row = row_of("fit", f.fit);
    for (int i = 0; i < ardolin_batch_op_number(row, ARDOLIN_OP_PARAMETERS); ++i) {
      const ardolin_batch_parameter &q = *ardolin_batch_op_parameter(row, i);
      if (q.field < 0 || q.type == ARDOLIN_TYPE_DOUBLES) continue;
      const std::size_t size = q.type == ARDOLIN_TYPE_DOUBLE ? sizeof(double) : sizeof(int);
      std::memcpy(reinterpret_cast<char *>(&s.pipeline) + q.field,
                  reinterpret_cast<const char *>(&f) + q.field, size);
    }
  }
  s.name = "pipeline";
  return std::make_unique<SeriesOperation>(std::move(s));
}

void refuse_status(int status, const std::string &what) {
  if (status == ARDOLIN_BATCH_NO_MEMORY) throw std::bad_alloc();
  throw UserError(what + ": " + ardolin_batch_status_text(status));
}

}  // namespace ardolin::cli
