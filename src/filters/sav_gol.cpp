// Savitzky-Golay style smoothing with caller-supplied coefficients. Valid
// elements are those not <= 0 (NaN counts as valid). For each position the
// window centre is the nearest valid element other than the position itself
// (the later one on a tie); the window then takes h valid elements on either
// side of the centre. Working on the list of valid values in tripled order,
// the centre's neighbours are simply the adjacent list entries.
//
// Slot layout (K = 2h + 1): slot h is the centre, slots 0 .. h-1 the 1st ..
// h-th valid elements before it (nearest first), slots h+1 .. 2h the 1st ..
// h-th valid elements after it (nearest first). Coefficient i multiplies
// slot i and the products are summed from slot 0 upwards.
//
// A window's sum depends on its centre's place in the list alone, so the
// filter runs in three passes: the centre of every position (branch-free),
// the sums of every list entry that is a centre, side by side in vector
// lanes (each sum still formed in slot order), and the output, each
// position taking the sum of its centre.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "filters/filters.hpp"
#include "filters/tripled.hpp"
#include "scratch.hpp"

namespace ardolin::filters {

namespace {

bool is_valid(double x) { return !(x <= 0.0); }

// sums[t] for t < count: the weighted window whose centre is list entry
// first + t, given as the kept entries from that centre on (list). Each sum
// starts at 0 and adds coefficient s times slot s for s = 0 .. 2h in turn;
// eight neighbouring centres are summed side by side, each coefficient
// shared by their lanes. count is rounded up to whole blocks of eight: the
// list's spare entries and sums' capacity allow for it.
[[gnu::always_inline]] inline void window_sums_body(const double *list, std::size_t count,
                                                    const double *coefficients, std::size_t h,
                                                    double *sums) {
  const std::size_t k = 2 * h + 1;
  // List offset of slot s from the centre.
  const auto slot_offset = [h](std::size_t s) {
    return s < h ? -static_cast<std::ptrdiff_t>(s + 1) : static_cast<std::ptrdiff_t>(s - h);
  };
  std::size_t t = 0;
  for (; t < count; t += 2 * kQuad) {
    Quad low = {};
    Quad high = {};
    for (std::size_t s = 0; s < k; ++s) {
      const double c = coefficients[s];
      const Quad weight = {c, c, c, c};
      const double *src = list + static_cast<std::ptrdiff_t>(t) + slot_offset(s);
      Quad a;
      Quad b;
      std::memcpy(&a, src, sizeof a);
      std::memcpy(&b, src + kQuad, sizeof b);
      low += weight * a;
      high += weight * b;
    }
    std::memcpy(sums + t, &low, sizeof low);
    std::memcpy(sums + t + kQuad, &high, sizeof high);
  }
}

void window_sums_baseline(const double *list, std::size_t count, const double *coefficients,
                          std::size_t h, double *sums) {
  window_sums_body(list, count, coefficients, h, sums);
}

ARDOLIN_FILTERS_AVX2 void window_sums_avx2(const double *list, std::size_t count,
                                           const double *coefficients, std::size_t h,
                                           double *sums) {
  window_sums_body(list, count, coefficients, h, sums);
}

void window_sums(Width width, const double *list, std::size_t count, const double *coefficients,
                 std::size_t h, double *sums) {
  if (width == Width::avx2) {
    window_sums_avx2(list, count, coefficients, h, sums);
  } else {
    window_sums_baseline(list, count, coefficients, h, sums);
  }
}

// The output four positions at a time, i to i + 3. Where each of them has a
// valid neighbour, the centres follow from which of i - 1 .. i + 4 are
// valid: a position whose next element is valid takes it (at distance 1 no
// earlier one is nearer), one whose next is not but whose previous is valid
// takes that. Their candidate numbers then lie within below .. below + 5,
// so a table by the eight validity bits of i .. i + 4 gives each lane's
// place among sums[below .. below + 7], and two lane moves fetch them. A
// four with a position between two invalid neighbours is left to one(),
// position by position. Returns where the caller goes on.
struct CentreMoves {
  std::int32_t index[256][8] = {};
};

constexpr CentreMoves make_centre_moves() {
  CentreMoves moves;
  for (std::size_t bits = 0; bits < 256; ++bits) {
    std::size_t before = 0;
    for (std::size_t lane = 0; lane < 4; ++lane) {
      const std::size_t here = bits >> lane & 1U;
      const std::size_t next = bits >> (4 + lane) & 1U;
      const std::size_t place = before + (next != 0 ? here + 1 : 0);
      moves.index[bits][2 * lane] = static_cast<std::int32_t>(2 * place);
      moves.index[bits][2 * lane + 1] = static_cast<std::int32_t>(2 * place + 1);
      before += here;
    }
  }
  return moves;
}

inline constexpr CentreMoves kCentreMoves = make_centre_moves();

template <class One>
ARDOLIN_FILTERS_AVX2 std::size_t centres_avx2(const double *series, std::size_t n,
                                              const double *sums, double *out, std::size_t &below,
                                              const One &one) {
  std::size_t i = 1;
#if defined(__x86_64__) || defined(__i386__)
  const __m256i seven = _mm256_set1_epi32(7);
  const auto bits_at = [series](std::size_t from) ARDOLIN_FILTERS_AVX2 {
    return _mm256_movemask_pd(
        _mm256_cmp_pd(_mm256_loadu_pd(series + from), _mm256_setzero_pd(), kNotAtMostZero));
  };
  for (; i + 5 <= n; i += 4) {
    const int here = bits_at(i);
    const int next = bits_at(i + 1);
    const int previous = bits_at(i - 1);
    if ((~next & ~previous & 0xF) != 0) {
      for (std::size_t j = i; j < i + 4; ++j) {
        one(j);
      }
      continue;
    }
    const __m256i move =
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(kCentreMoves.index[here | next << 4]));
    const __m256 low =
        _mm256_permutevar8x32_ps(_mm256_castpd_ps(_mm256_loadu_pd(sums + below)), move);
    const __m256 high =
        _mm256_permutevar8x32_ps(_mm256_castpd_ps(_mm256_loadu_pd(sums + below + 4)), move);
    const __m256 taken =
        _mm256_blendv_ps(low, high, _mm256_castsi256_ps(_mm256_cmpgt_epi32(move, seven)));
    _mm256_storeu_pd(out + i, _mm256_castps_pd(taken));
    below += static_cast<std::size_t>(kLaneMoves.count[here]);
  }
#else
  (void)series;
  (void)n;
  (void)sums;
  (void)out;
  (void)below;
  (void)one;
#endif
  return i;
}

// Each position's centre: the nearest candidate after it unless the one
// before it is strictly nearer (below counts the valid elements before
// position i, the last of which is candidate below). Selected with a mask:
// which side is nearer follows the data, and a branch on it would be
// mispredicted often. position[t] is where candidate centre t stands.
struct CentreOf {
  const std::ptrdiff_t *position;

  std::size_t operator()(std::size_t i, std::size_t below, std::size_t here) const {
    const std::size_t after = below + here + 1;
    const auto p = static_cast<std::ptrdiff_t>(i);
    const std::size_t later = -static_cast<std::size_t>(position[after] - p <= p - position[below]);
    return below + (later & (after - below));
  }
};

// The output when every candidate centre has h list entries on either
// side, inside the tripled series: the sums of all of them first, then the
// output.
void smooth_all_centres(Width width, const ValidList &valid, const double *series, std::size_t n,
                        const double *coefficients, std::size_t h, CentreOf centre_of, double *sums,
                        double *out) {
  const std::size_t v = valid.count;
  window_sums(width, valid.from(v - 1), v + 2, coefficients, h, sums);
  for (std::size_t j = v + 2; j < v + 2 + ValidList::kSpare; ++j) {
    sums[j] = 0.0;  // read by the output four at a time, not used
  }
  std::size_t below = 0;  // valid elements before position i
  const auto one = [&](std::size_t i) {
    const std::size_t here = is_valid(series[i]) ? 1 : 0;
    out[i] = sums[centre_of(i, below, here)];
    below += here;
  };
  std::size_t i = 0;
  if (width == Width::avx2 && n > 5) {
    one(0);
    i = centres_avx2(series, n, sums, out, below, one);
  }
  for (; i < n; ++i) {
    one(i);
  }
}

// The output with few valid elements, where a window may run off the
// tripled series, and then the whole output is the gap marker.
void smooth_few_centres(Width width, const ValidList &valid, const double *series, std::size_t n,
                        const double *coefficients, std::size_t h, CentreOf centre_of, double *sums,
                        double *out) {
  const std::size_t v = valid.count;
  Workspace<std::uint32_t, kInlineElements> centres(n);
  if (!centres.ok()) {
    fill_gap(out, n);
    return;
  }
  std::uint32_t *centre = centres.data();
  std::size_t below = 0;
  std::size_t lowest = v + 1;
  std::size_t highest = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t here = is_valid(series[i]) ? 1 : 0;
    const std::size_t t = centre_of(i, below, here);
    centre[i] = static_cast<std::uint32_t>(t);
    lowest = t < lowest ? t : lowest;
    highest = t > highest ? t : highest;
    below += here;
  }
  // Every window must lie inside the tripled series: h entries on either
  // side of list entry V - 1 + t, among 3V.
  if (v - 1 + lowest < h || v - 1 + highest + h >= 3 * v) {
    fill_gap(out, n);
    return;
  }
  window_sums(width, valid.from(v - 1 + lowest), highest - lowest + 1, coefficients, h, sums);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = sums[centre[i] - lowest];
  }
}

}  // namespace

double *sav_gol(int n_in, const double *series_in, const double *coefficients,
                int coefficient_count, double *out, Width width) {
  if (n_in <= 0) {
    return out;
  }
  const auto n = static_cast<std::size_t>(n_in);
  // No window can be laid out for an even count or one below 1.
  if (coefficient_count < 1 || coefficient_count % 2 == 0) {
    fill_gap(out, n);
    return out;
  }
  const auto h = static_cast<std::size_t>(coefficient_count / 2);
  const SeriesInput input(series_in, out, n);
  if (!input.ok()) {
    fill_gap(out, n);
    return out;
  }
  const double *series = input.data();

  // Windows reach h entries past a centre next to the middle's own entries.
  const std::size_t list_size = ValidList::storage(n, h + 1);
  // doubles: the list, then one sum per candidate centre (list entries
  // V - 1 .. 2V, and a spare block); positions: where the candidate centres
  // stand.
  Workspace<double, 3 * kInlineElements> reals(list_size + n + 2 + 2 * ValidList::kSpare);
  Workspace<std::ptrdiff_t, kInlineElements> positions(n + 5);
  if (!reals.ok() || !positions.ok()) {
    fill_gap(out, n);
    return out;
  }
  // Candidate centres, numbered t = 0 .. V + 1 for list entries V - 1 + t,
  // and their positions relative to the middle repetition: the last valid
  // element of the first repetition, the middle's valid elements, the first
  // valid element of the last repetition.
  std::ptrdiff_t *at = positions.data() + 1;
  const ValidList valid =
      gather_valid<kNotAtMostZero>(width, series, n, is_valid, h + 1, reals.data(), at);
  const std::size_t v = valid.count;
  if (v == 0) {
    fill_gap(out, n);
    return out;
  }
  const auto len = static_cast<std::ptrdiff_t>(n);
  positions.data()[0] = at[v - 1] - len;
  at[v] = at[0] + len;
  const CentreOf centre_of{positions.data()};
  double *sums = reals.data() + list_size;
  if (v > h) {
    smooth_all_centres(width, valid, series, n, coefficients, h, centre_of, sums, out);
  } else {
    smooth_few_centres(width, valid, series, n, coefficients, h, centre_of, sums, out);
  }
  return out;
}

}  // namespace ardolin::filters
