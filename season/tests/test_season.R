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
