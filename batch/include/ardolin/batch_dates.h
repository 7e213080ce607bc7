/*
 * ardolin batch layer: dates of the periods, read once for every host.
 *
 * A list of dates (numbers, or texts as a user writes them) becomes day
 * numbers: days since 1970-01-01 in the proleptic Gregorian calendar, whole
 * numbers held in doubles (the season layer's days). The kinds:
 *
 *   kind       form                      accepted
 *   YYMMDD     number or digits          0 .. 991231, the year by the core's
 *                                        rule (getFullYear: YY > 80 is 19YY,
 *                                        else 20YY), the day of the year by
 *                                        date2doy
 *   YYYYMMDD   number or digits          00000101 .. 99991231
 *   ISO        text YYYY-MM-DD           0000-01-01 .. 9999-12-31 (texts only)
 *   DAYS       number or digits          1 = 1 January of start_year, up to
 *                                        9999-12-31; only with a start year
 *
 * Every date must be a calendar date: month 1 .. 12, a day within its month
 * (the core's leap-year rule), a whole number (no fraction, NaN or value
 * beyond 32 bits), no sign, no blank; a text holds digits only (at most 8)
 * or exactly YYYY-MM-DD.
 *
 * kind ARDOLIN_BATCH_DATES_AUTO takes each date's kind from its form: a
 * YYYY-MM-DD text is ISO; a number above 991231, or a text of 8 digits, is
 * YYYYMMDD; any other number or digits YYMMDD. Day numbers are never
 * guessed: they need kind ARDOLIN_BATCH_DATES_DAYS and a start year. Every
 * date of a call must be of the first date's kind.
 *
 * Statuses: ARDOLIN_BATCH_OK, ARDOLIN_BATCH_BAD_SHAPE (count < 0, a null
 * array when count > 0), ARDOLIN_BATCH_BAD_DATE_KIND (kind, or start_year
 * for day numbers), ARDOLIN_BATCH_BAD_ARGUMENT (increasing neither 0 nor 1),
 * then, for the first date at fault in list order, ARDOLIN_BATCH_BAD_DATE,
 * ARDOLIN_BATCH_MIXED_DATES or ARDOLIN_BATCH_DATES_NOT_INCREASING with its
 * index in *at, so that the host can name the date and its value in its own
 * message. ardolin_batch_status_text gives the text of each. A refused call
 * writes nothing into days.
 */
#ifndef ARDOLIN_BATCH_DATES_H
#define ARDOLIN_BATCH_DATES_H

#include <stdint.h>

#ifndef ARDOLIN_BATCH_API
#if defined(_WIN32)
#define ARDOLIN_BATCH_API __declspec(dllexport)
#else
#define ARDOLIN_BATCH_API __attribute__((visibility("default")))
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum ardolin_batch_date_kind {
  ARDOLIN_BATCH_DATES_AUTO = -1,    /* each date's kind from its form (never DAYS) */
  ARDOLIN_BATCH_DATES_YYMMDD = 0,   /* packed six digits, the year by the core's rule */
  ARDOLIN_BATCH_DATES_YYYYMMDD = 1, /* packed eight digits */
  ARDOLIN_BATCH_DATES_DAYS = 2,     /* day numbers, 1 = 1 January of start_year */
  ARDOLIN_BATCH_DATES_ISO = 3       /* YYYY-MM-DD texts */
};

enum ardolin_batch_date_status {
  ARDOLIN_BATCH_BAD_DATE = -40,             /* a date that is no date of its kind */
  ARDOLIN_BATCH_MIXED_DATES = -41,          /* a date of another kind than the first */
  ARDOLIN_BATCH_DATES_NOT_INCREASING = -42, /* a date not after the one before it */
  ARDOLIN_BATCH_BAD_DATE_KIND = -43         /* kind unknown, or start_year outside 0 .. 9999 */
};

/*
 * Day numbers of count dates given as numbers (kind ISO is refused: numbers
 * cannot hold it). kind: one of ardolin_batch_date_kind; start_year: the
 * year of day number 1 (kind DAYS only, 0 .. 9999); increasing: 1 to
 * require every date after the one before it, 0 not to. days: count
 * outputs (it may be dates itself). found and at may be null: *found gets
 * the kind of the dates (on a refusal the first date's, -1 when unknown),
 * *at the index of the date at fault (-1 when none is).
 */
ARDOLIN_BATCH_API int ardolin_batch_read_dates(int64_t count, const double *dates, int kind,
                                               int start_year, int increasing, double *days,
                                               int *found, int64_t *at);

/* The same for dates given as texts, each a zero-terminated string. */
ARDOLIN_BATCH_API int ardolin_batch_read_date_texts(int64_t count, const char *const *dates,
                                                    int kind, int start_year, int increasing,
                                                    double *days, int *found, int64_t *at);

/*
 * The civil-day arithmetic of every layer: the day number of a year, month
 * (1 .. 12) and day of the month (days beyond the month's end run on into
 * the next), and the date of a day number (any output may be null). Defined
 * for years and day numbers within +-2^40; nothing else is checked.
 */
ARDOLIN_BATCH_API int64_t ardolin_batch_days_from_civil(int64_t year, int month, int day);
ARDOLIN_BATCH_API void ardolin_batch_civil_from_days(int64_t days, int64_t *year, int *month,
                                                     int *day);

/* By address, for R's .C: the calls above with every argument through a
   pointer, *at an int and the status written into *status. */
ARDOLIN_BATCH_API void ardolin_batch_read_dates_byref(const int *count, const double *dates,
                                                      const int *kind, const int *start_year,
                                                      const int *increasing, double *days,
                                                      int *found, int *at, int *status);
ARDOLIN_BATCH_API void ardolin_batch_read_date_texts_byref(const int *count,
                                                           const char *const *dates,
                                                           const int *kind, const int *start_year,
                                                           const int *increasing, double *days,
                                                           int *found, int *at, int *status);

#ifdef __cplusplus
}
#endif

#endif /* ARDOLIN_BATCH_DATES_H */
