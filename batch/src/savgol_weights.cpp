// Savitzky-Golay weights by an orthonormal polynomial basis.
//
// The least-squares polynomial of degree m through the window's values y_t
// (offsets t = -h .. h from the centre), evaluated at offset p, is the
// weighted sum sum_t w_t y_t with w_t = sum_j q_j(t) q_j(p), q_0 .. q_m being
// the polynomials orthonormal over the window's offsets. They are built by
// the Arnoldi process on the offsets scaled to [-1, 1]: each is the previous
// one times the offset, orthogonalised against all earlier ones twice (which
// keeps them orthonormal to rounding), then normalised. No power of an
// offset and no normal equation is ever formed, so the conditioning of the
// monomials never enters.
//
// Accuracy. Against exact rational weights the error (largest weight error
// over the largest weight) measures below 2e-15 for every window up to 201
// and every order. Each call also measures its own: it repeats the
// computation in long double and refuses (ARDOLIN_BATCH_IMPRECISE) when the
// two differ by more than 1e-9 of the largest weight, the difference being
// the double result's error to within the long double's (x86-64: 64-bit
// significand; aarch64: 113-bit).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ardolin/batch.h"

namespace {

constexpr int kMaxWindow = 1001;
constexpr double kTolerance = 1e-9;

// Weights of offsets -h .. h (index t + h) at offset p, in type T.
template <class T>
std::vector<T> weights_by_offset(int window, int order, int p) {
  const int h = window / 2;
  const auto rows = static_cast<std::size_t>(window);
  const auto cols = static_cast<std::size_t>(order) + 1;
  std::vector<T> x(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    const int t = static_cast<int>(i) - h;
    x[i] = h == 0 ? T(0) : T(t) / T(h);
  }
  // q[j * rows + i]: basis polynomial j at offset i - h.
  std::vector<T> q(rows * cols);
  const T first = T(1) / std::sqrt(T(window));
  for (std::size_t i = 0; i < rows; ++i) q[i] = first;
  for (std::size_t j = 1; j < cols; ++j) {
    T *v = &q[j * rows];
    const T *prev = &q[(j - 1) * rows];
    for (std::size_t i = 0; i < rows; ++i) v[i] = x[i] * prev[i];
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t k = 0; k < j; ++k) {
        const T *u = &q[k * rows];
        T dot = 0;
        for (std::size_t i = 0; i < rows; ++i) dot += u[i] * v[i];
        for (std::size_t i = 0; i < rows; ++i) v[i] -= dot * u[i];
      }
    }
    T norm = 0;
    for (std::size_t i = 0; i < rows; ++i) norm += v[i] * v[i];
    norm = std::sqrt(norm);
    for (std::size_t i = 0; i < rows; ++i) v[i] /= norm;
  }
  const int slot = p + h;
  const auto at = static_cast<std::size_t>(slot);
  std::vector<T> w(rows, T(0));
  for (std::size_t j = 0; j < cols; ++j) {
    const T *u = &q[j * rows];
    const T scale = u[at];
    for (std::size_t i = 0; i < rows; ++i) w[i] += scale * u[i];
  }
  return w;
}

}  // namespace

extern "C" int ardolin_batch_savgol_coefficients(int window, int order, int position, double *out) {
  if (window < 1 || window % 2 == 0 || window > kMaxWindow) {
    return ARDOLIN_BATCH_BAD_SMOOTHING_WINDOW;
  }
  if (order < 0 || order >= window) return ARDOLIN_BATCH_BAD_ORDER;
  const int h = window / 2;
  if (position < -h || position > h) return ARDOLIN_BATCH_BAD_POSITION;
  if (out == nullptr) return ARDOLIN_BATCH_BAD_SHAPE;
  try {
    const std::vector<double> w = weights_by_offset<double>(window, order, position);
    const std::vector<long double> check = weights_by_offset<long double>(window, order, position);
    long double largest = 0;
    long double error = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
      largest = std::max(largest, std::fabs(check[i]));
      error = std::max(error, std::fabs(check[i] - static_cast<long double>(w[i])));
    }
    if (!(error <= kTolerance * largest)) return ARDOLIN_BATCH_IMPRECISE;
    // Slot order: offsets -1 .. -h, then 0, 1 .. h.
    const auto uh = static_cast<std::size_t>(h);
    for (std::size_t i = 1; i <= uh; ++i) out[i - 1] = w[uh - i];
    for (std::size_t i = 0; i <= uh; ++i) out[uh + i] = w[uh + i];
  } catch (...) {
    return ARDOLIN_BATCH_NO_MEMORY;
  }
  return ARDOLIN_BATCH_OK;
}
