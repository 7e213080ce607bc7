# ardolin seasons from R: phenology metrics of every season of every series,
# through the season library's by-address entry points (.C).
#
#   ardolin_season_load("path/to/libardolin_season.so.0.2")
#   m <- ardolin_season_metrics(ndvi, as.Date(dates))
#
# values: a vector (one series) or a matrix with one series per row (by = 2:
# one per column), NA missing; dates: Date values, YYYY-MM-DD texts or
# YYYYMMDD / YYMMDD integers, one per period, increasing. Returns a data.frame with one row per series and
# season slot: series, season (the year of the peak), slot, the metrics sos ..
# status, the fitted parameters p1 .. p6 and grid_rmse; NA where a season
# has no metrics (its status says why).

.ardolin_season <- new.env()

# The version of this file: the season library it loads must be the same
# (its options and entry points may change from one 0.x release to the
# next). A library of another version is refused, and stays unused.
.ardolin_season_version <- "0.2.0"

# The batch layer (the date reader) is loaded too when it lies beside the
# season library; otherwise its symbols are looked up in the libraries R has
# loaded already.
ardolin_season_load <- function(path = Sys.getenv("ARDOLIN_SEASON_LIBRARY",
                                                  "libardolin_season.so.0.2"),
                                batch = file.path(dirname(path), "libardolin_batch.so.0.2")) {
  if (file.exists(batch)) .ardolin_season$batch <- dyn.load(batch)
  dll <- dyn.load(path)
  sym <- tryCatch(getNativeSymbolInfo("ardolin_season_version_byref", dll),
                  error = function(e) NULL)
  found <- if (is.null(sym)) "older than 0.2.0 (it has no version)" else
    .C(sym, text = strrep(" ", 63), 64L)$text
  if (!identical(found, .ardolin_season_version))
    stop("ardolin: ", path, " is version ", found, ", this ardolin_season.R is version ",
         .ardolin_season_version, "; load the season library of version ",
         .ardolin_season_version, call. = FALSE)
  .ardolin_season$dll <- dll
  invisible(path)
}

.ardolin_season_symbol <- function(name) {
  if (is.null(.ardolin_season$dll)) ardolin_season_load()
  getNativeSymbolInfo(name, .ardolin_season$dll)
}

.ardolin_season_batch_symbol <- function(name) {
  if (is.null(.ardolin_season$dll)) ardolin_season_load()
  if (is.null(.ardolin_season$batch)) getNativeSymbolInfo(name)
  else getNativeSymbolInfo(name, .ardolin_season$batch)
}

.ardolin_season_text <- function(status) {
  trimws(.C(.ardolin_season_symbol("ardolin_season_status_text_byref"), as.integer(status),
            text = strrep(" ", 200), 201L)$text)
}

.ardolin_season_stop <- function(status) {
  if (status == 0L) return(invisible())
  stop(.ardolin_season_text(status), call. = FALSE)
}

# Day numbers (days since 1970-01-01, the origin of R's Date) through the
# batch layer's date reader: Date values (read as their YYYY-MM-DD),
# YYYY-MM-DD texts, or YYMMDD / YYYYMMDD numbers, all of one kind and
# increasing. A date at fault stops with its place and its value.
.ardolin_season_days <- function(dates) {
  texts <- inherits(dates, "Date") || is.character(dates)
  values <- if (inherits(dates, "Date")) format(dates, "%Y-%m-%d") else dates
  name <- if (texts) "ardolin_batch_read_date_texts_byref" else "ardolin_batch_read_dates_byref"
  given <- if (texts) as.character(values) else as.double(values)
  r <- .C(.ardolin_season_batch_symbol(name), length(given), given, -1L, 0L, 1L,
          days = double(length(given)), found = integer(1), at = integer(1),
          status = integer(1), NAOK = TRUE)
  if (r$status == 0L) return(r$days)
  text <- .ardolin_season_text(r$status)
  if (r$at < 0L) stop(text, call. = FALSE)
  stop(sprintf("dates: date %d (%s): %s", r$at + 1L, format(values[r$at + 1L]),
               sub("^dates: ", "", text)), call. = FALSE)
}

.ardolin_season_fields <- c("year", "sos", "eos", "pos", "peak", "base", "amplitude", "los",
                            "rate_up", "rate_down", "integral", "integral_above_base", "rmse",
                            "n_valid", "status", "p1", "p2", "p3", "p4", "p5", "p6", "grid_rmse")

ardolin_season_metrics <- function(values, dates, model = c("asymgauss", "doublelogistic"),
                                   seasons = c("calendar", "detect"), season_start = 1L,
                                   threshold = 0.2, min_valid = -1L, width_scale = 0.1,
                                   refits = 2L, weights = NULL, by = 1L, threads = 0L) {
  model <- match.arg(model)
  seasons <- match.arg(seasons)
  x <- if (is.matrix(values)) values else matrix(values, nrow = 1L)
  if (by == 2L) x <- t(x)
  n <- ncol(x)
  if (length(dates) != n) stop(sprintf("dates: %d dates for series of %d values", length(dates), n),
                               call. = FALSE)
  days <- .ardolin_season_days(dates)
  ints <- as.integer(c(match(model, c("asymgauss", "doublelogistic")) - 1L,
                       match(seasons, c("calendar", "detect")) - 1L,
                       season_start, min_valid, refits))
  layout <- function(room) {
    .C(.ardolin_season_symbol("ardolin_season_layout_byref"), n, days, ints[1], ints[2],
       ints[3], slots = as.integer(room), year = integer(room), index = integer(room),
       status = integer(1))
  }
  l <- layout(0L)
  .ardolin_season_stop(l$status)
  l <- layout(l$slots)
  .ardolin_season_stop(l$status)
  slots <- l$slots
  pixels <- nrow(x)
  v <- as.double(t(x))
  v[is.na(v)] <- NaN
  w <- if (is.null(weights)) double(1) else as.double(t(if (by == 2L) t(weights) else weights))
  w[is.na(w)] <- 0
  fields <- length(.ardolin_season_fields)
  r <- .C(.ardolin_season_symbol("ardolin_season_run_byref"), as.integer(pixels), n, v,
          as.integer(!is.null(weights)), w, days, ints,
          as.double(c(threshold, width_scale, 0.25, 30, 90, 0.2)), as.integer(slots),
          out = double(pixels * slots * fields), as.integer(threads), status = integer(1),
          NAOK = TRUE)
  .ardolin_season_stop(r$status)
  m <- matrix(r$out, ncol = fields, byrow = TRUE, dimnames = list(NULL, .ardolin_season_fields))
  m[is.nan(m)] <- NA
  ids <- if (!is.null(rownames(x))) rownames(x) else seq_len(pixels)
  data.frame(series = rep(ids, each = slots), season = as.integer(m[, "year"]),
             slot = rep(l$index, times = pixels), m[, -1, drop = FALSE],
             stringsAsFactors = FALSE)
}
