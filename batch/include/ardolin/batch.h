/*
 * ardolin batch layer: the checked front door over the library's operations.
 *
 * The core's operations check nothing, by design. This layer checks every
 * parameter once, the same way for every host (the ardolin command, Python,
 * R, C), converts gaps between the host's notation and the core's, and
 * applies an operation to many series at once on a persistent thread pool.
 *
 * A stack is a contiguous pixels x n array of doubles in row-major order:
 * series p occupies in[p * n] .. in[p * n + n - 1]. Each series is handed to
 * the core operation exactly as a single call would hand it, so every output
 * series is bit-for-bit what calling the core once per series gives, for any
 * thread count, run after run.
 *
 * Limits, the same for every host (a call outside them writes nothing and
 * returns the status named):
 *
 *   parameter                      accepted                          status
 *   pixels, n                      pixels >= 0, n >= 1, arrays       BAD_SHAPE
 *                                  not null when pixels > 0
 *   bise and runAVG window         a whole number >= 1               BAD_WINDOW
 *   Savitzky-Golay coefficients    an odd count from 1 to 2n - 1,    BAD_COEFFICIENTS
 *                                  every value finite
 *   width scale                    finite and > 0                    BAD_WIDTH_SCALE
 *   offset                         finite                            BAD_OFFSET
 *   amplitude                      finite                            BAD_AMPLITUDE
 *   baseline                       finite and not 0                  BAD_BASELINE
 *   min_valid                      a whole number >= 0               BAD_MIN_VALID
 *   gaps                           one of ardolin_batch_gaps         BAD_GAPS
 *
 * The fits accept short series: the core fits over the centres that exist.
 * The shape is checked first, then the parameters in the order the function
 * takes them; the first one at fault is the status returned. A call that
 * passes the checks returns ARDOLIN_BATCH_OK, or ARDOLIN_BATCH_NO_MEMORY
 * when scratch memory could not be had (the series already done are
 * written then). No exception ever leaves this layer.
 *
 * threads: the number of threads to use; 0 or less means one per available
 * core (ardolin_batch_default_threads); at most 256 are used. The pool's
 * threads are started once, on first use, and reused by every later call;
 * small chunks of series are handed out as threads free up, and a call
 * never wakes more threads than it has chunks (a single series runs on the
 * caller alone). Calls from several threads at once share the pool. A
 * process that forks gets a child that starts its own threads on first use.
 * When no thread can be started the caller computes every chunk itself.
 *
 * Gaps. The core's gap marker is -1 (ARDOLIN_GAP in ardolin.h). With
 * ARDOLIN_GAPS_MARKER values go to the core as they are and come back as the
 * core wrote them (its own rules, console lines included). With
 * ARDOLIN_GAPS_NAN a NaN in the input is missing: it reaches the core as the
 * gap marker, and every gap marker the core writes (every output element
 * equal to -1.0) comes back as NaN; a NaN thus never reaches the running
 * average's console line. The conversion is done while the series are
 * copied for the call, with no pass of its own.
 *
 * Minimum observations (fits and pipeline): a series with fewer than
 * min_valid valid observations (values > 0, as the fit cost counts them,
 * after gap conversion) gets a gap in every element of its output; the core
 * is not called for it. 0 leaves every series to the core (whose curve for
 * a series without observations rises to 1.0 in the last period).
 *
 * Overlap: in place is allowed for every operation: out may be in itself,
 * and gives what it gives from a copy (each series is copied for its call).
 * Any other overlap of in and out is refused with BAD_SHAPE.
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
  ARDOLIN_BATCH_BAD_SHAPE = -1,        /* pixels < 0, n < 1, a null array, a partial overlap */
  ARDOLIN_BATCH_BAD_ARGUMENT = -2,     /* any other argument no call could take */
  ARDOLIN_BATCH_BAD_WINDOW = -3,       /* bise/runAVG window below 1 */
  ARDOLIN_BATCH_BAD_COEFFICIENTS = -4, /* count even, < 1 or > 2n - 1, or a value not finite */
  ARDOLIN_BATCH_BAD_WIDTH_SCALE = -5,  /* not finite or <= 0 */
  ARDOLIN_BATCH_BAD_OFFSET = -6,       /* not finite */
  ARDOLIN_BATCH_BAD_AMPLITUDE = -7,    /* not finite */
  ARDOLIN_BATCH_BAD_BASELINE = -8,     /* not finite or 0 */
  ARDOLIN_BATCH_BAD_MIN_VALID = -9,    /* below 0 */
  ARDOLIN_BATCH_BAD_GAPS = -10,        /* not one of ardolin_batch_gaps */
  ARDOLIN_BATCH_BAD_ORDER = -11,       /* smoothing order < 0 or >= window */
  ARDOLIN_BATCH_IMPRECISE = -12,       /* smoothing weights beyond double precision */
  ARDOLIN_BATCH_BAD_POSITION = -13,    /* evaluation position outside the window */
  ARDOLIN_BATCH_BAD_SCALE = -14,       /* pipeline scale 0 or not finite, add_offset not finite */
  ARDOLIN_BATCH_BAD_FILTER = -15,      /* pipeline filter not one of ardolin_batch_filter */
  ARDOLIN_BATCH_BAD_FIT = -16,         /* pipeline fit not one of ardolin_batch_fit */
  ARDOLIN_BATCH_BAD_MASK = -17,        /* unknown mask bits, or a mask without quality words */
  ARDOLIN_BATCH_NO_MEMORY = -18,       /* scratch memory could not be had */
  ARDOLIN_BATCH_BAD_SMOOTHING_WINDOW = -19 /* weights' window even, < 1 or > 1001 */
};

/* A one-line English text for a status, naming the argument at fault and
   what is accepted (for example "window: must be a whole number >= 1").
   Never null; an unknown code has a text saying so. */
ARDOLIN_BATCH_API const char *ardolin_batch_status_text(int status);

enum ardolin_batch_gaps {
  ARDOLIN_GAPS_MARKER = 0, /* values as they are; the core's gap marker out */
  ARDOLIN_GAPS_NAN = 1     /* NaN in is missing; NaN out where the core wrote a gap */
};

/* Number of threads that threads = 0 stands for on this machine. */
ARDOLIN_BATCH_API int ardolin_batch_default_threads(void);

/* ---------------------------------------------------------------------- */
/* Series operations over a stack.                                         */
/* ---------------------------------------------------------------------- */

ARDOLIN_BATCH_API int ardolin_batch_bise(int64_t pixels, int n, const double *in, int window,
                                         double *out, int gaps, int threads);

ARDOLIN_BATCH_API int ardolin_batch_runavg(int64_t pixels, int n, const double *in, int window,
                                           double *out, int gaps, int threads);

/* coefficients: count doubles, in the library's window-slot order (as
   ardolin_batch_savgol_coefficients writes them). */
ARDOLIN_BATCH_API int ardolin_batch_savgol(int64_t pixels, int n, const double *in,
                                           const double *coefficients, int count, double *out,
                                           int gaps, int threads);

ARDOLIN_BATCH_API int ardolin_batch_gauss(int64_t pixels, int n, const double *in,
                                          double width_scale, double offset, int min_valid,
                                          double *out, int gaps, int threads);

ARDOLIN_BATCH_API int ardolin_batch_asymgauss(int64_t pixels, int n, const double *in,
                                              double width_scale, double offset, int min_valid,
                                              double *out, int gaps, int threads);

ARDOLIN_BATCH_API int ardolin_batch_sigmoid(int64_t pixels, int n, const double *in,
                                            double baseline, double amplitude, int min_valid,
                                            double *out, int gaps, int threads);

/* ---------------------------------------------------------------------- */
/* Savitzky-Golay weights.                                                 */
/* ---------------------------------------------------------------------- */

/* Where the smoothing polynomial is evaluated, in periods from the centre
   slot of the core's window. With every value valid the core's window for
   output k is centred on k + 1, so the element itself sits one period left
   of the centre: ARDOLIN_SAVGOL_AT_ELEMENT removes the one-period shift
   wherever the window holds no gap; ARDOLIN_SAVGOL_AT_CENTRE gives the
   classic centred weights. */
#define ARDOLIN_SAVGOL_AT_ELEMENT (-1)
#define ARDOLIN_SAVGOL_AT_CENTRE 0

/*
 * Least-squares smoothing weights of a polynomial of degree order over a
 * window of window values (odd, >= 1; order from 0 to window - 1), evaluated
 * at position (from -(window - 1) / 2 to (window - 1) / 2), written to
 * out[0 .. window - 1] in the library's window-slot order: slot i - 1 holds
 * offset -i (i = 1 .. h), slot h offset 0, slot h + i offset +i, h being
 * (window - 1) / 2. The window is checked first (BAD_SMOOTHING_WINDOW: odd,
 * 1 to 1001), then order (BAD_ORDER), position (BAD_POSITION) and out
 * (BAD_SHAPE when null).
 *
 * The weights come from polynomials orthonormal over the window's offsets
 * scaled to [-1, 1] (the Arnoldi process with full reorthogonalisation),
 * never from powers of the offsets. Error = largest weight error / largest
 * weight: measured against exact rational weights it is below 2e-15 for
 * every window up to 201 and every order (so below 1e-12 for windows up to
 * 51 at every order). Each call measures its own error as well: it repeats
 * the computation in long double and returns ARDOLIN_BATCH_IMPRECISE (the
 * window and order beyond double precision) when the two differ by more
 * than 1e-9 of the largest weight. The cost grows as window x order^2
 * (about 8 s for window 1001, order 1000; microseconds for the usual sizes).
 *
 * With ARDOLIN_SAVGOL_AT_ELEMENT the smoothed series has no shift wherever
 * the window holds no gap; where the element's right neighbour is a gap the
 * core centres the window on another neighbour, which no weights can know.
 */
ARDOLIN_BATCH_API int ardolin_batch_savgol_coefficients(int window, int order, int position,
                                                        double *out);

/* ---------------------------------------------------------------------- */
/* The pipeline: scale, nodata, quality mask, filter, fit, min_valid.       */
/* ---------------------------------------------------------------------- */

enum ardolin_batch_filter {
  ARDOLIN_FILTER_NONE = 0,
  ARDOLIN_FILTER_BISE = 1,
  ARDOLIN_FILTER_RUNAVG = 2,
  ARDOLIN_FILTER_SAVGOL = 3
};

enum ardolin_batch_fit {
  ARDOLIN_FIT_NONE = 0,
  ARDOLIN_FIT_GAUSS = 1,
  ARDOLIN_FIT_ASYMGAUSS = 2,
  ARDOLIN_FIT_SIGMOID = 3
};

/* Mask bits: an observation whose quality word has the flag set is missing. */
#define ARDOLIN_MASK_CLOUD 1 /* cloud flag (bit 14 of the quality word) */
#define ARDOLIN_MASK_WATER 2 /* land/water flag (bit 15) */

typedef struct ardolin_batch_pipeline {
  /* value = raw * scale + add_offset for every raw value that is present. */
  double scale;      /* finite, not 0; 1 leaves values as they are */
  double add_offset; /* finite */
  /* A raw value equal to nodata is missing (when has_nodata is not 0); a
     NaN raw value is always missing. */
  int has_nodata;
  double nodata;
  int mask;                   /* ARDOLIN_MASK_* bits; needs quality words */
  int filter;                 /* ardolin_batch_filter */
  int window;                 /* bise, runavg */
  const double *coefficients; /* savgol: count weights in slot order */
  int count;
  int fit;            /* ardolin_batch_fit */
  double width_scale; /* gauss, asymgauss */
  double offset;      /* gauss, asymgauss */
  double baseline;    /* sigmoid */
  double amplitude;   /* sigmoid */
  int min_valid;      /* counted on what the fit receives */
} ardolin_batch_pipeline;

/* Fills p with the defaults: scale 1, add_offset 0, no nodata, no mask, no
   filter, no fit, window 3, width_scale 0.1, offset 0, baseline 1,
   amplitude 1, min_valid 1. */
ARDOLIN_BATCH_API void ardolin_batch_pipeline_defaults(ardolin_batch_pipeline *p);

/*
 * Runs the pipeline over a stack: raw values in (pixels x n), quality words
 * (pixels x n raw words as doubles, NaN for a missing word; null when no
 * mask is asked for), out (pixels x n). Missing and masked observations
 * reach the filter as the gap marker. With gaps = ARDOLIN_GAPS_NAN the
 * output holds NaN wherever the last step wrote a gap (and NaN in the input
 * is missing as well); with ARDOLIN_GAPS_MARKER it holds the gap marker.
 * Without a filter and a fit the output is the scaled, masked series.
 * The parameters of the filter and fit not chosen are not checked, and
 * min_valid applies only when a fit is chosen.
 *
 * Per series, in this order (the order and arithmetic of the ardolin
 * command's pipeline): a raw value that is NaN, or equal to nodata, is the
 * gap marker, any other is raw * scale + add_offset; with a mask, a quality
 * word that is NaN or outside the int range leaves its observation, any
 * other is truncated to an int and, when the core's decoders (getCloudmask,
 * getLandWater) report a flag named in mask, its observation becomes the
 * gap marker; then the filter, then the fit when the series still has
 * min_valid values > 0. For Float32 rasters pass nodata rounded to float, so
 * that it equals the values read. One scale and offset serve every period.
 * quality may be out itself but must not partly overlap it.
 */
ARDOLIN_BATCH_API int ardolin_batch_pipeline_run(int64_t pixels, int n, const double *in,
                                                 const double *quality,
                                                 const ardolin_batch_pipeline *p, double *out,
                                                 int gaps, int threads);

/* ---------------------------------------------------------------------- */
/* By-address variants, for hosts that pass every argument by address      */
/* (R's .C, IDL-style callers). Each takes the same arguments as the        */
/* function of the same name without _byref, every one through a pointer,  */
/* pixels as an int, and writes the status into *status.                   */
/* ---------------------------------------------------------------------- */

ARDOLIN_BATCH_API void ardolin_batch_bise_byref(const int *pixels, const int *n, const double *in,
                                                const int *window, double *out, const int *gaps,
                                                const int *threads, int *status);
ARDOLIN_BATCH_API void ardolin_batch_runavg_byref(const int *pixels, const int *n, const double *in,
                                                  const int *window, double *out, const int *gaps,
                                                  const int *threads, int *status);
ARDOLIN_BATCH_API void ardolin_batch_savgol_byref(const int *pixels, const int *n, const double *in,
                                                  const double *coefficients, const int *count,
                                                  double *out, const int *gaps, const int *threads,
                                                  int *status);
ARDOLIN_BATCH_API void ardolin_batch_gauss_byref(const int *pixels, const int *n, const double *in,
                                                 const double *width_scale, const double *offset,
                                                 const int *min_valid, double *out, const int *gaps,
                                                 const int *threads, int *status);
ARDOLIN_BATCH_API void ardolin_batch_asymgauss_byref(const int *pixels, const int *n,
                                                     const double *in, const double *width_scale,
                                                     const double *offset, const int *min_valid,
                                                     double *out, const int *gaps,
                                                     const int *threads, int *status);
ARDOLIN_BATCH_API void ardolin_batch_sigmoid_byref(const int *pixels, const int *n,
                                                   const double *in, const double *baseline,
                                                   const double *amplitude, const int *min_valid,
                                                   double *out, const int *gaps, const int *threads,
                                                   int *status);
ARDOLIN_BATCH_API void ardolin_batch_savgol_coefficients_byref(const int *window, const int *order,
                                                               const int *position, double *out,
                                                               int *status);
/* Copies the status text, cut to fit, into *text, a buffer of *capacity
   bytes (R: a character string of that many characters). */
ARDOLIN_BATCH_API void ardolin_batch_status_text_byref(const int *status, char **text,
                                                       const int *capacity);

/* ---------------------------------------------------------------------- */
/* Quality words and dates (unchanged in meaning; checked as above).        */
/* ---------------------------------------------------------------------- */

/*
 * Quality words and dates, count values each. The quality decoders share a
 * buffer in the core, so this layer runs them one at a time under a lock;
 * any of land, cloud and day may be null to skip that output.
 */
ARDOLIN_BATCH_API int ardolin_batch_decode(int64_t count, const int *words, int *land, int *cloud,
                                           int *day);

/* Day of the year and year length of packed YYMMDD dates; either output may
   be null. */
ARDOLIN_BATCH_API int ardolin_batch_dates(int64_t count, const int *dates, int *doy, int *days,
                                          int threads);

/*
 * The bit text of each quality word, as getBits renders it: text receives
 * count records of 17 chars, record i holding word i's 16 characters and a
 * terminating zero. Runs under the decoders' lock.
 */
ARDOLIN_BATCH_API int ardolin_batch_bits(int64_t count, const int *words, char *text);

/* getFullYear of each of count two-digit years. */
ARDOLIN_BATCH_API int ardolin_batch_full_year(int64_t count, const int *years, int *out,
                                              int threads);

/* isLeap of each of count full years: 1 or 0. */
ARDOLIN_BATCH_API int ardolin_batch_is_leap(int64_t count, const int *years, int *out, int threads);

#ifdef __cplusplus
}
#endif

#include "ardolin/batch_dates.h" /* the date reader */

#endif /* ARDOLIN_BATCH_H */
