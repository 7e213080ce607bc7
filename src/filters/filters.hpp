// The series filters. Counts arrive by value here; the exported operations
// read them from their cells and forward.
#pragma once

namespace ardolin::filters {

double *bise(int n, const double *series, int window, double *out);
double *run_avg(int n, const double *series, int window, double *out);
double *sav_gol(int n, const double *series, const double *coefficients,
                int coefficient_count, double *out);

}  // namespace ardolin::filters
