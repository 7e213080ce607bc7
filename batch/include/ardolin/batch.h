/*
 * ardolin batch layer: applies the library's host-facing operations to many
 * series at once, across threads.
 *
 * A stack is a contiguous pixels x n array of doubles in row-major order:
 * series p occupies in[p * n] .. in[p * n + n - 1]. Each series is handed to
 * the core operation exactly as a single call would hand it, so every output
 * series is bit-for-bit what calling the core once per series gives.
 *
 * threads: the number of threads to use; 0 or less means one per available
 * core; at most 1024 and at most one per series are started. Pixels are split into contiguous, equal shares (static partitioning).
 * in and out must not overlap unless they are the same array and the
 * operation allows that (the fits do, the filters do not).
 *
 * Every function returns 0 on success and a negative ardolin_batch_status
 * when its arguments cannot describe a stack (nothing is written then).
 * The core prints the running average's diagnostic lines as usual; lines of
 * different threads may interleave.
 */
#ifndef ARDOLIN_BATCH_H
#define ARDOLIN_BATCH_H

#include <stdint.h>

#if defined(_WIN32)
#define ARDOLIN_BATCH_API __declspec(dllexport)
#else
#define ARDOLIN_BATCH_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum ardolin_batch_status {
  ARDOLIN_BATCH_OK = 0,
  ARDOLIN_BATCH_BAD_SHAPE = -1,    /* pixels < 0, n < 0 or a null array */
  ARDOLIN_BATCH_BAD_ARGUMENT = -2  /* a parameter no call could take */
};

/* Number of threads that threads = 0 stands for on this machine. */
ARDOLIN_BATCH_API int ardolin_batch_default_threads(void);

ARDOLIN_BATCH_API int ardolin_batch_bise(int64_t pixels, int n,
                                         const double *in, int window,
                                         double *out, int threads);

ARDOLIN_BATCH_API int ardolin_batch_runavg(int64_t pixels, int n,
                                           const double *in, int window,
                                           double *out, int threads);

/* coefficients: count doubles, in the library's window-slot order. */
ARDOLIN_BATCH_API int ardolin_batch_savgol(int64_t pixels, int n,
                                           const double *in,
                                           const double *coefficients,
                                           int count, double *out,
                                           int threads);

ARDOLIN_BATCH_API int ardolin_batch_gauss(int64_t pixels, int n,
                                          const double *in,
                                          double width_scale, double offset,
                                          double *out, int threads);

ARDOLIN_BATCH_API int ardolin_batch_asymgauss(int64_t pixels, int n,
                                              const double *in,
                                              double width_scale,
                                              double offset, double *out,
                                              int threads);

ARDOLIN_BATCH_API int ardolin_batch_sigmoid(int64_t pixels, int n,
                                            const double *in, double baseline,
                                            double amplitude, double *out,
                                            int threads);

/*
 * Quality words and dates, count values each. The quality decoders share a
 * buffer in the core, so this layer runs them one at a time under a lock;
 * any of land, cloud and day may be null to skip that output.
 */
ARDOLIN_BATCH_API int ardolin_batch_decode(int64_t count, const int *words,
                                           int *land, int *cloud, int *day);

/* Day of the year and year length of packed YYMMDD dates; either output may
   be null. */
ARDOLIN_BATCH_API int ardolin_batch_dates(int64_t count, const int *dates,
                                          int *doy, int *days, int threads);

/*
 * The bit text of each quality word, as getBits renders it: text receives
 * count records of 17 chars, record i holding word i's 16 characters and a
 * terminating zero. Runs under the decoders' lock.
 */
ARDOLIN_BATCH_API int ardolin_batch_bits(int64_t count, const int *words,
                                         char *text);

/* getFullYear of each of count two-digit years. */
ARDOLIN_BATCH_API int ardolin_batch_full_year(int64_t count, const int *years,
                                              int *out, int threads);

/* isLeap of each of count full years: 1 or 0. */
ARDOLIN_BATCH_API int ardolin_batch_is_leap(int64_t count, const int *years,
                                            int *out, int threads);

#ifdef __cplusplus
}
#endif

#endif /* ARDOLIN_BATCH_H */
