/*
 * A small host program: loads the ardolin library by name at run time,
 * looks its operations up with dlsym and calls them with every argument by
 * address, as an interpreter host would. It filters and fits one series read
 * from a text file (whitespace-separated numbers, '#' starts a comment) and
 * prints the series before and after each operation.
 *
 *   ardolin-demo [series-file] [library]
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef ARDOLIN_DEMO_LIBRARY
#define ARDOLIN_DEMO_LIBRARY "libardolin.so"
#endif
#ifndef ARDOLIN_DEMO_SERIES
#define ARDOLIN_DEMO_SERIES "example_series.txt"
#endif

enum { kMaxSeries = 4096 };

typedef double *(*FilterFn)(const int *, const double *, const int *, double *);
typedef double *(*SavGolFn)(const int *, const double *, const double *, const int *, double *);
typedef double *(*GaussFn)(const int *, const double *, const void *, const double *,
                           const double *, double *);
typedef double *(*SigmoidFn)(const int *, const double *, const double *, const double *, double *);

static void *lookup(void *lib, const char *name) {
  void *fn = dlsym(lib, name);
  if (fn == NULL) {
    fprintf(stderr, "ardolin-demo: the library has no operation %s\n", name);
    exit(1);
  }
  return fn;
}

static int read_series(const char *path, double *series) {
  FILE *f = fopen(path, "r");
  if (f == NULL) {
    fprintf(stderr, "ardolin-demo: cannot open %s\n", path);
    exit(1);
  }
  int n = 0;
  int c;
  while ((c = fgetc(f)) != EOF) {
    if (c == '#') {
      while ((c = fgetc(f)) != EOF && c != '\n') {
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',') continue;
    ungetc(c, f);
    if (n == kMaxSeries || fscanf(f, "%lf", &series[n]) != 1) {
      fprintf(stderr, "ardolin-demo: %s: bad or too many values near value %d\n", path, n + 1);
      exit(1);
    }
    ++n;
  }
  fclose(f);
  if (n == 0) {
    fprintf(stderr, "ardolin-demo: %s holds no values\n", path);
    exit(1);
  }
  return n;
}

static void show(const char *label, const double *values, int n) {
  printf("%-26s", label);
  for (int i = 0; i < n; ++i) printf(" %6.3f", values[i]);
  printf("\n");
}

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : ARDOLIN_DEMO_SERIES;
  const char *name = argc > 2 ? argv[2] : ARDOLIN_DEMO_LIBRARY;
  void *lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "ardolin-demo: cannot load %s: %s\n", name, dlerror());
    return 1;
  }
  /* POSIX guarantees that a symbol's address converts to a function
     pointer; copying the bits keeps ISO C's pedantic mode quiet. */
#define LOOKUP(var, name)              \
  do {                                 \
    void *sym = lookup(lib, name);     \
    memcpy(&(var), &sym, sizeof(var)); \
  } while (0)
  FilterFn bise;
  FilterFn run_avg;
  SavGolFn sav_gol;
  GaussFn gauss;
  GaussFn asym;
  SigmoidFn sigmoid;
  LOOKUP(bise, "bise");
  LOOKUP(run_avg, "runAVG");
  LOOKUP(sav_gol, "SavGol");
  LOOKUP(gauss, "gauss");
  LOOKUP(asym, "asymgauss");
  LOOKUP(sigmoid, "sigmoid");
#undef LOOKUP

  static double series[kMaxSeries];
  static double out[kMaxSeries];
  static double clean[kMaxSeries];
  const int n = read_series(path, series);

  show("series", series, n);
  const int window = 3;
  show("bise, window 3", bise(&n, series, &window, clean), n);
  show("runAVG of bise, window 3", run_avg(&n, clean, &window, out), n);
  /* Quadratic smoothing weights over five slots; symmetric, so the slot
     order of the library does not change them. */
  const double coefficients[5] = {-3.0 / 35, 12.0 / 35, 17.0 / 35, 12.0 / 35, -3.0 / 35};
  const int count = 5;
  show("SavGol of bise, 5 slots", sav_gol(&n, clean, coefficients, &count, out), n);
  const double width_scale = 0.1;
  const double offset = 0.0;
  show("gauss fit", gauss(&n, series, NULL, &width_scale, &offset, out), n);
  show("asymgauss fit", asym(&n, series, NULL, &width_scale, &offset, out), n);
  const double baseline = 0.2;
  const double amplitude = 0.55;
  const int half = n / 2 + 1;
  show("sigmoid fit, first half", sigmoid(&half, series, &baseline, &amplitude, out), half);
  dlclose(lib);
  return 0;
}
