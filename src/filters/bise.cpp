// Upper-envelope filter. One walk over the tripled series: every rise is
// kept, every drop is followed by a look-ahead for a recovery. Only the walk's
// results for the middle repetition are kept.
//
// The walk needs no copy of the series: tripled position p holds
// series[p mod n]. Its results are the series itself except where a drop is
// answered, so out starts as a copy and the walk writes only gap markers
// (the recovery keeps its own value). The walk ends where the last
// repetition starts: nothing after that reaches the middle. When out
// overlaps series the gap markers would be read back, so the walk then reads
// a copy of the series, its only scratch.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>

#include "filters/filters.hpp"
#include "scratch.hpp"

namespace ardolin::filters {

namespace {

// The accepted recovery after a drop at c (value at(c) below f = at(c - 1))
// among the candidates c + 1 .. end - 1: the first above the threshold and 0
// that regains f, else the highest such one (the earliest of equals).
// offset is 0 when there is none.
struct Recovery {
  double value = 0.0;
  std::int64_t offset = 0;
};

template <class At>
inline Recovery look_ahead(const At &at, std::int64_t c, std::int64_t end,
                           double e, double f) {
  const double threshold = e + 0.2 * (f - e);
  Recovery r;
  for (std::int64_t i = c + 1; i < end; ++i) {
    const double v = at(i);
    if (v > threshold && v > r.value) {
      r.value = v;
      r.offset = i - c;
    }
    if (r.value >= f) {
      break;
    }
  }
  return r;
}

// Gap markers from a drop at c up to its recovery at c + offset, which
// keeps its value; only the middle repetition is written.
inline void write_gaps(std::int64_t c, std::int64_t offset, std::int64_t rep,
                       std::int64_t stop, double *out) {
  const std::int64_t lo = c < rep ? rep : c;
  const std::int64_t hi = c + offset < stop ? c + offset : stop;
  for (std::int64_t p = lo; p < hi; ++p) {
    out[p - rep] = kGap;
  }
}

// Where the walk goes from a position c depends only on the series around
// c: the value before c is always the one at c - 1, whether the walk stepped
// or jumped there. Its step from c (1, or offset + 1 after an answered drop)
// is at most w. So a position p that no step from p - w + 1 .. p - 1 jumps
// over is visited by the walk whatever it did before: the last position it
// visits before p lies either below p - w + 1, and then its step of at most
// w ends at p at the latest, or in that range, and then it ends at p. The
// walk can start at such a p, close below the middle repetition, instead of
// at 1. Without one near enough, it starts at 1 (position 0 is never a drop
// and never in the middle).
constexpr std::int64_t kStartSearch = 64;
constexpr std::int64_t kShortWindow = 8;

template <class At>
std::int64_t step_length(const At &at, std::int64_t c, std::int64_t w,
                         std::int64_t last) {
  const double e = at(c);
  const double f = at(c - 1);
  if (e >= f) {
    return 1;
  }
  const std::int64_t end = c + w < last + 1 ? c + w : last;
  return look_ahead(at, c, end, e, f).offset + 1;
}

template <class At>
std::int64_t walk_start(const At &at, std::int64_t rep, std::int64_t w,
                        std::int64_t last) {
  if (w > kShortWindow) {
    return 1;
  }
  const std::int64_t lowest = rep - kStartSearch > 1 ? rep - kStartSearch : 1;
  for (std::int64_t p = rep - 1; p > lowest; --p) {
    bool visited = true;
    for (std::int64_t q = p - 1; q >= 1 && q > p - w && visited; --q) {
      visited = q + step_length(at, q, w, last) <= p;
    }
    if (visited) {
      return p;
    }
  }
  return 1;
}

// Windows up to this length have a look-ahead unrolled at compile time and
// taken without branching on the data.

// The walk for a window of exactly W (2 <= W <= kShortWindow). Within a
// repetition the series is read directly; only a look-ahead that would run
// past the repetition's end goes through at().
template <std::int64_t W, class At>
void short_window_walk(const double *series, const At &at, std::int64_t start,
                       std::int64_t rep, std::int64_t last, std::int64_t stop,
                       double *out) {
  const std::int64_t len = last + 1;
  std::int64_t c = start;
  double f = at(start - 1);
  while (c < stop) {
    const std::int64_t seg = c < rep ? 0 : rep;  // start of c's repetition
    const double *base = series - seg;           // base[p] is tripled p
    const double e = base[c];
    if (e >= f) {
      f = e;
      ++c;
      continue;
    }
    const std::int64_t end = c + W < len ? c + W : last;
    const double threshold = e + 0.2 * (f - e);
    double best = 0.0;
    std::int64_t offset = 0;
    if (end <= seg + rep) {
      bool done = false;
      for (std::int64_t k = 1; k < W; ++k) {
        const bool inside = c + k < end;
        const double v = inside ? base[c + k] : 0.0;
        const bool take = !done && inside && v > threshold && v > best;
        best = take ? v : best;
        offset = take ? k : offset;
        done = done || (inside && best >= f);
      }
    } else {
      const Recovery r = look_ahead(at, c, end, e, f);
      best = r.value;
      offset = r.offset;
    }
    if (offset == 0) {
      f = e;
      ++c;
      continue;
    }
    write_gaps(c, offset, rep, stop, out);
    f = best;
    c += offset + 1;
  }
}

// Runs the unrolled walk whose window is w, if one of Ws is; false otherwise.
template <class At, std::int64_t... Ws>
bool short_walk(std::integer_sequence<std::int64_t, Ws...> /*windows*/,
                std::int64_t w, const double *series, const At &at,
                std::int64_t start, std::int64_t rep, std::int64_t last,
                std::int64_t stop, double *out) {
  return ((w == Ws &&
           (short_window_walk<Ws>(series, at, start, rep, last, stop, out), true)) ||
          ...);
}

bool overlaps(const double *a, const double *b, std::size_t n) {
  const std::less<const double *> before;
  return before(a, b + n) && before(b, a + n);
}

// The walk proper; series and out do not overlap.
double *walk(const double *series, std::size_t n, int window, double *out) {
  std::memcpy(out, series, n * sizeof(double));

  const auto len = static_cast<std::int64_t>(3 * n);
  const auto rep = static_cast<std::int64_t>(n);
  // Tripled position p, 0 <= p < 3n.
  const auto at = [&](std::int64_t p) {
    return series[p < rep ? p : (p < 2 * rep ? p - rep : p - 2 * rep)];
  };
  const auto w = static_cast<std::int64_t>(window);
  const std::int64_t last = len - 1;
  const std::int64_t stop = 2 * rep;  // the walk's results from here are unused
  const std::int64_t start = walk_start(at, rep, w, last);
  if (short_walk(std::integer_sequence<std::int64_t, 2, 3, 4, 5, 6, 7, 8>{}, w,
                 series, at, start, rep, last, stop, out)) {
    return out;
  }
  std::int64_t c = start;
  double f = at(start - 1);
  while (c < stop) {
    const double e = at(c);
    if (e >= f) {
      f = e;
      ++c;
      continue;
    }
    // c is a drop. The look-ahead covers c + 1 .. end - 1; the last element
    // of the tripled series is never a candidate.
    const std::int64_t end = c + w < len ? c + w : last;
    const Recovery r = look_ahead(at, c, end, e, f);
    if (r.offset == 0) {  // no candidate above both the threshold and 0
      f = e;
      ++c;
      continue;
    }
    write_gaps(c, r.offset, rep, stop, out);
    f = r.value;
    c += r.offset + 1;
  }
  return out;
}

}  // namespace

double *bise(int n_in, const double *series, int window, double *out) {
  if (n_in <= 0) {
    return out;
  }
  const auto n = static_cast<std::size_t>(n_in);
  if (!overlaps(series, out, n)) {
    return walk(series, n, window, out);
  }
  // The walk reads the series while it writes gap markers into out: it
  // reads a copy instead.
  Scratch<double> copy(n);
  if (!copy.ok()) {
    fill_gap(out, n);
    return out;
  }
  std::memcpy(copy.data(), series, n * sizeof(double));
  return walk(copy.data(), n, window, out);
}

}  // namespace ardolin::filters
