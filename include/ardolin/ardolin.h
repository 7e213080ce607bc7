/*
 * ardolin: numerical routines for regularly sampled vegetation-index series.
 *
 * A series is an array of n doubles, one value per compositing period. Each
 * observation may come with a 16-bit quality word and a six-digit YYMMDD date.
 *
 * Calling convention. Host-facing operations take every argument by address,
 * counts and scalar parameters included, so that hosts which can only pass
 * references (R's .C, IDL-style callers) can call them. They read their count
 * and value cells once at the start, never write their input arrays, and
 * return the address of the output they were given. Building blocks take
 * plain values and are exported for hosts that compose their own fits.
 *
 * Overlap. For every series operation (bise, runAVG, SavGol, gauss,
 * asymgauss, sigmoid) out may overlap series in any way: the same array, or
 * shifted by any number of elements either way. The result is exactly what
 * the operation gives into a separate array, and nothing outside out's n
 * elements is written. (The overlapping filters read a copy of the series,
 * n doubles of scratch.)
 *
 * Results and gaps. No operation reports errors: where a value cannot be
 * produced the output element holds the gap marker, -1.0. No operation checks
 * its arguments either; each comment below states the caller's limits. When an
 * operation cannot obtain its scratch memory, every element of its output
 * series holds the gap marker.
 *
 * Threads. All operations except the quality-word decoders (getBits,
 * getLandWater, getCloudmask, getDayNo) use only their arguments and may run
 * on any number of threads at once. The decoders share one static text buffer
 * and must be serialised by the caller.
 *
 * Output. The running average is the only operation that prints: one line on
 * standard output for each element it cannot average.
 */
#ifndef ARDOLIN_ARDOLIN_H
#define ARDOLIN_ARDOLIN_H

#define ARDOLIN_VERSION_MAJOR 0
#define ARDOLIN_VERSION_MINOR 2
#define ARDOLIN_VERSION_PATCH 0

/* The value written into output elements that carry no value. */
#define ARDOLIN_GAP (-1.0)

#if defined(_WIN32)
#define ARDOLIN_API __declspec(dllexport)
#else
#define ARDOLIN_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Series filters. Each works on the series repeated three times in a row,  */
/* so that the first and last observations have neighbours across the ends. */
/* ------------------------------------------------------------------------ */

/*
 * Upper-envelope filter (Best Index Slope Extraction). Every fall of the
 * series is questioned: when a value within the look-ahead window (the drop
 * itself and the *windowCell - 1 positions after it) rises above the dropped
 * value by more than a fifth of the fall, the drop and everything up to that
 * value become gap markers; the first candidate that regains the level before
 * the drop is taken, otherwise the highest one. Only values greater than 0
 * count as a recovery. The first observation is judged against the last.
 * Output: n values, each copied from the series or the gap marker.
 * Limits: *nCell >= 1 (0 writes nothing); series and out hold *nCell doubles
 * and may overlap; any window is accepted, and a window of 1 or less returns
 * the series. Scratch: none for the usual lengths, or n doubles when out
 * overlaps series.
 */
ARDOLIN_API double *bise(const int *nCell, const double *series, const int *windowCell,
                         double *out);

/*
 * Centred running average over valid observations (values >= 0). Each valid
 * element becomes the mean of itself and of H valid elements on either side,
 * W = 2H + 1 being *windowCell raised to the next odd number (a negative
 * window counts as 0). Invalid neighbours are skipped, so a window may reach
 * further than H positions and wraps across the series' ends.
 * Output: n values; a negative element gives the gap marker; a NaN element
 * gives the gap marker and prints "Unvalid position.."; a valid element with
 * fewer than H valid elements available on one side gives the gap marker and
 * prints "Not enough values..". Each line goes to standard output.
 * Limits: *nCell >= 0; series and out hold *nCell doubles and may overlap.
 * Scratch: about 3n doubles, on the stack for the usual lengths.
 */
ARDOLIN_API double *runAVG(const int *nCell, const double *series, const int *windowCell,
                           double *out);

/*
 * Savitzky-Golay style smoothing with the caller's K coefficients, applied
 * as given. For each position the window centre is the nearest valid element
 * (value > 0, NaN counts as valid) other than the position itself, the later
 * one on a tie. Window slots: slot h (h = K / 2) holds the centre; slots
 * 0 .. h-1 hold the 1st .. h-th valid elements before it, nearest first; slots
 * h+1 .. 2h the 1st .. h-th valid elements after it, nearest first.
 * Coefficient i multiplies slot i; products are summed in slot order.
 * Output: n smoothed values, invalid positions included; when any window
 * cannot be filled, or K is even or below 1, every element is the gap marker.
 * Limits: *nCell >= 0; series and out hold *nCell doubles and may overlap;
 * coefficients holds *coefficientCountCell doubles. Scratch: about 3n
 * doubles and 2n positions, on the stack for the usual lengths.
 */
ARDOLIN_API double *SavGol(const int *nCell, const double *series, const double *coefficients,
                           const int *coefficientCountCell, double *out);

/* ------------------------------------------------------------------------ */
/* Fit building blocks.                                                      */
/* ------------------------------------------------------------------------ */

/*
 * Fit cost: the mean of (observed[i] - model[i])^2 over the positions where
 * observed[i] > 0, summed in position order. NaN when no observation is
 * greater than 0 (or n <= 0). Reads n elements of each array.
 */
ARDOLIN_API double condition(const double *observed, const double *model, int n);

/*
 * Index sort: fills index[0 .. n-1] with a permutation of 0 .. n-1 such that
 * values[index[k]] ascends; values is not moved. Equal values end in the
 * order fixed by the partition scheme (pivot = last entry of each range).
 * NaN values rank below every number and equal to each other. Ends for every
 * input; nesting depth is logarithmic in n. n <= 0 writes nothing.
 */
ARDOLIN_API void sort(const double *values, int *index, int n);

/*
 * Sorts index[lo .. hi] (inclusive) by the values it points to, as sort does.
 * Does nothing when lo >= hi. Every entry in the range must be a valid
 * position in values.
 */
ARDOLIN_API void quicksort(int lo, int hi, const double *values, int *index);

/*
 * One partition step on index[lo .. hi] (inclusive, lo < hi) around the
 * pivot value values[index[hi]]. Returns the pivot entry's final position p:
 * entries before p have values <= the pivot, entries after it >= the pivot.
 */
ARDOLIN_API int partition(int lo, int hi, const double *values, int *index);

/* Exchanges index[a] and index[b]. */
ARDOLIN_API void swap(int a, int b, int *index);

/*
 * Largest of values[0 .. n-1]: starts at values[0] and takes each later
 * element that is strictly greater, so a NaN never wins unless it stands
 * first. values must hold at least one element whatever n is.
 */
ARDOLIN_API double maximum(const double *values, int n);

/* ------------------------------------------------------------------------ */
/* Model curves and grid-search fits.                                        */
/* ------------------------------------------------------------------------ */

/*
 * Gaussian model over positions 0 .. n-1, positions and width measured as
 * fractions of n: x = (i/n - centre/n) / width, bell = pow(1 / (width *
 * sqrt(2 pi)), -x*x/2) / divisor, total = bell + offset, and the curve is
 * total / max(total) * max(bell) (both maxima start at 0). Writes n values
 * into out and returns out; n <= 0 writes nothing.
 */
ARDOLIN_API double *gaussianfct(int centre, double width, double divisor, double offset, int n,
                                double *out);

/*
 * Gaussian fit by grid search: 8 candidate centres (the positions of the
 * eight largest observations) x 20 widths ((*widthScaleCell / 10) * k +
 * 0.001, k = 1 .. 20) x 10 divisors (1.0, 1.5, .. 5.5), scored with
 * condition; the first of equal costs wins and a NaN cost never displaces the
 * best. Output: the chosen curve, n values. reserved is never read.
 * Limits: *nCell >= 8 (a shorter series uses every position as a candidate;
 * n <= 0 writes nothing); series and out hold n doubles and may overlap.
 * Scratch: linear in n (tables of powers per position).
 */
ARDOLIN_API double *gauss(const int *nCell, const double *series, const void *reserved,
                          const double *widthScaleCell, const double *offsetCell, double *out);

/*
 * Asymmetric Gaussian model: as gaussianfct, with leftWidth in force at the
 * positions up to and including centre and rightWidth after it. Writes n
 * values into out and returns out; n <= 0 writes nothing.
 */
ARDOLIN_API double *asymgaussianfct(int centre, double leftWidth, double rightWidth, double divisor,
                                    double offset, int n, double *out);

/*
 * Asymmetric Gaussian fit by grid search: 10 left widths x 5 candidate
 * centres (the positions of the five largest observations) x 10 divisors x
 * 10 right widths, widths (*widthScaleCell / 5) * k + 0.001 for k = 1 .. 10,
 * divisors 1.0, 1.5, .. 5.5; first of equal costs wins. Output: the chosen
 * curve, n values. reserved is never read.
 * Limits: *nCell >= 5 (a shorter series uses every position as a candidate;
 * n <= 0 writes nothing); series and out hold n doubles and may overlap.
 * Scratch: linear in n (tables of powers per position).
 */
ARDOLIN_API double *asymgauss(const int *nCell, const double *series, const void *reserved,
                              const double *widthScaleCell, const double *offsetCell, double *out);

/*
 * Logistic model over indices 0 .. n-1:
 * baseline + amplitude / (lag * exp(-(amplitude * rate) * i) + 1).
 * Writes n values into out and returns out; n <= 0 writes nothing.
 */
ARDOLIN_API double *sigmoidfct(double baseline, double amplitude, double rate, double lag, int n,
                               double *out);

/*
 * Logistic fit: scores 100 rates (0.01 .. 1.00) x 8 lags (|amplitude /
 * baseline - 1| x 10^j, j = 0 .. 7) with condition, ranks them with sort,
 * and returns the curve of the best-ranked of the 100 best candidates whose
 * peak reaches 99 % of baseline + amplitude (the best-ranked one when none
 * does). Output: the chosen curve, n values.
 * Limits: *nCell >= 1 (n <= 0 writes nothing); series and out hold n doubles
 * and may overlap. Scratch: linear in n.
 */
ARDOLIN_API double *sigmoid(const int *nCell, const double *series, const double *baselineCell,
                            const double *amplitudeCell, double *out);

/* ------------------------------------------------------------------------ */
/* Quality words. Only the low 16 bits of a word are read. These four share  */
/* one static text buffer: do not call them from several threads at once.    */
/* ------------------------------------------------------------------------ */

/*
 * Renders the low 16 bits of word as text, character k being '1' when bit k
 * is set, least significant bit first, into the library's static buffer and
 * returns it (16 characters and a terminating zero). The text stays valid
 * until the next call of any quality-word decoder.
 */
ARDOLIN_API const char *getBits(int word);

/* Writes the land/water flag (bit 15 of *wordCell), 0 or 1, into *out. */
ARDOLIN_API int *getLandWater(const int *wordCell, int *out);

/* Writes the cloud flag (bit 14 of *wordCell), 0 or 1, into *out. */
ARDOLIN_API int *getCloudmask(const int *wordCell, int *out);

/*
 * Writes the day number carried by bits 0-3 of *wordCell into *out, read in
 * reversed bit order: 8*b0 + 4*b1 + 2*b2 + b3, 0 to 15.
 */
ARDOLIN_API int *getDayNo(const int *wordCell, int *out);

/* ------------------------------------------------------------------------ */
/* Calendar. Dates are packed YYMMDD integers; a two-digit year above 80     */
/* belongs to the 1900s, one of 80 or below to the 2000s.                    */
/* ------------------------------------------------------------------------ */

/*
 * Writes the day of the year of the packed date *dateCell into *out: the
 * lengths of months 1 .. MM-1 plus DD. Neither field is checked: DD is added
 * as it is, MM of 1 or less counts no month, MM above 12 counts all twelve.
 */
ARDOLIN_API int *date2doy(const int *dateCell, int *out);

/* Writes 366 or 365, the length of the packed date's year, into *out. */
ARDOLIN_API int *getDaysCount(const int *dateCell, int *out);

/* 1 for a Gregorian leap year, 0 otherwise; any int is accepted. */
ARDOLIN_API int isLeap(int year);

/*
 * The full year of a two-digit year: year + 1900 above 80, year + 2000
 * otherwise. Any int is accepted; results wrap around like unsigned
 * arithmetic instead of overflowing.
 */
ARDOLIN_API int getFullYear(int year);

#ifdef __cplusplus
}
#endif

#endif /* ARDOLIN_ARDOLIN_H */
