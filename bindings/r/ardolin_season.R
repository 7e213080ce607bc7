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

# The table of operations' reader (ardolin_table.R), beside this file.
local({
  files <- Filter(Negate(is.null), lapply(sys.frames(), function(f) f$ofile))
  here <- if (length(files) > 0) dirname(files[[length(files)]]) else "."
  sys.source(file.path(here, "ardolin_table.R"), envir = parent.env(environment()))
})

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
  .ardolin_season$table <- NULL
  invisible(path)
}

# A function of the batch layer, from its library loaded beside (or before).
.ardolin_season_batch_symbol <- function(name) {
  if (is.null(.ardolin_season$dll)) ardolin_season_load()
  dll <- .ardolin_season$batch
  if (is.null(dll)) getNativeSymbolInfo(name) else getNativeSymbolInfo(name, dll)
}

# The table of operations with the season layer's rows, read once.
.ardolin_season_table <- function() {
  if (is.null(.ardolin_season$dll)) ardolin_season_load()
  if (is.null(.ardolin_season$table)) {
    .ardolin_season$table <-
      .ardolin_read_table(.ardolin_season_batch_symbol("ardolin_batch_op_table_text_byref"))
  }
  .ardolin_season$table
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

# stop() with the season layer's text for a status other than 0, and the
# value given (from the named list given) for the argument the table says
# the status refuses.
.ardolin_season_stop <- function(status, given = list()) {
  if (status == 0L) return(invisible())
  text <- .ardolin_season_text(status)
  argument <- .ardolin_argument_of(.ardolin_season_table(), status, "season", "season")
  value <- if (!is.na(argument)) given[[argument]]
  if (!is.null(value)) text <- paste0(text, " (", argument, " = ", format(value), ")")
  stop(text, call. = FALSE)
}

# One whole number that fits an int (NULL stays NULL: the table's default),
# else stop() naming the argument and the value.
.ardolin_season_int <- function(value, name) {
  if (is.null(value)) return(NULL)
  if (length(value) != 1 || !is.numeric(value) || is.na(value) || !is.finite(value) ||
      value != round(value) || abs(value) > .Machine$integer.max)
    stop(name, ": must be one whole number, not ", .ardolin_season_shown(value), call. = FALSE)
  as.integer(value)
}

# One number, not NA (its limits are the season layer's to check).
.ardolin_season_real <- function(value, name) {
  if (is.null(value)) return(NULL)
  if (length(value) != 1 || !is.numeric(value) || is.na(value))
    stop(name, ": must be one number, not ", .ardolin_season_shown(value), call. = FALSE)
  as.double(value)
}

.ardolin_season_shown <- function(value) {
  if (length(value) == 0) return(paste0(class(value)[1], "(0)"))
  shown <- paste(format(utils::head(value, 4)), collapse = ", ")
  if (length(value) > 4) shown <- paste0(shown, ", ...")
  if (length(value) > 1) paste0("c(", shown, ")") else shown
}

# The weights, one per value in the order of the values handed over (series
# after series): NULL; a vector of one weight per period, applied to every
# series; or the values' own shape (a matrix as values is, or a vector as
# long as the one series). Anything else stops naming weights.
.ardolin_season_weights <- function(weights, values, pixels, n, by) {
  if (!is.matrix(values)) values <- matrix(values, nrow = 1L)
  if (is.null(weights)) return(NULL)
  if (!(is.numeric(weights) || is.logical(weights)))
    stop("weights: must be numbers, not ", class(weights)[1], call. = FALSE)
  shape <- function(x) if (is.null(dim(x))) paste("a vector of", length(x)) else
    paste(dim(x), collapse = " x ")
  w <- NULL
  if (is.null(dim(weights)) && length(weights) == n) {
    w <- rep(as.double(weights), times = pixels)
  } else if (identical(as.integer(dim(weights)), dim(values))) {
    w <- as.double(t(if (by == 2L) t(weights) else weights))
  }
  if (is.null(w))
    stop(sprintf(paste("weights: %s for values of %s; give %d, one a period for every",
                       "series, or the values' shape"), shape(weights), shape(values), n),
         call. = FALSE)
  w[is.na(w)] <- 0
  w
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

# The fields of a season's result, in the order the season layer writes them.
.ardolin_season_fields <- function(t) {
  f <- .ardolin_rows(t, "field")
  f$name[order(f$value)]
}

# The code of a model or cut by its name (NULL: the one of code 0), refused
# in the table's words otherwise.
.ardolin_season_choice <- function(t, kind, name) {
  if (is.null(name)) return(0L)
  if (!is.character(name) || length(name) != 1)
    stop(kind, ": must be one name", call. = FALSE)
  r <- .C(.ardolin_season_batch_symbol("ardolin_batch_op_check_byref"), kind, name, "", 2L,
          message = strrep(" ", 255), 256L, status = integer(1))
  if (r$status != 0L) stop(trimws(r$message), call. = FALSE)
  rows <- .ardolin_rows(t, kind)
  rows$value[rows$name == name]
}

# The options as the by-address run takes them: two arrays whose slots the
# table's layouts name, every option not given at the table's default.
.ardolin_season_arrays <- function(t, given) {
  p <- .ardolin_parameters_of(t, "season", "season")
  value <- function(n) if (!is.null(given[[n]])) given[[n]] else p$default[p$name == n]
  ints <- .ardolin_slots(t, "ardolin_season_run_byref ints")
  doubles <- .ardolin_slots(t, "ardolin_season_run_byref doubles")
  list(ints = vapply(names(ints)[order(ints)], function(n) as.integer(value(n)), 1L),
       doubles = vapply(names(doubles)[order(doubles)], function(n) as.double(value(n)), 1))
}

# model, seasons: a name of the table's models and cuts (NULL: asymgauss,
# calendar); season_start .. refits: NULL for the table's default, else one
# number (whole for season_start, min_valid, refits, threads). weights: 0
# to 1 per value (NA counts as 0), a matrix of the values' shape, or one
# weight per period for every series. Values beyond +-1e100 stop; a season
# whose valid values vary by less than 1e-3 gets status 7 and no metrics.
ardolin_season_metrics <- function(values, dates, model = NULL, seasons = NULL,
                                   season_start = NULL, threshold = NULL, min_valid = NULL,
                                   width_scale = NULL, refits = NULL, weights = NULL, by = 1L,
                                   threads = 0L) {
  t <- .ardolin_season_table()
  by <- .ardolin_season_int(by, "by")
  if (!by %in% 1:2)
    stop("by: must be 1 (a series per row) or 2 (a series per column), not ", by, call. = FALSE)
  threads <- .ardolin_season_int(threads, "threads")
  given <- list(season_start = .ardolin_season_int(season_start, "season_start"),
                threshold = .ardolin_season_real(threshold, "threshold"),
                min_valid = .ardolin_season_int(min_valid, "min_valid"),
                width_scale = .ardolin_season_real(width_scale, "width_scale"),
                refits = .ardolin_season_int(refits, "refits"))
  x <- if (is.matrix(values)) values else matrix(values, nrow = 1L)
  if (by == 2L) x <- t(x)
  n <- ncol(x)
  if (length(dates) != n) stop(sprintf("dates: %d dates for series of %d values", length(dates), n),
                               call. = FALSE)
  days <- .ardolin_season_days(dates)
  a <- .ardolin_season_arrays(t, c(list(model = .ardolin_season_choice(t, "model", model),
                                        seasons = .ardolin_season_choice(t, "seasons", seasons)),
                                   given))
  ints <- a$ints
  layout <- function(room) {
    .C(.ardolin_season_symbol("ardolin_season_layout_byref"), n, days, ints[["model"]],
       ints[["seasons"]], ints[["season_start"]], slots = as.integer(room),
       year = integer(room), index = integer(room), status = integer(1))
  }
  l <- layout(0L)
  .ardolin_season_stop(l$status, given)
  l <- layout(l$slots)
  .ardolin_season_stop(l$status, given)
  slots <- l$slots
  pixels <- nrow(x)
  v <- as.double(t(x))
  v[is.na(v)] <- NaN
  w <- .ardolin_season_weights(weights, values, pixels, n, by)
  names_ <- .ardolin_season_fields(t)
  fields <- length(names_)
  r <- .C(.ardolin_season_symbol("ardolin_season_run_byref"), as.integer(pixels), n, v,
          if (is.null(w)) double(1) else w, length(w), days, unname(ints), unname(a$doubles),
          as.integer(slots),
          out = double(pixels * slots * fields), as.integer(threads), status = integer(1),
          NAOK = TRUE)
  .ardolin_season_stop(r$status)
  m <- matrix(r$out, ncol = fields, byrow = TRUE, dimnames = list(NULL, names_))
  m[is.nan(m)] <- NA
  ids <- if (!is.null(rownames(x))) rownames(x) else seq_len(pixels)
  data.frame(series = rep(ids, each = slots), season = as.integer(m[, "year"]),
             slot = rep(l$index, times = pixels), m[, -1, drop = FALSE],
             stringsAsFactors = FALSE)
}
