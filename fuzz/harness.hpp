// Pieces shared by the fuzz harnesses: turning arbitrary bytes into counts,
// parameters and series the way a host could pass them, output buffers with
// guard zones, and checks that stop the run with a message.
//
// Every double that a harness hands to the library comes from value(): a mix
// of special values (NaN, infinities, signed zeros, the gap marker, extremes,
// denormals), vegetation-index-like values and raw bit patterns, so that the
// fuzzer reaches both the ordinary paths and the IEEE corner cases.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace fuzzing {

// Stops the run: libFuzzer reports the input that led here.
[[noreturn]] inline void fail(const char *what, std::size_t where = 0) {
  std::fprintf(stderr, "invariant broken: %s (element %zu)\n", what, where);
  std::fflush(stderr);
  std::abort();
}

inline void check(bool ok, const char *what, std::size_t where = 0) {
  if (!ok) {
    fail(what, where);
  }
}

inline std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }
inline bool same(double a, double b) { return bits(a) == bits(b); }

// A signalling NaN. Arithmetic never produces one (it quiets NaNs), and
// value() never hands it to the library, so an output element holding it
// afterwards was not written, and a guard element not holding it was.
inline constexpr std::uint64_t kSentinelBits = 0x7FF00DEADBEEFCAFULL;
inline double sentinel() { return std::bit_cast<double>(kSentinelBits); }
inline bool is_sentinel(double x) {
  // Also catches the quieted form, in case a copy went through an FPU load.
  return (bits(x) | 0x0008000000000000ULL) == (kSentinelBits | 0x0008000000000000ULL);
}

inline constexpr double kGap = -1.0;

class Input {
 public:
  Input(const std::uint8_t *data, std::size_t size) : fdp_(data, size) {}

  [[nodiscard]] bool empty() { return fdp_.remaining_bytes() == 0; }

  // Any double, specials and raw bit patterns included.
  double value() {
    static constexpr double kSpecial[] = {
        0.0,
        -0.0,
        kGap,
        1.0,
        0.5,
        std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::max(),
        std::numeric_limits<double>::min(),
        std::numeric_limits<double>::denorm_min(),
        -std::numeric_limits<double>::denorm_min(),
        1e-300,
        1e300,
        0.3989422804014327,  // the width at which the bell is flat
        0.001,
        0.1,
        0.2,
    };
    const auto kind = fdp_.ConsumeIntegral<std::uint8_t>();
    double x = 0.0;
    if (kind < 48) {
      x = kSpecial[kind % std::size(kSpecial)];
    } else if (kind < 224) {
      // A vegetation index in [-0.2, 1.0] on a 16-bit grid.
      const auto q = fdp_.ConsumeIntegral<std::uint16_t>();
      x = -0.2 + 1.2 * static_cast<double>(q) / 65535.0;
    } else {
      x = std::bit_cast<double>(fdp_.ConsumeIntegral<std::uint64_t>());
    }
    if (is_sentinel(x)) {
      x = 0.25;
    }
    return x;
  }

  // A double that is finite and in [lo, hi].
  double ordinary(double lo, double hi) {
    const auto q = fdp_.ConsumeIntegral<std::uint32_t>();
    return lo + (hi - lo) * (static_cast<double>(q) / 4294967295.0);
  }

  // Any int, biased towards small values and the extremes.
  int any_int() {
    const auto kind = fdp_.ConsumeIntegral<std::uint8_t>();
    if (kind < 160) {
      return fdp_.ConsumeIntegralInRange<int>(-4, 40);
    }
    if (kind < 176) {
      return kind % 2 == 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
    }
    return fdp_.ConsumeIntegral<int>();
  }

  int in_range(int lo, int hi) { return fdp_.ConsumeIntegralInRange<int>(lo, hi); }
  bool flag() { return fdp_.ConsumeBool(); }

  // n values; when the bytes run out the remaining ones are 0.
  std::vector<double> series(std::size_t n) {
    std::vector<double> s(n);
    for (double &x : s) {
      x = value();
    }
    return s;
  }

 private:
  FuzzedDataProvider fdp_;
};

// An output array of n doubles between two guard zones; every element starts
// as the sentinel.
class Guarded {
 public:
  static constexpr std::size_t kGuard = 16;

  explicit Guarded(std::size_t n) : n_(n), buf_(n + 2 * kGuard, sentinel()) {}

  double *data() { return buf_.data() + kGuard; }
  [[nodiscard]] std::size_t size() const { return n_; }
  double operator[](std::size_t i) const { return buf_[kGuard + i]; }
  [[nodiscard]] std::vector<double> values() const {
    return {buf_.begin() + kGuard, buf_.begin() + static_cast<std::ptrdiff_t>(kGuard + n_)};
  }

  // Nothing before or after the n elements was written.
  void check_guards(const char *op) const {
    for (std::size_t i = 0; i < kGuard; ++i) {
      check(is_sentinel(buf_[i]), op);
      check(is_sentinel(buf_[kGuard + n_ + i]), op);
    }
  }
  // Guards intact and every one of the n elements written.
  void check_written(const char *op) const {
    check_guards(op);
    for (std::size_t i = 0; i < n_; ++i) {
      check(!is_sentinel(buf_[kGuard + i]), op, i);
    }
  }
  // Guards intact and none of the n elements written.
  void check_untouched(const char *op) const {
    check_guards(op);
    for (std::size_t i = 0; i < n_; ++i) {
      check(is_sentinel(buf_[kGuard + i]), op, i);
    }
  }

 private:
  std::size_t n_;
  std::vector<double> buf_;
};

// Bit-for-bit equality, NaN payloads included: for data that must not change.
inline void check_same(const std::vector<double> &got, const std::vector<double> &want,
                       const char *what) {
  check(got.size() == want.size(), what);
  for (std::size_t i = 0; i < got.size(); ++i) {
    check(same(got[i], want[i]), what, i);
  }
}

// Bit-for-bit equality of computed results, where every NaN equals every
// other: which operand's payload a NaN sum carries depends on the order the
// compiler gives the operands of a commutative addition, not on the code.
inline bool same_result(double a, double b) { return same(a, b) || (a != a && b != b); }
inline void check_matches(const std::vector<double> &got, const std::vector<double> &want,
                          const char *what) {
  check(got.size() == want.size(), what);
  for (std::size_t i = 0; i < got.size(); ++i) {
    check(same_result(got[i], want[i]), what, i);
  }
}

// Runs op(series, out) once more with out overlapping the series: shifted
// by shift elements (-n <= shift <= n, 0 in place) inside a buffer of 3n.
// The result must be the one op gave into a separate array (want), and
// nothing outside out's n elements may change.
template <class Op>
void check_overlap(const std::vector<double> &series, int shift, const std::vector<double> &want,
                   const char *what, Op op) {
  const std::size_t n = series.size();
  std::vector<double> buffer(3 * n, sentinel());
  std::copy(series.begin(), series.end(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
  double *in = buffer.data() + n;
  double *out = in + shift;
  op(static_cast<const double *>(in), out);
  check_matches({out, out + n}, want, what);
  for (std::size_t i = 0; i < 3 * n; ++i) {
    const auto from_out = static_cast<std::ptrdiff_t>(i) - static_cast<std::ptrdiff_t>(n) - shift;
    if (from_out >= 0 && from_out < static_cast<std::ptrdiff_t>(n)) {
      continue;
    }
    const bool in_series = i >= n && i < 2 * n;
    check(in_series ? same(buffer[i], series[i - n]) : is_sentinel(buffer[i]), what, i);
  }
}

// The running average prints a line per element it cannot average; the
// harnesses send standard output away so that the lines cost nothing.
inline void silence_stdout() {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) {
    std::fprintf(stderr, "cannot redirect standard output\n");
  }
}

}  // namespace fuzzing
