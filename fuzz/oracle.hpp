// The literal reference implementations of tests/reference, behind plain
// functions. They are compiled in a translation unit of their own, with the
// sanitizers but without coverage instrumentation: the fuzzer should steer by
// the library's branches, not by the oracle's, and the oracle's quadratic
// sorts would otherwise dominate every run.
#pragma once

#include <vector>

namespace oracle {

std::vector<double> bise(const std::vector<double> &series, int window);
std::vector<double> run_avg(const std::vector<double> &series, int window);
std::vector<double> sav_gol(const std::vector<double> &series,
                            const std::vector<double> &coefficients);
std::vector<double> gauss(const std::vector<double> &series, double scale, double offset);
std::vector<double> asymgauss(const std::vector<double> &series, double scale, double offset);
std::vector<double> sigmoid(const std::vector<double> &series, double base, double amp);
std::vector<int> sort(const double *values, int n);
double cost(const double *observed, const double *model, int n);
void asym_curve(int centre, double lw, double rw, double divisor, double offset, int n,
                double *out);
void logistic_curve(double base, double amp, double rate, double lag, int n, double *out);

}  // namespace oracle
