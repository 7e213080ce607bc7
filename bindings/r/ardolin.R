# R functions over the ardolin batch layer (libardolin_batch), through .C.
# The batch layer's by-address entry points (ardolin_batch_*_byref) take
# every argument by address, as .C passes them, and check every parameter
# exactly as for every other host; a refusal comes back in a status cell and
# becomes stop() with the batch layer's own text. Source this file, then
# call ardolin_load() once:
#
#   source("bindings/r/ardolin.R")
#   ardolin_load("/usr/local/lib/libardolin_batch.so.0.2")
#   ardolin_bise(c(4, 5, 2, 6, 5), window = 3)   # NA  5 NA  6  5
#
# A series is a numeric vector; a matrix holds one series per row (by =
# "column": per column) and comes back with its dims and dimnames. NA (and
# NaN) in is a missing observation and NA out is a gap (gaps = "marker"
# hands the values to the library as they are, and its gap marker -1 comes
# back). Series run on threads threads of the batch layer's pool (0: one
# per core).

.ardolin <- new.env()

# The version of this file: the batch layer it loads must be the same (its
# entry points and their arguments may change from one 0.x release to the
# next).
.ardolin_version <- "0.2.0"

# The version of a loaded library, through its by-address version function.
.ardolin_library_version <- function(dll, symbol) {
  sym <- tryCatch(getNativeSymbolInfo(symbol, dll), error = function(e) NULL)
  if (is.null(sym)) return("older than 0.2.0 (it has no version)")
  .C(sym, text = strrep(" ", 63), 64L)$text
}

# The table of operations' reader (ardolin_table.R), beside this file.
local({
  files <- Filter(Negate(is.null), lapply(sys.frames(), function(f) f$ofile))
  here <- if (length(files) > 0) dirname(files[[length(files)]]) else "."
  sys.source(file.path(here, "ardolin_table.R"), envir = parent.env(environment()))
})

# The core, libardolin.so.0, is loaded first when it lies beside the batch
# layer, so the loader finds it by its SONAME. A batch layer of another
# version is refused, and stays unused.
ardolin_load <- function(path = Sys.getenv("ARDOLIN_BATCH_LIBRARY", "libardolin_batch.so.0.2"),
                         core = file.path(dirname(path), "libardolin.so.0")) {
  if (file.exists(core)) .ardolin$core <- dyn.load(core)
  dll <- dyn.load(path)
  found <- .ardolin_library_version(dll, "ardolin_batch_version_byref")
  if (!identical(found, .ardolin_version))
    stop("ardolin: ", path, " is version ", found, ", this ardolin.R is version ",
         .ardolin_version, "; load the batch library of version ", .ardolin_version,
         call. = FALSE)
  .ardolin$dll <- dll
  .ardolin$symbols <- list()
  .ardolin$table <- NULL
  invisible(.ardolin$dll)
}

# The batch layer's table of operations, read once after loading.
.ardolin_table <- function() {
  if (is.null(.ardolin$table))
    .ardolin$table <- .ardolin_read_table(.ardolin_symbol("ardolin_batch_op_table_text_byref"))
  .ardolin$table
}

.ardolin_symbol <- function(name) {
  if (is.null(.ardolin$dll)) stop("ardolin: call ardolin_load() first", call. = FALSE)
  sym <- .ardolin$symbols[[name]]
  if (is.null(sym)) {
    sym <- getNativeSymbolInfo(name, .ardolin$dll)
    .ardolin$symbols[[name]] <- sym
  }
  sym
}

# The batch layer's one-line text for a status code.
ardolin_status_text <- function(status) {
  capacity <- 256L
  .C(.ardolin_symbol("ardolin_batch_status_text_byref"), as.integer(status),
     text = strrep(" ", capacity), capacity)$text
}

# stop() with the batch layer's text, the R argument it names (by default
# what the status refuses in the row of kind and name, by the table) and,
# from values (a named list), the value given.
.ardolin_refuse <- function(fun, status, argument = NULL, values = list(), row = NULL) {
  if (is.null(argument))
    argument <- .ardolin_argument_of(.ardolin_table(), status, row[1], row[2])
  text <- ardolin_status_text(status)
  if (is.na(argument)) stop(fun, ": ", text, call. = FALSE)
  value <- values[[argument]]
  given <- if (is.null(value)) "" else
    paste0(" = ", paste(format(utils::head(value, 4)), collapse = ", "),
           if (length(value) > 4) ", ..." else "")
  stop(fun, ": ", text, " (argument ", argument, given, ")", call. = FALSE)
}

# Conversions only: whether a value is acceptable is the batch layer's
# decision. NA stands for no number and is refused there.
.ardolin_int <- function(value, name) {
  if (length(value) != 1 || !(is.numeric(value) || is.logical(value)))
    stop("ardolin: ", name, " must be one number", call. = FALSE)
  if (!is.finite(value)) return(NA_integer_)
  if (value != round(value) || abs(value) > .Machine$integer.max)
    stop("ardolin: ", name, " must be a whole number that fits an int, got ", value,
         call. = FALSE)
  as.integer(value)
}

.ardolin_real <- function(value, name) {
  if (length(value) != 1 || !(is.numeric(value) || is.logical(value)))
    stop("ardolin: ", name, " must be one number", call. = FALSE)
  as.double(value)
}

# The gaps choice of every series call: its names and values (those of
# ardolin_batch_gaps) from the table's "series" call, "na" R's word for NaN.
.ardolin_gaps <- function() {
  p <- .ardolin_parameters_of(.ardolin_table(), "call", "series")
  .ardolin_choices(p$choices[p$name == "gaps"])
}

# A vector or matrix as the batch layer's stack: series after series.
.ardolin_stack <- function(series, by) {
  if (!(is.numeric(series) || is.logical(series)))
    stop("ardolin: a series must be numeric", call. = FALSE)
  if (is.matrix(series)) {
    if (by == "row")
      return(list(x = as.double(t(series)), pixels = nrow(series), n = ncol(series)))
    return(list(x = as.double(series), pixels = ncol(series), n = nrow(series)))
  }
  if (!is.null(dim(series)) && length(dim(series)) > 1)
    stop("ardolin: series must be a vector or a matrix", call. = FALSE)
  list(x = as.double(series), pixels = 1L, n = length(series))
}

# The output in the input's shape.
.ardolin_unstack <- function(out, series, by) {
  if (!is.matrix(series)) {
    names(out) <- names(series)
    return(out)
  }
  m <- matrix(out, nrow = nrow(series), ncol = ncol(series), byrow = by == "row")
  dimnames(m) <- dimnames(series)
  m
}

# The batch layer's verdict on what a call gave its row (kind, name): the
# arguments given (a named list, NULL for not given) must be the row's,
# alternatives unmixed, none required missing; the row's parameters passed
# in ... (those the call has no argument of its own for) are judged
# against their limits.
.ardolin_check <- function(fun, kind, name, given, extra = list()) {
  given <- c(given, extra)
  names_given <- names(given)[!vapply(given, is.null, NA)]
  if (any(!nzchar(names_given)))
    stop(fun, ": every argument after the series needs a name", call. = FALSE)
  r <- .C(.ardolin_symbol("ardolin_batch_op_check_byref"), kind, name,
          paste(names_given, collapse = ","), 2L, message = strrep(" ", 255), 256L,
          status = integer(1))
  if (r$status != 0L) stop(fun, ": ", trimws(r$message), call. = FALSE)
  p <- .ardolin_parameters_of(.ardolin_table(), kind, name)
  row <- .C(.ardolin_symbol("ardolin_batch_op_find_byref"), kind, name, row = integer(1))$row
  for (argument in names(extra)) {
    index <- match(argument, p$r) - 1L
    status <- .C(.ardolin_symbol("ardolin_batch_op_check_value_byref"), row, index,
                 .ardolin_real(extra[[argument]], argument), status = integer(1))$status
    if (status != 0L) .ardolin_refuse(fun, status, argument, extra)
  }
}

# Runs ardolin_batch_<name>_byref(pixels, n, in, params..., out, gaps,
# threads, status) over the series; kind is the row's ("filter", "fit").
.ardolin_run <- function(name, kind, series, params, by, gaps, threads, names = NULL,
                         values = list()) {
  by <- match.arg(by, c("row", "column"))
  choices <- .ardolin_gaps()
  g <- choices[[match.arg(gaps, names(choices))]]
  s <- .ardolin_stack(series, by)
  r <- do.call(.C, c(list(.ardolin_symbol(paste0("ardolin_batch_", name, "_byref")),
                          as.integer(s$pixels), as.integer(s$n), s$x),
                     params,
                     list(out = double(length(s$x)), g, .ardolin_int(threads, "threads"),
                          status = integer(1), NAOK = TRUE)))
  if (r$status != 0L) {
    status <- as.character(r$status)
    .ardolin_refuse(paste0("ardolin_", name), r$status,
                    if (!is.null(names) && !is.null(names[[status]])) names[[status]], values,
                    c(kind, name))
  }
  out <- r$out
  # The batch layer writes NaN for a gap; R's own missing value is NA.
  if (g == choices[["na"]]) out[is.nan(out)] <- NA_real_
  .ardolin_unstack(out, series, by)
}

# Parameters the table adds to a row beyond a function's own arguments go
# in ...; the table judges them.
ardolin_bise <- function(series, window, by = "row", gaps = "na", threads = 0, ...) {
  .ardolin_check("ardolin_bise", "filter", "bise", list(window = window), list(...))
  .ardolin_run("bise", "filter", series, list(.ardolin_int(window, "window")), by, gaps, threads,
               values = list(window = window))
}

# With gaps = "marker" the library prints "Unvalid position.." /
# "Not enough values.." on standard output for each element it cannot
# average.
ardolin_runavg <- function(series, window, by = "row", gaps = "na", threads = 0, ...) {
  .ardolin_check("ardolin_runavg", "filter", "runavg", list(window = window), list(...))
  .ardolin_run("runavg", "filter", series, list(.ardolin_int(window, "window")), by, gaps,
               threads, values = list(window = window))
}

# Least-squares Savitzky-Golay weights in the library's window-slot order
# (slot 0 the nearest value before the centre, .., slot h the centre, slots
# h+1 .. 2h the values after), evaluated at the element itself (at =
# "element", which removes the library's one-period shift where the window
# holds no gap), at the window's "centre", or a whole number of periods
# from the centre.
ardolin_savgol_coefficients <- function(window_length, polyorder, at = "element") {
  w <- .ardolin_int(window_length, "window_length")
  t <- .ardolin_table()
  position <- if (is.character(at)) {
    p <- .ardolin_parameters_of(t, "filter", "savgol")
    choices <- .ardolin_choices(p$choices[p$name == "at"])
    choices[[match.arg(at, names(choices))]]
  } else .ardolin_int(at, "at")
  r <- .C(.ardolin_symbol("ardolin_batch_savgol_coefficients_byref"), w,
          .ardolin_int(polyorder, "polyorder"), position,
          out = double(max(1L, w, na.rm = TRUE)), status = integer(1))
  if (r$status != 0L) {
    # Weights too many for the series are refused in window_length's name.
    .ardolin_refuse("ardolin_savgol_coefficients", r$status,
                    if (r$status == .ardolin_status_code(t, "BAD_COEFFICIENTS")) "window_length",
                    list(window_length = window_length, polyorder = polyorder, at = at),
                    c("filter", "savgol"))
  }
  r$out
}

# Weights of your own (coefficients, in the library's slot order) or
# least-squares ones (window_length and polyorder, evaluated at at).
ardolin_savgol <- function(series, coefficients = NULL, window_length = NULL,
                           polyorder = NULL, at = "element", by = "row", gaps = "na",
                           threads = 0, ...) {
  .ardolin_check("ardolin_savgol", "filter", "savgol",
                 list(coefficients = coefficients, window_length = window_length,
                      polyorder = polyorder), list(...))
  source <- "coefficients"
  if (is.null(coefficients)) {
    coefficients <- ardolin_savgol_coefficients(window_length, polyorder, at)
    source <- "window_length"
  }
  if (!is.numeric(coefficients) || !is.null(dim(coefficients)))
    stop("ardolin: coefficients must be a numeric vector", call. = FALSE)
  count <- length(coefficients)
  bad <- as.character(.ardolin_status_code(.ardolin_table(), "BAD_COEFFICIENTS"))
  .ardolin_run("savgol", "filter", series,
               list(if (count) as.double(coefficients) else double(1), as.integer(count)),
               by, gaps, threads, names = stats::setNames(list(source), bad),
               values = list(coefficients = coefficients, window_length = window_length))
}

.ardolin_fit <- function(name, series, a, a_name, b, b_name, min_valid, by, gaps, threads,
                         extra) {
  given <- stats::setNames(list(a, b, min_valid), c(a_name, b_name, "min_valid"))
  .ardolin_check(paste0("ardolin_", name), "fit", name, given, extra)
  .ardolin_run(name, "fit", series,
               list(.ardolin_real(a, a_name), .ardolin_real(b, b_name),
                    .ardolin_int(min_valid, "min_valid")),
               by, gaps, threads,
               values = stats::setNames(list(a, b, min_valid), c(a_name, b_name, "min_valid")))
}

# The fits: a series with fewer than min_valid observations > 0 is NA
# throughout (a gap).
ardolin_gauss <- function(series, width_scale, offset, min_valid = 1, by = "row",
                          gaps = "na", threads = 0, ...) {
  .ardolin_fit("gauss", series, width_scale, "width_scale", offset, "offset", min_valid,
               by, gaps, threads, list(...))
}

ardolin_asymgauss <- function(series, width_scale, offset, min_valid = 1, by = "row",
                              gaps = "na", threads = 0, ...) {
  .ardolin_fit("asymgauss", series, width_scale, "width_scale", offset, "offset", min_valid,
               by, gaps, threads, list(...))
}

ardolin_sigmoid <- function(series, baseline, amplitude, min_valid = 1, by = "row",
                            gaps = "na", threads = 0, ...) {
  .ardolin_fit("sigmoid", series, baseline, "baseline", amplitude, "amplitude", min_valid,
               by, gaps, threads, list(...))
}

# Quality words and packed YYMMDD dates, one integer at a time, through the
# core's own by-address operations.
.ardolin_cell <- function(name, values) {
  sym <- .ardolin_symbol(name)
  vapply(as.integer(values), function(v) .C(sym, v, out = integer(1))$out, integer(1))
}
ardolin_land_water <- function(words) .ardolin_cell("getLandWater", words)
ardolin_cloud_mask <- function(words) .ardolin_cell("getCloudmask", words)
ardolin_day_number <- function(words) .ardolin_cell("getDayNo", words)
ardolin_date2doy <- function(dates) .ardolin_cell("date2doy", dates)
ardolin_days_in_year <- function(dates) .ardolin_cell("getDaysCount", dates)
