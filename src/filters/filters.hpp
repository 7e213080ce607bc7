// The series filters. Counts arrive by value here; the exported operations
// read them from their cells and forward.
#pragma once

namespace ardolin::filters {

// How many outputs the filters' vector kernels compute side by side: the
// two lanes of the baseline x86-64 instruction set, or the four of AVX2
// where the processor has it. Every width gives the same bits (the lanes
// are independent, each sum formed in slot order, no fused multiply-add);
// the exported operations take the widest the processor supports, and the
// tests run every width that the processor can.
enum class Width { baseline, avx2 };

bool width_supported(Width width);
Width widest_width();

double *bise(int n, const double *series, int window, double *out, Width width = widest_width());
double *run_avg(int n, const double *series, int window, double *out, Width width = widest_width());
double *sav_gol(int n, const double *series, const double *coefficients, int coefficient_count,
                double *out, Width width = widest_width());

}  // namespace ardolin::filters
