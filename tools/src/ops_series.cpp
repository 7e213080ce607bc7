// Filters, fits and the pipeline: one call of the batch layer's pipeline
// entry point per block, on its pool of threads.
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <system_error>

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

const char *filter_name(int filter) {
  switch (filter) {
    case ARDOLIN_FILTER_BISE:
      return "bise";
    case ARDOLIN_FILTER_RUNAVG:
      return "runavg";
    case ARDOLIN_FILTER_SAVGOL:
      return "savgol";
    default:
      return "none";
  }
}

const char *fit_name(int fit) {
  switch (fit) {
    case ARDOLIN_FIT_GAUSS:
      return "gauss";
    case ARDOLIN_FIT_ASYMGAUSS:
      return "asymgauss";
    case ARDOLIN_FIT_SIGMOID:
      return "sigmoid";
    default:
      return "none";
  }
}

}  // namespace

SeriesOperation::SeriesOperation(SeriesSettings settings) : s_(std::move(settings)) {
  s_.pipeline.coefficients = s_.coefficients.empty() ? nullptr : s_.coefficients.data();
  s_.pipeline.count = static_cast<int>(s_.coefficients.size());
}

std::string SeriesOperation::describe() const {
  const ardolin_batch_pipeline &p = s_.pipeline;
  std::string d = std::string("series filter=") + filter_name(p.filter);
  if (p.filter == ARDOLIN_FILTER_BISE || p.filter == ARDOLIN_FILTER_RUNAVG) {
    d += " window=" + std::to_string(p.window);
  }
  if (p.filter == ARDOLIN_FILTER_SAVGOL) {
    d += " coefficients=";
    for (std::size_t i = 0; i < s_.coefficients.size(); ++i) {
      d += (i > 0 ? "," : "") + number(s_.coefficients[i]);
    }
  }
  d += std::string(" fit=") + fit_name(p.fit);
  if (p.fit == ARDOLIN_FIT_GAUSS || p.fit == ARDOLIN_FIT_ASYMGAUSS) {
    d += " width-scale=" + number(p.width_scale) + " offset=" + number(p.offset);
  }
  if (p.fit == ARDOLIN_FIT_SIGMOID) {
    d += " baseline=" + number(p.baseline) + " amplitude=" + number(p.amplitude);
  }
  if (p.fit != ARDOLIN_FIT_NONE) d += " min-valid=" + std::to_string(p.min_valid);
  return d;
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

// The options a status of the batch layer is about, as the user gave them.
std::string SeriesOperation::option_for(int status) const {
  const ardolin_batch_pipeline &p = s_.pipeline;
  switch (status) {
    case ARDOLIN_BATCH_BAD_WINDOW:
      return " --window " + std::to_string(p.window);
    case ARDOLIN_BATCH_BAD_COEFFICIENTS:
      return s_.weights_from.empty() ? " --coefficients" : " " + s_.weights_from;
    case ARDOLIN_BATCH_BAD_WIDTH_SCALE:
      return " --width-scale " + number(p.width_scale);
    case ARDOLIN_BATCH_BAD_OFFSET:
      return " --offset " + number(p.offset);
    case ARDOLIN_BATCH_BAD_BASELINE:
      return " --baseline " + number(p.baseline);
    case ARDOLIN_BATCH_BAD_AMPLITUDE:
      return " --amplitude " + number(p.amplitude);
    case ARDOLIN_BATCH_BAD_MIN_VALID:
      return " --min-valid " + std::to_string(p.min_valid);
    case ARDOLIN_BATCH_BAD_SCALE:
      return " --scale/--add-offset";
    default:
      return "";
  }
}

std::unique_ptr<SeriesOperation> make_chain(std::unique_ptr<SeriesOperation> filter,
                                            std::unique_ptr<SeriesOperation> fit) {
  SeriesSettings s = filter ? filter->settings() : (fit ? fit->settings() : SeriesSettings{});
  if (!filter && !fit) ardolin_batch_pipeline_defaults(&s.pipeline);
  if (filter && fit) {
    const ardolin_batch_pipeline &f = fit->settings().pipeline;
    s.pipeline.fit = f.fit;
    s.pipeline.width_scale = f.width_scale;
    s.pipeline.offset = f.offset;
    s.pipeline.baseline = f.baseline;
    s.pipeline.amplitude = f.amplitude;
    s.pipeline.min_valid = f.min_valid;
  }
  s.name = "pipeline";
  return std::make_unique<SeriesOperation>(std::move(s));
}

void refuse_status(int status, const std::string &what) {
  if (status == ARDOLIN_BATCH_NO_MEMORY) throw std::bad_alloc();
  throw UserError(what + ": " + ardolin_batch_status_text(status));
}

}  // namespace ardolin::cli
