// Least-squares (Savitzky-Golay) smoothing coefficients in the order the
// library's SavGol takes them.
#pragma once

#include <vector>

namespace ardolin::cli {

// Coefficients of the centred least-squares polynomial of degree `order`
// over a window of `window` points (odd, order < window), rearranged into
// the library's slot order: slot h (h = window / 2) is the centre, slots
// 0 .. h-1 the points 1 .. h before it (nearest first), slots h+1 .. 2h the
// points 1 .. h after it (nearest first). Throws UserError for a window or
// order out of range.
std::vector<double> savgol_coefficients(int window, int order);

}  // namespace ardolin::cli
