// Fit building blocks, model curves and grid-search fits.
#pragma once

#include <array>

namespace ardolin::fitting {

// Fit cost: mean squared difference over the observations greater than 0.
double cost(const double *observed, const double *model, int n);

struct AsymGaussPoint;

// Index sort and its pieces; NaN ranks below every number.
void index_sort(const double *values, int *index, int n);
void quick_sort(int lo, int hi, const double *values, int *index);
int partition(int lo, int hi, const double *values, int *index);
void swap_entries(int a, int b, int *index);
double maximum(const double *values, int n);

// The largest count entries of index_sort's result, and nothing else: on
// return index[n - count .. n - 1] hold exactly what index_sort leaves there.
// index must hold the identity permutation on entry.
void sort_top(const double *values, int *index, int n, int count);

// The candidate centres of the Gaussian fits: the positions of the count
// largest observations (count <= n), the largest first, ties in the order
// the index sort leaves them. index (n entries) is scratch.
void candidate_centres(const double *series, int n, int count, int *index, int *centres);
// The smallest count entries likewise: index[0 .. count - 1] as index_sort
// leaves them; index must hold the identity permutation on entry.
void sort_head(const double *values, int *index, int n, int count);

// Model curves.
double *gaussian_curve(int centre, double width, double divisor, double offset, int n, double *out);
double *asym_gaussian_curve(int centre, double left_width, double right_width, double divisor,
                            double offset, int n, double *out);
double *logistic_curve(double baseline, double amplitude, double rate, double lag, int n,
                       double *out);

// Grid-search fits. These run the kernels of the processor's level
// (kernels.hpp), which give the same doubles as the *_direct versions.
double *gauss_fit(int n, const double *series, double width_scale, double offset, double *out);
double *asym_gauss_fit(int n, const double *series, double width_scale, double offset, double *out);
double *logistic_fit(int n, const double *series, double baseline, double amplitude, double *out);

// The straightforward fits: every grid point's curve generated in full and
// scored. The fast kernels fall back to them when a shortcut does not apply.
double *gauss_fit_direct(int n, const double *series, double width_scale, double offset,
                         double *out);
double *asym_gauss_fit_direct(int n, const double *series, double width_scale, double offset,
                              double *out);
// The straightforward search's best asymmetric Gaussian grid point
// (grid_point.hpp); false when n <= 0 or scratch memory cannot be obtained.
// The point of grid indices (asym_grid order, grids.hpp) and its cost, from
// the fit's candidate centres and width grid.
AsymGaussPoint asym_point(const std::array<int, 4> &grid, double cost, const int *centres,
                          const double *widths);
bool asym_gauss_point_direct(int n, const double *series, double width_scale, double offset,
                             AsymGaussPoint *point);
double *logistic_fit_direct(int n, const double *series, double baseline, double amplitude,
                            double *out);

}  // namespace ardolin::fitting
