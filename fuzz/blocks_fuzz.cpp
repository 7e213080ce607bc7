// The fits' building blocks on arbitrary values: sort leaves a permutation
// whose values ascend (NaN lowest) and equals the literal quicksort; a
// partition step splits its range around the pivot; quicksort sorts just its
// range; maximum and condition match their definitions bit for bit; the
// model generators write exactly n values, the literal ones.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ardolin/ardolin.h"
#include "harness.hpp"
#include "oracle.hpp"

using namespace fuzzing;

namespace {

// Fills the guard zones and the unwritten entries alike. It is far above the largest n used here
// (200), so an entry that sort skipped also fails the p < n test.
constexpr int kUnwritten = 0x5A5A5A5A;
constexpr std::size_t kGuard = 8;

// The order the checks use: NaN counts as equal to NaN and below every number. at_most(NaN, 1) is
// true and at_most(1, NaN) is false, where a plain <= would be false both ways.
bool at_most(double a, double b) { return std::isnan(a) || (!std::isnan(b) && a <= b); }

// An int array of n entries between guard zones.
struct Index {
  explicit Index(std::size_t n) : n_(n), buf(n + 2 * kGuard, kUnwritten) {}
  int *data() { return buf.data() + kGuard; }
  int &operator[](std::size_t i) { return buf[kGuard + i]; }
  void check_guards(const char *op) const {
    // One pass covers both zones: for n_ = 3 it reads entries 0 to 7 and 11 to 18. With no entries
    // the whole buffer is guard, so any write at all shows.
    for (std::size_t i = 0; i < kGuard; ++i) {
      check(buf[i] == kUnwritten && buf[kGuard + n_ + i] == kUnwritten, op);
    }
  }
  std::size_t n_;
  std::vector<int> buf;
};

void check_sort(Input &in) {
  const int n = in.in_range(-2, 200);
  const auto values = in.series(static_cast<std::size_t>(n > 0 ? n : 0));
  const auto copy = values;
  Index index(values.size());
  sort(values.data(), index.data(), n);
  index.check_guards("sort writes n entries and no more");
  check_same(values, copy, "sort leaves the values alone");
  // The rest needs at least one value: it draws positions from 0 to n - 1 and reads values[0].
  if (n <= 0) {
    return;
  }
  std::vector<bool> seen(values.size(), false);
  for (std::size_t k = 0; k < values.size(); ++k) {
    const int p = index[k];
    // The range test must stand before the look into seen, which p indexes. n entries, all in
    // range and none repeated, make a permutation.
    check(p >= 0 && p < n && !seen[static_cast<std::size_t>(p)], "sort gives a permutation", k);
    seen[static_cast<std::size_t>(p)] = true;
    if (k > 0) {
      check(at_most(values[static_cast<std::size_t>(index[k - 1])],
                    values[static_cast<std::size_t>(p)]),
            "sort ranks ascending with NaN lowest", k);
    }
  }
  // The ascending check accepts equal values in any order; this comparison also fixes the order
  // among them.
  const auto literal = oracle::sort(values.data(), n);
  for (std::size_t k = 0; k < values.size(); ++k) {
    check(index[k] == literal[k], "sort orders equal values as the partition scheme does", k);
  }

  // One partition step and a sort of a sub-range of a fresh identity index.
  const int lo = in.in_range(0, n - 1);
  const int hi = in.in_range(lo, n - 1);
  std::vector<int> ids(values.size());
  // The index starts in descending order, 3 2 1 0 for n = 4.
  for (int i = 0; i < n; ++i) {
    ids[static_cast<std::size_t>(i)] = n - 1 - i;
  }
  auto part = ids;
  // partition is only asked to split two or more entries, while quicksort below also gets ranges
  // of one.
  if (lo < hi) {
    const int p = partition(lo, hi, values.data(), part.data());
    check(p >= lo && p <= hi, "partition returns a position in its range");
    // partition rearranges the index and not the values, so the pivot is found through the entry
    // now at p.
    const double pivot = values[static_cast<std::size_t>(part[static_cast<std::size_t>(p)])];
    for (int k = lo; k <= hi; ++k) {
      const double v = values[static_cast<std::size_t>(part[static_cast<std::size_t>(k)])];
      check(k >= p || at_most(v, pivot), "partition: entries before the pivot are not above it",
            static_cast<std::size_t>(k));
      check(k <= p || at_most(pivot, v), "partition: entries after the pivot are not below it",
            static_cast<std::size_t>(k));
    }
  }
  auto sub = ids;
  quicksort(lo, hi, values.data(), sub.data());
  for (int k = 0; k < n; ++k) {
    const auto uk = static_cast<std::size_t>(k);
    // Entries outside lo..hi must still hold their starting index. The one at lo has no neighbour
    // inside the range to compare with.
    if (k < lo || k > hi) {
      check(sub[uk] == ids[uk], "quicksort leaves entries outside its range", uk);
    } else if (k > lo) {
      check(at_most(values[static_cast<std::size_t>(sub[uk - 1])],
                    values[static_cast<std::size_t>(sub[uk])]),
            "quicksort sorts its range", uk);
    }
  }
  swap(lo, hi, sub.data());

  // A strict > keeps the earlier of equal values and never takes up a NaN, but a NaN in first
  // place stays: {1, NaN, 2} gives 2 and {NaN, 1} gives NaN.
  double m = values[0];
  for (const double v : values) {
    m = v > m ? v : m;
  }
  check(same(maximum(values.data(), n), m), "maximum is the first of the largest values");
}

void check_condition(Input &in) {
  const int n = in.in_range(-2, 100);
  const auto observed = in.series(static_cast<std::size_t>(n > 0 ? n : 0));
  const auto model = in.series(observed.size());
  // An n of zero or less goes to both sides as well, so they must agree on the empty case too.
  check(same(condition(observed.data(), model.data(), n),
             oracle::cost(observed.data(), model.data(), n)),
        "condition is the mean squared difference over positive observations");
}

void check_models(Input &in) {
  const int n = in.in_range(-2, 100);
  const auto size = static_cast<std::size_t>(n > 0 ? n : 0);
  const int centre = in.any_int();
  const double a = in.value();
  const double b = in.value();
  const double c = in.value();
  const double d = in.value();

  std::vector<double> want(size);
  Guarded g(size);
  check(gaussianfct(centre, a, b, c, n, g.data()) == g.data(), "gaussianfct returns out");
  // The symmetric curve is the asymmetric one with a given for both of its first two shape
  // parameters, so one literal model serves both generators.
  oracle::asym_curve(centre, a, a, b, c, n, want.data());
  (n > 0 ? g.check_written("gaussianfct writes n values")
         : g.check_untouched("gaussianfct n <= 0"));
  if (n > 0) check_matches(g.values(), want, "gaussianfct equals the model");

  Guarded ag(size);
  check(asymgaussianfct(centre, a, b, c, d, n, ag.data()) == ag.data(),
        "asymgaussianfct returns out");
  oracle::asym_curve(centre, a, b, c, d, n, want.data());
  (n > 0 ? ag.check_written("asymgaussianfct writes n values")
         : ag.check_untouched("asymgaussianfct n <= 0"));
  if (n > 0) check_matches(ag.values(), want, "asymgaussianfct equals the model");

  Guarded sg(size);
  check(sigmoidfct(a, b, c, d, n, sg.data()) == sg.data(), "sigmoidfct returns out");
  oracle::logistic_curve(a, b, c, d, n, want.data());
  (n > 0 ? sg.check_written("sigmoidfct writes n values")
         : sg.check_untouched("sigmoidfct n <= 0"));
  if (n > 0) check_matches(sg.values(), want, "sigmoidfct equals the model");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Input in(data, size);
  // The first value drawn selects one group, and the rest of the input feeds that group alone.
  switch (in.in_range(0, 2)) {
    case 0:
      check_sort(in);
      break;
    case 1:
      check_condition(in);
      break;
    default:
      check_models(in);
      break;
  }
  return 0;
}
