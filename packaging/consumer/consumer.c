/* Calls the core directly and through the batch layer (its operations, its
   pool and its version), and checks the answers it knows: exit status 0
   only when all of them match. */
#include <ardolin/ardolin.h>
#include <ardolin/batch.h>
#include <ardolin/batch_pool.h>
#include <ardolin/batch_version.h>
#include <stdio.h>
#include <string.h>

static int same(const double *got, const double *want, int n, const char *what) {
  for (int i = 0; i < n; ++i) {
    if (got[i] != want[i]) {
      fprintf(stderr, "%s: element %d is %g, expected %g\n", what, i, got[i], want[i]);
      return 0;
    }
  }
  return 1;
}

/* Squares of the chunks, each into its own cell. */
static int square(void *context, int64_t chunk, int worker) {
  (void)worker;
  ((int64_t *)context)[chunk] = chunk * chunk;
  return ARDOLIN_BATCH_OK;
}

int main(void) {
  int ok = 1;
  const int n = 5;
  const int window = 3;
  const double series[5] = {4, 5, 2, 6, 5};
  const double envelope[5] = {-1, 5, -1, 6, 5};
  double out[5] = {0};
  ok &= bise(&n, series, &window, out) == out;
  ok &= same(out, envelope, n, "bise");

  const double stack[10] = {4, 5, 2, 6, 5, 1, 2, 3, 4, 5};
  const double coefficients[3] = {1, 10, 100};
  const double smoothed[10] = {-1, 5, -1, 6, 5, 321, 432, 543, 154, 215};
  double got[10] = {0};
  ok &= ardolin_batch_bise(1, n, stack, window, got, ARDOLIN_GAPS_MARKER, 1) == ARDOLIN_BATCH_OK;
  ok &= ardolin_batch_savgol(1, n, stack + 5, coefficients, 3, got + 5, ARDOLIN_GAPS_MARKER, 2) ==
        ARDOLIN_BATCH_OK;
  ok &= same(got, smoothed, 10, "batch");

  int doy = 0;
  const int date = 41231;
  date2doy(&date, &doy);
  ok &= doy == 366;
  int64_t squares[100] = {0};
  ok &= ardolin_batch_parallel(100, 0, square, squares) == ARDOLIN_BATCH_OK;
  for (int i = 0; i < 100; ++i) ok &= squares[i] == (int64_t)i * i;
  if (strcmp(ardolin_batch_version(), ARDOLIN_BATCH_VERSION) != 0) {
    fprintf(stderr, "library %s, header %s\n", ardolin_batch_version(), ARDOLIN_BATCH_VERSION);
    ok = 0;
  }
  printf("ardolin %d.%d.%d consumer: %s\n", ARDOLIN_VERSION_MAJOR, ARDOLIN_VERSION_MINOR,
         ARDOLIN_VERSION_PATCH, ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
