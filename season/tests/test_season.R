# ardolin_season_metrics from R: a data.frame per series and season, NA for a
# series without data, stop() naming a bad argument. Usage:
#   Rscript test_season.R <core library> <batch library> <season library> <folder of ardolin_season.R>
args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 4) stop("usage: test_season.R CORE BATCH SEASON RFOLDER")
dyn.load(args[1])
dyn.load(args[2])
source(file.path(args[4], "ardolin_season.R"))
ardolin_season_load(args[3])

d <- seq(as.Date("2001-01-01"), as.Date("2003-12-31"), by = 16)
t <- as.numeric(format(d, "%j")) - 1
v <- 0.15 + 0.6 * exp(-0.5 * ((t - 190) / ifelse(t <= 190, 28, 45))^2)
m <- ardolin_season_metrics(rbind(a = v, b = NA * v), d)
stopifnot(nrow(m) == 6, identical(m$series, rep(c("a", "b"), each = 3)),
          identical(m$season, rep(2001:2003, 2)),
          all(abs(m$pos[1:3] - 191) <= 1), all(is.na(m$sos[4:6])), all(m$status[4:6] == 1))
# YYYYMMDD, YYMMDD and YYYY-MM-DD name the same days as the Date values.
for (same in list(as.integer(format(d, "%Y%m%d")), as.integer(format(d, "%y%m%d")),
                  format(d, "%Y-%m-%d"))) {
  stopifnot(identical(ardolin_season_metrics(v, same)$sos, m$sos[1:3]))
}
# A date at fault: its place and value in the message.
bad <- d
bad[5] <- NA
e <- tryCatch(ardolin_season_metrics(v, bad), error = conditionMessage)
stopifnot(grepl("^dates: date 5 \\(NA\\): not a date", e))
e <- tryCatch(ardolin_season_metrics(v, rev(d)), error = conditionMessage)
stopifnot(grepl("^dates: date 2 \\(2003-12-09\\): not after", e))
e <- tryCatch(ardolin_season_metrics(v, replace(as.integer(format(d, "%Y%m%d")), 3, 20010230)),
              error = conditionMessage)
stopifnot(grepl("^dates: date 3 \\(20010230\\): not a date", e))
e <- tryCatch(ardolin_season_metrics(v, d, threshold = 2), error = conditionMessage)
stopifnot(grepl("^threshold:", e))
# Weights: rep(w, n) weighs every series alike, the same as the matrix of
# the values' shape (by rows or by columns); it was read as series x n
# weights past its end. Any other shape stops naming weights.
x <- rbind(a = v, b = 0.9 * v, c = 0.8 * v)
w <- rep(1, length(v))
w[seq(1, length(v), 4)] <- 0
full <- ardolin_season_metrics(x, d, weights = matrix(w, nrow(x), length(v), byrow = TRUE))
stopifnot(all(full$status == 0))
for (k in 1:3) {
  stopifnot(identical(ardolin_season_metrics(x[k, ], d, weights = w)$sos,
                      full$sos[full$series == rownames(x)[k]]))
}
stopifnot(identical(ardolin_season_metrics(x, d, weights = w), full),
          identical(ardolin_season_metrics(t(x), d, weights = w, by = 2)$sos, full$sos))
for (bad in list(w[-1], matrix(1, 2, length(v)), t(matrix(1, 3, length(v))), "1")) {
  e <- tryCatch({ ardolin_season_metrics(x, d, weights = bad); "" }, error = conditionMessage)
  stopifnot(grepl("^weights: ", e))
}
# Values beyond +-1e100 stop naming values and the limit (their RMSE was
# infinite); a season varying by less than 1e-3 has status 7 (it was the
# seed, status 0).
e <- tryCatch({ ardolin_season_metrics(v * 1e160, d); "" }, error = conditionMessage)
stopifnot(grepl("^values: .*1e100", e))
tiny <- ardolin_season_metrics(v * 1e-160, d)
stopifnot(all(tiny$status == 7), all(is.na(tiny$sos)))
# Arguments that are no whole number, or NA, stop naming the argument and
# the value (season_start 1.5 was cut to 1, threads NA ran on every core, an
# NA among number dates stopped in an if).
numbers <- as.integer(format(d, "%Y%m%d"))
numbers[5] <- NA
texts <- format(d, "%Y-%m-%d")
texts[5] <- NA
cases <- list(
  list(list(v, d, season_start = 1.5), "^season_start: .*1\\.5"),
  list(list(v, d, season_start = NA), "^season_start: .*NA"),
  list(list(v, d, season_start = 400), "^season_start: .*\\(season_start = 400\\)"),
  list(list(v, d, threads = NA), "^threads: .*NA"),
  list(list(v, d, threads = 2.5), "^threads: .*2\\.5"),
  list(list(v, d, refits = 3e9), "^refits: .*3e\\+09"),
  list(list(v, d, threshold = NA), "^threshold: .*NA"),
  list(list(v, d, by = 3), "^by: .*3"),
  list(list(v, numbers), "^dates: date 5 \\(NA\\): not a date"),
  list(list(v, texts), "^dates: date 5 \\(NA\\): not a date"))
for (case in cases) {
  e <- tryCatch({ do.call(ardolin_season_metrics, case[[1]]); "" }, error = conditionMessage)
  if (!grepl(case[[2]], e)) stop("expected ", case[[2]], ", got '", e, "'")
}
# A season library of another version than ardolin_season.R is refused with
# one line naming both versions and the path.
expected <- .ardolin_season_version
.ardolin_season_version <- "9.9.9"
e <- tryCatch({ ardolin_season_load(args[3]); "" }, error = conditionMessage)
.ardolin_season_version <- expected
stopifnot(!grepl("\n", e), grepl(paste0(args[3], " is version ", expected,
                                        ", this ardolin_season.R is version 9.9.9"), e, fixed = TRUE))
stopifnot(nrow(ardolin_season_metrics(v, d)) == 3)
cat("R season tests passed\n")
