/*
 * ardolin season layer: growing seasons of multi-year series, a fitted
 * curve per season and the phenology metrics read from it.
 *
 * A series holds one value per period (NaN where nothing was observed) and a
 * date per period. Its seasons are cut either by calendar (a season year
 * starts on a given day of the year) or by the troughs of a smoothed copy of
 * the series. Each season is fitted, in days, with
 *
 *   asymmetric Gaussian  base + amplitude * exp(-((t - c) / w)^2 / 2),
 *                        w the left width for t <= c, the right width after;
 *   double logistic      base + amplitude * (1 / (1 + exp(-r1 (t - t1)))
 *                                          - 1 / (1 + exp(-r2 (t - t2)))),
 *
 * seeded by the library's asymmetric Gaussian grid search on the season's
 * values scaled to [0, 1], refined by weighted least squares, then refitted
 * a few times with the observations below the curve down-weighted (the upper
 * envelope, against cloud-biased lows). The metrics are read from the
 * refined curve sampled daily.
 *
 * Every season of every series is computed on one thread from its own data
 * only, so the results are the same bits for any thread count, run after run.
 *
 * Days. Dates become day numbers (days since 1970-01-01, see
 * ardolin_season_days). Metric days are days of the year of the season's
 * year, the year of the fitted peak: 1 is 1 January of that year; a season
 * crossing a year's end gives days below 1 or above 365 (366).
 *
 * Status codes of the calls are those of ardolin/batch.h where the argument is
 * the same (ARDOLIN_BATCH_BAD_SHAPE, ARDOLIN_BATCH_BAD_MIN_VALID,
 * ARDOLIN_BATCH_BAD_WIDTH_SCALE, ARDOLIN_BATCH_NO_MEMORY) and the
 * ARDOLIN_SEASON_BAD_* codes below otherwise; ardolin_season_status_text
 * names the argument at fault for any of them.
 */
#ifndef ARDOLIN_SEASON_H
#define ARDOLIN_SEASON_H

#include <stdint.h>

#if defined(_WIN32)
#define ARDOLIN_SEASON_API __declspec(dllexport)
#else
#define ARDOLIN_SEASON_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum ardolin_season_call_status {
  ARDOLIN_SEASON_BAD_DATES = -101,        /* a date that is no date, or dates not increasing */
  ARDOLIN_SEASON_BAD_MODEL = -102,        /* not one of ardolin_season_model */
  ARDOLIN_SEASON_BAD_SEASONS = -103,      /* not one of ardolin_season_cut */
  ARDOLIN_SEASON_BAD_SEASON_START = -104, /* not a day of the year 1 .. 366 */
  ARDOLIN_SEASON_BAD_THRESHOLD = -105,    /* not strictly between 0 and 1 */
  ARDOLIN_SEASON_BAD_REFITS = -106,       /* refits < 0 or > 10, or a weight outside [0, 1] */
  ARDOLIN_SEASON_BAD_DETECTION = -107,    /* smoothing, distance or amplitude not finite or < 0 */
  ARDOLIN_SEASON_BAD_WEIGHTS = -108,      /* a weight outside [0, 1] (NaN is 0) */
  ARDOLIN_SEASON_BAD_SLOTS = -109,        /* slots not what ardolin_season_layout gives */
  ARDOLIN_SEASON_BAD_WEIGHT_COUNT = -110, /* weights not one per value (pixels x n) */
  ARDOLIN_SEASON_BAD_VALUES = -111        /* a value beyond +-ARDOLIN_SEASON_VALUE_LIMIT */
};

/*
 * The magnitudes the fit works with. It runs in the values' own units, and
 * the solver's tolerances are absolute, so it has a working range:
 *
 * ARDOLIN_SEASON_VALUE_LIMIT: the largest magnitude of a value. The fit's
 * squared residuals and its Jacobian's products overflow from about 1e150
 * (its RMSE comes out infinite), so a run refuses a finite value beyond
 * +-1e100 with ARDOLIN_SEASON_BAD_VALUES, whatever its weight: no index
 * or physical quantity of a vegetation series comes near it, and a value
 * there is a fault of the input (a nodata marker not declared).
 *
 * ARDOLIN_SEASON_LEAST_RANGE: the least range (largest minus smallest) of
 * a season's valid values that the fit resolves. Below about 2e-4 the
 * solver stops short of its optimum, and by 1e-6 it returns the seed
 * unchanged, so a season whose values vary by less than 1e-3 gets the
 * status ARDOLIN_SEASON_SMALL_RANGE and no metrics: values in units that
 * small (a flux in kg m-2 s-1) are to be scaled up before the run.
 */
#define ARDOLIN_SEASON_VALUE_LIMIT 1e100
#define ARDOLIN_SEASON_LEAST_RANGE 1e-3

/* A one-line text for a status of this layer or of the batch layer. */
ARDOLIN_SEASON_API const char *ardolin_season_status_text(int status);

/* ---------------------------------------------------------------------- */
/* Dates.                                                                  */
/* ---------------------------------------------------------------------- */

enum ardolin_season_date_kind {
  ARDOLIN_DATES_YYMMDD = 0,   /* packed six-digit dates, years by the library's rule */
  ARDOLIN_DATES_YYYYMMDD = 1, /* eight-digit dates */
  ARDOLIN_DATES_DAYS = 2      /* day numbers, 1 = 1 January of start_year */
};

/* Day numbers (days since 1970-01-01) of count dates of the given kind:
   ardolin_batch_read_dates (ardolin/batch_dates.h) with the dates required
   to increase strictly, any date it refuses being ARDOLIN_SEASON_BAD_DATES.
   YYMMDD dates go through the library's calendar functions (date2doy,
   getFullYear); day numbers start at 1. */
ARDOLIN_SEASON_API int ardolin_season_days(int64_t count, const int *dates, int kind,
                                           int start_year, double *days);

/* ---------------------------------------------------------------------- */
/* Options.                                                                */
/* ---------------------------------------------------------------------- */

enum ardolin_season_model { ARDOLIN_SEASON_ASYMGAUSS = 0, ARDOLIN_SEASON_DOUBLELOGISTIC = 1 };

enum ardolin_season_cut {
  ARDOLIN_SEASONS_CALENDAR = 0, /* one season per season year */
  ARDOLIN_SEASONS_DETECT = 1    /* seasons between troughs, up to two a year */
};

typedef struct ardolin_season_options {
  int model;            /* ardolin_season_model */
  int seasons;          /* ardolin_season_cut */
  int season_start;     /* day of the year a season year starts, 1 .. 366 */
  double threshold;     /* sos/eos at base + threshold * amplitude, (0, 1) */
  int min_valid;        /* least valid observations of a season; -1: a third
                           of the season's periods */
  double width_scale;   /* width scale of the seeding grid search, > 0 */
  int refits;           /* upper-envelope refits, 0 .. 10 */
  double refit_weight;  /* weight factor of observations below the curve */
  double smoothing;     /* half-width in days of the trough-finding smoother */
  double min_distance;  /* detect: least days between two troughs */
  double min_amplitude; /* detect: least rise, as a fraction of the series'
                           smoothed range, that counts as a season */
} ardolin_season_options;

/* Fills o with the defaults: asymmetric Gaussian, calendar seasons starting
   on day 1, threshold 0.2, min_valid -1, width_scale 0.1, 2 refits at
   weight 0.25, smoothing 30 days, min_distance 90 days, min_amplitude 0.2.
   Each default is explained in the README's "Seasons" section. */
ARDOLIN_SEASON_API void ardolin_season_defaults(ardolin_season_options *o);

/* ---------------------------------------------------------------------- */
/* Season slots: the same for every series of a run.                        */
/* ---------------------------------------------------------------------- */

/*
 * The season slots that n dates (day numbers, increasing) allow: calendar
 * seasons get one slot per season year that the dates reach into; detected
 * seasons two per season year. year[s] is the slot's year: the year of the
 * day 190 days after the season year's start, where its season peaks when
 * the season year starts at the trough (season_start 182 of 2003 is the slot
 * 2004) and index[s] its number within the year (0 for
 * calendar slots, 1 or 2 for detected ones). Call it with year and index
 * null to learn *slots, then with room for *slots entries.
 */
ARDOLIN_SEASON_API int ardolin_season_layout(int n, const double *days,
                                             const ardolin_season_options *o, int *slots, int *year,
                                             int *index);

/* ---------------------------------------------------------------------- */
/* Fields of a season's result.                                            */
/* ---------------------------------------------------------------------- */

enum ardolin_season_field {
  ARDOLIN_SEASON_YEAR = 0, /* the season's year (of its peak; the slot's year
                              when there is no fit) */
  ARDOLIN_SEASON_SOS,
  ARDOLIN_SEASON_EOS,
  ARDOLIN_SEASON_POS,
  ARDOLIN_SEASON_PEAK,
  ARDOLIN_SEASON_BASE,
  ARDOLIN_SEASON_AMPLITUDE, /* the curve's peak minus its base */
  ARDOLIN_SEASON_LOS,
  ARDOLIN_SEASON_RATE_UP,   /* per day, between the 20 % and 80 % levels */
  ARDOLIN_SEASON_RATE_DOWN, /* per day (negative: the curve falls) */
  ARDOLIN_SEASON_INTEGRAL,  /* area under the curve from sos to eos */
  ARDOLIN_SEASON_INTEGRAL_ABOVE_BASE,
  ARDOLIN_SEASON_RMSE, /* of the refined curve at the valid observations */
  ARDOLIN_SEASON_N_VALID,
  ARDOLIN_SEASON_STATUS, /* ardolin_season_status */
  /* The refined parameters (days counted as day of the season's year):
     asymmetric Gaussian base, amplitude, centre, left width, right width, 0;
     double logistic base, amplitude, t1, r1, t2, r2. */
  ARDOLIN_SEASON_P1,
  ARDOLIN_SEASON_P2,
  ARDOLIN_SEASON_P3,
  ARDOLIN_SEASON_P4,
  ARDOLIN_SEASON_P5,
  ARDOLIN_SEASON_P6,
  ARDOLIN_SEASON_GRID_RMSE, /* of the seeding grid point's curve, same data */
  ARDOLIN_SEASON_FIELDS
};

/* The field's column name: "year", "sos", ..., "status", "p1" .. "p6",
   "grid_rmse"; null outside 0 .. ARDOLIN_SEASON_FIELDS - 1. */
ARDOLIN_SEASON_API const char *ardolin_season_field_name(int field);

enum ardolin_season_status {
  ARDOLIN_SEASON_FITTED = 0,
  ARDOLIN_SEASON_NO_DATA = 1,       /* no season found in the slot (no data,
                                       or detection found none) */
  ARDOLIN_SEASON_TOO_FEW = 2,       /* fewer valid observations than min_valid */
  ARDOLIN_SEASON_FLAT = 3,          /* the observations do not vary */
  ARDOLIN_SEASON_NOT_CONVERGED = 4, /* the least-squares fit did not converge */
  ARDOLIN_SEASON_NO_CROSSING = 5,   /* the curve does not cross the threshold
                                       level on both sides within reach */
  ARDOLIN_SEASON_EDGE = 6,          /* the fitted peak lies on the window's edge */
  ARDOLIN_SEASON_SMALL_RANGE = 7    /* the valid values vary by less than
                                       ARDOLIN_SEASON_LEAST_RANGE, too little
                                       for the fit to resolve */
};

/* ---------------------------------------------------------------------- */
/* The run.                                                                */
/* ---------------------------------------------------------------------- */

/*
 * Seasons of a stack of pixels series of n values (row-major, NaN missing;
 * a finite value beyond +-ARDOLIN_SEASON_VALUE_LIMIT is refused).
 * weights: null, or pixels x n weights in [0, 1] (NaN counts as 0), one
 * per value in the values' order; weight_count: how many weights there
 * are, which must be pixels x n (0 when weights is null), else
 * ARDOLIN_SEASON_BAD_WEIGHT_COUNT. An observation is valid when its value
 * is finite and its weight > 0.
 * days: the n day numbers. slots: what ardolin_season_layout gives.
 * out: pixels x slots x ARDOLIN_SEASON_FIELDS doubles; a season without
 * metrics has NaN in every field but year, n_valid and status.
 * threads: series run on the batch layer's pool (ardolin/batch_pool.h):
 * 0 or less for one per core, at most 256.
 */
ARDOLIN_SEASON_API int ardolin_season_run(int64_t pixels, int n, const double *values,
                                          const double *weights, int64_t weight_count,
                                          const double *days, const ardolin_season_options *o,
                                          int slots, double *out, int threads);

/*
 * By address, for R's .C: the options as two arrays, ints[5] = model,
 * seasons, season_start, min_valid, refits and doubles[6] = threshold,
 * width_scale, refit_weight, smoothing, min_distance, min_amplitude;
 * *weight_count the length of weights (0: no weights, weights not read).
 * layout: *slots in, year and index out when
 * *slots is large enough, *slots set to the count. Status into *status.
 */
ARDOLIN_SEASON_API void ardolin_season_layout_byref(const int *n, const double *days,
                                                    const int *model, const int *seasons,
                                                    const int *season_start, int *slots, int *year,
                                                    int *index, int *status);
ARDOLIN_SEASON_API void ardolin_season_run_byref(const int *pixels, const int *n,
                                                 const double *values, const double *weights,
                                                 const int *weight_count, const double *days,
                                                 const int *ints, const double *doubles,
                                                 const int *slots, double *out, const int *threads,
                                                 int *status);
/* Copies ardolin_season_status_text, cut to fit, into *text, a buffer of
 *capacity bytes. */
ARDOLIN_SEASON_API void ardolin_season_status_text_byref(const int *status, char **text,
                                                         const int *capacity);
ARDOLIN_SEASON_API void ardolin_season_days_byref(const int *count, const int *dates,
                                                  const int *kind, const int *start_year,
                                                  double *days, int *status);

#ifdef __cplusplus
}
#endif

#endif /* ARDOLIN_SEASON_H */
