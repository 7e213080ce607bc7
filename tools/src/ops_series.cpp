// Filters, fits and their chain, each a thin call into the batch layer.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "ardolin/batch.h"
#include "ops.hpp"

namespace ardolin::cli {

namespace {

void check_status(int status, const char *what) {
  if (status != ARDOLIN_BATCH_OK) {
    throw std::runtime_error(std::string("the batch layer refused ") + what + " (status " +
                             std::to_string(status) + ")");
  }
}

// The shortest text that reads back as exactly v.
std::string number(double v) {
  char buf[40];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

class Bise final : public SeriesOperation {
 public:
  explicit Bise(int window) : window_(window) {}
  std::string describe() const override { return "bise window=" + std::to_string(window_); }
  void apply_here(std::int64_t pixels, int n, const double *in, double *out) const override {
    const int threads = 1;
    check_status(ardolin_batch_bise(pixels, n, in, window_, out, ARDOLIN_GAPS_MARKER, threads), "bise");
  }

 private:
  int window_;
};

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

class RunAvg final : public SeriesOperation {
 public:
  RunAvg(int window, bool messages) : window_(window), messages_(messages) {}
  std::string describe() const override { return "runavg window=" + std::to_string(window_); }
  void apply_here(std::int64_t pixels, int n, const double *in, double *out) const override {
    const int threads = 1;
    check_status(ardolin_batch_runavg(pixels, n, in, window_, out, ARDOLIN_GAPS_MARKER, threads), "runavg");
  }
  bool silences_stdout() const override { return !messages_; }

 private:
  int window_;
  bool messages_;
};

class SavGol final : public SeriesOperation {
 public:
  explicit SavGol(std::vector<double> c) : coefficients_(std::move(c)) {}
  std::string describe() const override {
    std::string s = "savgol coefficients=";
    for (std::size_t i = 0; i < coefficients_.size(); ++i) {
      if (i > 0) s += ',';
      s += number(coefficients_[i]);
    }
    return s;
  }
  void apply_here(std::int64_t pixels, int n, const double *in, double *out) const override {
    const int threads = 1;
    check_status(ardolin_batch_savgol(pixels, n, in, coefficients_.data(),
                                      static_cast<int>(coefficients_.size()), out,
                                      ARDOLIN_GAPS_MARKER, threads),
                 "savgol");
  }

 private:
  std::vector<double> coefficients_;
};

class Gauss final : public SeriesOperation {
 public:
  Gauss(bool asymmetric, double width_scale, double offset)
      : asymmetric_(asymmetric), width_scale_(width_scale), offset_(offset) {}
  std::string describe() const override {
    return std::string(asymmetric_ ? "asymgauss" : "gauss") + " width-scale=" +
           number(width_scale_) + " offset=" + number(offset_);
  }
  void apply_here(std::int64_t pixels, int n, const double *in, double *out) const override {
    const int threads = 1;
    const int status =
        asymmetric_ ? ardolin_batch_asymgauss(pixels, n, in, width_scale_, offset_, 0, out,
                                            ARDOLIN_GAPS_MARKER, threads)
                    : ardolin_batch_gauss(pixels, n, in, width_scale_, offset_, 0, out,
                                        ARDOLIN_GAPS_MARKER, threads);
    check_status(status, asymmetric_ ? "asymgauss" : "gauss");
  }

 private:
  bool asymmetric_;
  double width_scale_;
  double offset_;
};

class Sigmoid final : public SeriesOperation {
 public:
  Sigmoid(double baseline, double amplitude) : baseline_(baseline), amplitude_(amplitude) {}
  std::string describe() const override {
    return "sigmoid baseline=" + number(baseline_) + " amplitude=" + number(amplitude_);
  }
  void apply_here(std::int64_t pixels, int n, const double *in, double *out) const override {
    const int threads = 1;
    check_status(ardolin_batch_sigmoid(pixels, n, in, baseline_, amplitude_, 0, out,
                                       ARDOLIN_GAPS_MARKER, threads),
                 "sigmoid");
  }

 private:
  double baseline_;
  double amplitude_;
};

class Chain final : public SeriesOperation {
 public:
  Chain(std::unique_ptr<SeriesOperation> filter, std::unique_ptr<SeriesOperation> fit)
      : filter_(std::move(filter)), fit_(std::move(fit)) {}
  std::string describe() const override {
    return "pipeline filter=(" + (filter_ ? filter_->describe() : "none") + ") fit=(" +
           (fit_ ? fit_->describe() : "none") + ")";
  }
  void check(int n) const override {
    if (filter_) filter_->check(n);
    if (fit_) fit_->check(n);
  }
  void apply_here(std::int64_t pixels, int n, const double *in, double *out) const override {
    if (filter_ && fit_) {
      // The filtered chunk stays in this thread's memory and the fit reads
      // it there.
      std::vector<double> filtered(static_cast<std::size_t>(pixels) * static_cast<std::size_t>(n));
      filter_->apply_here(pixels, n, in, filtered.data());
      fit_->apply_here(pixels, n, filtered.data(), out);
    } else if (filter_) {
      filter_->apply_here(pixels, n, in, out);
    } else if (fit_) {
      fit_->apply_here(pixels, n, in, out);
    } else {
      std::copy(in, in + pixels * static_cast<std::int64_t>(n), out);
    }
  }
  bool silences_stdout() const override {
    return (filter_ && filter_->silences_stdout()) || (fit_ && fit_->silences_stdout());
  }

 private:
  std::unique_ptr<SeriesOperation> filter_;
  std::unique_ptr<SeriesOperation> fit_;
};

}  // namespace

void SeriesOperation::apply(std::int64_t pixels, int n, const double *in, double *out,
                            int threads) const {
  if (pixels <= 0) return;
  const int workers = static_cast<int>(std::min<std::int64_t>(
      threads > 0 ? threads : ardolin_batch_default_threads(), pixels));
  // Chunks small enough to balance the threads, large enough that taking
  // one costs nothing next to computing it.
  const std::int64_t chunk = std::clamp<std::int64_t>(pixels / (static_cast<std::int64_t>(workers) * 16), 1, 4096);
  const auto len = static_cast<std::int64_t>(n);
  std::atomic<std::int64_t> next{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  const auto work = [&] {
    try {
      for (std::int64_t begin = next.fetch_add(chunk); begin < pixels; begin = next.fetch_add(chunk)) {
        const std::int64_t count = std::min(chunk, pixels - begin);
        apply_here(count, n, in + begin * len, out + begin * len);
      }
    } catch (...) {
      const std::lock_guard<std::mutex> lock(failure_mutex);
      if (!failure) failure = std::current_exception();
      next.store(pixels);
    }
  };
  std::optional<QuietStdout> quiet;
  if (silences_stdout()) quiet.emplace();
  std::vector<std::thread> helpers;
  for (int t = 1; t < workers; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error &) {
      break;  // fewer threads: the others take over their chunks
    }
  }
  work();
  for (std::thread &h : helpers) h.join();
  if (failure) std::rethrow_exception(failure);
}

std::unique_ptr<SeriesOperation> make_bise(int window) {
  if (window < 1) throw UserError("--window must be at least 1, not " + std::to_string(window));
  return std::make_unique<Bise>(window);
}

std::unique_ptr<SeriesOperation> make_runavg(int window, bool library_messages) {
  if (window < 1) throw UserError("--window must be at least 1, not " + std::to_string(window));
  return std::make_unique<RunAvg>(window, library_messages);
}

std::unique_ptr<SeriesOperation> make_savgol(std::vector<double> coefficients) {
  if (coefficients.empty() || coefficients.size() % 2 == 0) {
    throw UserError("--coefficients needs an odd number of values, not " +
                    std::to_string(coefficients.size()));
  }
  for (const double c : coefficients) {
    if (!std::isfinite(c)) throw UserError("--coefficients must be finite numbers");
  }
  return std::make_unique<SavGol>(std::move(coefficients));
}

namespace {
void check_finite(double v, const char *name) {
  if (!std::isfinite(v)) throw UserError(std::string(name) + " must be a finite number");
}
}  // namespace

std::unique_ptr<SeriesOperation> make_gauss(double width_scale, double offset) {
  check_finite(width_scale, "--width-scale");
  check_finite(offset, "--offset");
  if (!(width_scale > 0)) throw UserError("--width-scale must be greater than 0");
  return std::make_unique<Gauss>(false, width_scale, offset);
}

std::unique_ptr<SeriesOperation> make_asymgauss(double width_scale, double offset) {
  check_finite(width_scale, "--width-scale");
  check_finite(offset, "--offset");
  if (!(width_scale > 0)) throw UserError("--width-scale must be greater than 0");
  return std::make_unique<Gauss>(true, width_scale, offset);
}

std::unique_ptr<SeriesOperation> make_sigmoid(double baseline, double amplitude) {
  check_finite(baseline, "--baseline");
  check_finite(amplitude, "--amplitude");
  if (baseline == 0) throw UserError("--baseline must not be 0 (the fit divides by it)");
  return std::make_unique<Sigmoid>(baseline, amplitude);
}

std::unique_ptr<SeriesOperation> make_chain(std::unique_ptr<SeriesOperation> filter,
                                            std::unique_ptr<SeriesOperation> fit) {
  return std::make_unique<Chain>(std::move(filter), std::move(fit));
}

}  // namespace ardolin::cli
