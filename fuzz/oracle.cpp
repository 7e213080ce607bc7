/*
 * Passes each oracle function's arguments straight to its namesake in reference, so a harness that
 * includes oracle.hpp gets the expected results without including the reference headers.
 */
#include "oracle.hpp"

#include "reference/filters.hpp"
#include "reference/fits.hpp"

namespace oracle {

std::vector<double> bise(const std::vector<double> &series, int window) {
  return reference::bise(series, window);
}
std::vector<double> run_avg(const std::vector<double> &series, int window) {
  // The reference returns a structure here, and only its out series is kept for the comparison;
  // run_avg_fuzz.cpp raises a negative window to 0 before calling.
  return reference::run_avg(series, window).out;
}
std::vector<double> sav_gol(const std::vector<double> &series,
                            const std::vector<double> &coefficients) {
  return reference::sav_gol(series, coefficients);
}
// fuzz_gaussian_fit calls this as literal(series, width_scale, offset); both parameters are
// doubles, so swapping them would still compile.
std::vector<double> gauss(const std::vector<double> &series, double scale, double offset) {
  return reference::gauss(series, scale, offset);
}
std::vector<double> asymgauss(const std::vector<double> &series, double scale, double offset) {
  return reference::asymgauss(series, scale, offset);
}
std::vector<double> sigmoid(const std::vector<double> &series, double base, double amp) {
  return reference::sigmoid(series, base, amp);
}
// The result holds positions, not values: check_bell_curve reads it from the back, index[n - 1 -
// k], to get its candidate centres.
std::vector<int> sort(const double *values, int n) { return reference::sort(values, n); }
double cost(const double *observed, const double *model, int n) {
  return reference::cost(observed, model, n);
}
// The curve goes into the caller's out array, with n as the only length passed along.
void asym_curve(int centre, double lw, double rw, double divisor, double offset, int n,
                double *out) {
  reference::asym_curve(centre, lw, rw, divisor, offset, n, out);
}
void logistic_curve(double base, double amp, double rate, double lag, int n, double *out) {
  reference::logistic_curve(base, amp, rate, lag, n, out);
}

}  // namespace oracle
