# R functions over libardolin, through .C: every argument is passed by
# address, which is exactly how the library's host-facing operations take
# them. Source this file, then call ardolin_load() once:
#
#   source("bindings/r/ardolin.R")
#   ardolin_load("/usr/local/lib/libardolin.so.0")
#   ardolin_bise(c(4, 5, 2, 6, 5), window = 3)   # -1  5 -1  6  5
#
# Series are numeric vectors; -1 is the library's gap marker. NA and NaN are
# passed through as NaN (each operation's documentation says how it treats
# them). For a matrix of series, one per row: t(apply(m, 1, ardolin_bise, 3)).

.ardolin <- new.env()

ardolin_load <- function(path = Sys.getenv("ARDOLIN_LIBRARY", "libardolin.so.0")) {
  .ardolin$dll <- dyn.load(path)
  invisible(.ardolin$dll)
}

.ardolin_symbol <- function(name) {
  if (is.null(.ardolin$dll)) stop("ardolin: call ardolin_load() first")
  getNativeSymbolInfo(name, .ardolin$dll)
}

.ardolin_series <- function(series) {
  if (!is.numeric(series)) stop("ardolin: a series must be numeric")
  as.double(series)
}

.ardolin_count <- function(value, name) {
  if (length(value) != 1 || !is.numeric(value) || is.na(value) || value != round(value))
    stop("ardolin: ", name, " must be one whole number")
  as.integer(value)
}

ardolin_bise <- function(series, window) {
  x <- .ardolin_series(series)
  .C(.ardolin_symbol("bise"), length(x), x, .ardolin_count(window, "window"),
     out = double(length(x)), NAOK = TRUE)$out
}

# Prints "Unvalid position.." / "Not enough values.." on standard output for
# each element it cannot average.
ardolin_runavg <- function(series, window) {
  x <- .ardolin_series(series)
  .C(.ardolin_symbol("runAVG"), length(x), x, .ardolin_count(window, "window"),
     out = double(length(x)), NAOK = TRUE)$out
}

# coefficients in the library's window-slot order: slot 0 the nearest value
# before the centre, .., slot h the centre, slots h+1 .. 2h the values after.
ardolin_savgol <- function(series, coefficients) {
  x <- .ardolin_series(series)
  k <- length(coefficients)
  if (k %% 2 != 1) stop("ardolin: savgol needs an odd number of coefficients")
  .C(.ardolin_symbol("SavGol"), length(x), x, as.double(coefficients), k,
     out = double(length(x)), NAOK = TRUE)$out
}

.ardolin_fit <- function(name, minimum, series, a, b) {
  x <- .ardolin_series(series)
  if (length(x) < minimum) stop("ardolin: ", name, " needs at least ", minimum, " values")
  .C(.ardolin_symbol(name), length(x), x, as.double(a), as.double(b),
     out = double(length(x)), NAOK = TRUE)$out
}

ardolin_gauss <- function(series, width_scale, offset) {
  x <- .ardolin_series(series)
  if (length(x) < 8) stop("ardolin: gauss needs at least 8 values")
  # The third argument is reserved and never read.
  .C(.ardolin_symbol("gauss"), length(x), x, double(1), as.double(width_scale),
     as.double(offset), out = double(length(x)), NAOK = TRUE)$out
}

ardolin_asymgauss <- function(series, width_scale, offset) {
  x <- .ardolin_series(series)
  if (length(x) < 5) stop("ardolin: asymgauss needs at least 5 values")
  .C(.ardolin_symbol("asymgauss"), length(x), x, double(1), as.double(width_scale),
     as.double(offset), out = double(length(x)), NAOK = TRUE)$out
}

ardolin_sigmoid <- function(series, baseline, amplitude) {
  .ardolin_fit("sigmoid", 1, series, baseline, amplitude)
}

# Quality words and packed YYMMDD dates, one integer at a time.
.ardolin_cell <- function(name, values) {
  sym <- .ardolin_symbol(name)
  vapply(as.integer(values), function(v) .C(sym, v, out = integer(1))$out, integer(1))
}
ardolin_land_water <- function(words) .ardolin_cell("getLandWater", words)
ardolin_cloud_mask <- function(words) .ardolin_cell("getCloudmask", words)
ardolin_day_number <- function(words) .ardolin_cell("getDayNo", words)
ardolin_date2doy <- function(dates) .ardolin_cell("date2doy", dates)
ardolin_days_in_year <- function(dates) .ardolin_cell("getDaysCount", dates)
