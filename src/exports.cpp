// The library's exported operations. Host-facing operations read their count
// and value cells once, call the routine and return the output address they
// were given; building blocks forward their plain arguments.
#include "ardolin/ardolin.h"
#include "decode/decode.hpp"
#include "filters/filters.hpp"
#include "fitting/fitting.hpp"

namespace fit = ardolin::fitting;
namespace flt = ardolin::filters;
namespace dec = ardolin::decode;

extern "C" {

// Filters.

double *bise(const int *nCell, const double *series, const int *windowCell, double *out) {
  // Both cells are read before the routine can test the count, so windowCell must be readable even
  // for a count of zero or less, which leaves out untouched. Windows of 2 to 8 use the table of
  // steps when the series has at least window + 5 elements; otherwise the walk goes position by
  // position.
  return flt::bise(*nCell, series, *windowCell, out);
}

double *runAVG(const int *nCell, const double *series, const int *windowCell, double *out) {
  return flt::run_avg(*nCell, series, *windowCell, out);
}

double *SavGol(const int *nCell, const double *series, const double *coefficients,
               const int *coefficientCountCell, double *out) {
  return flt::sav_gol(*nCell, series, coefficients, *coefficientCountCell, out);
}

// Fit building blocks.

double condition(const double *observed, const double *model, int n) {
  return fit::cost(observed, model, n);
}

void sort(const double *values, int *index, int n) { fit::index_sort(values, index, n); }

void quicksort(int lo, int hi, const double *values, int *index) {
  fit::quick_sort(lo, hi, values, index);
}

int partition(int lo, int hi, const double *values, int *index) {
  return fit::partition(lo, hi, values, index);
}

void swap(int a, int b, int *index) { fit::swap_entries(a, b, index); }

double maximum(const double *values, int n) { return fit::maximum(values, n); }

// Models and fits.

double *gaussianfct(int centre, double width, double divisor, double offset, int n, double *out) {
  return fit::gaussian_curve(centre, width, divisor, offset, n, out);
}

double *gauss(const int *nCell, const double *series, const void *reserved,
              const double *widthScaleCell, const double *offsetCell, double *out) {
  // The pointer is never read, so null will do; the cast only marks the parameter as used.
  static_cast<void>(reserved);
  return fit::gauss_fit(*nCell, series, *widthScaleCell, *offsetCell, out);
}

double *asymgaussianfct(int centre, double leftWidth, double rightWidth, double divisor,
                        double offset, int n, double *out) {
  return fit::asym_gaussian_curve(centre, leftWidth, rightWidth, divisor, offset, n, out);
}

double *asymgauss(const int *nCell, const double *series, const void *reserved,
                  const double *widthScaleCell, const double *offsetCell, double *out) {
  static_cast<void>(reserved);
  return fit::asym_gauss_fit(*nCell, series, *widthScaleCell, *offsetCell, out);
}

double *sigmoidfct(double baseline, double amplitude, double rate, double lag, int n, double *out) {
  return fit::logistic_curve(baseline, amplitude, rate, lag, n, out);
}

double *sigmoid(const int *nCell, const double *series, const double *baselineCell,
                const double *amplitudeCell, double *out) {
  // Baseline and amplitude come from the caller; the rate and lag that sigmoidfct takes are not
  // inputs here.
  return fit::logistic_fit(*nCell, series, *baselineCell, *amplitudeCell, out);
}

// Quality words.

const char *getBits(int word) { return dec::render_bits(word); }

// Bit 15 of the word: 32768 gives 1, 32767 gives 0. Rendering overwrites the static buffer, so
// text obtained earlier from getBits changes too.
int *getLandWater(const int *wordCell, int *out) {
  *out = dec::land_water(*wordCell);
  return out;
}

int *getCloudmask(const int *wordCell, int *out) {
  *out = dec::cloud_mask(*wordCell);
  // The word is read before out is written, so both may be the same cell.
  return out;
}

// The low four bits in reverse order, 0 to 15: word 1 renders as 1000 and gives 8, word 3 as 1100
// and gives 12.
int *getDayNo(const int *wordCell, int *out) {
  *out = dec::day_number(*wordCell);
  return out;
}

// Calendar.

int *date2doy(const int *dateCell, int *out) {
  *out = dec::day_of_year(*dateCell);
  // For 240301 the cell now holds 31 + 29 + 1 = 61, as 2024 is a leap year. Month 0 adds no whole
  // months and leaves DD alone.
  return out;
}

int *getDaysCount(const int *dateCell, int *out) {
  *out = dec::days_in_year(*dateCell);
  return out;
}

int isLeap(int year) { return dec::is_leap(year); }

// 80 becomes 2080, 81 becomes 1981. Do not pass a year that is already full: 1999 would give 3899.
int getFullYear(int year) { return dec::full_year(year); }

}  // extern "C"
