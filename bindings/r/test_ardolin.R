# Loads the batch layer into R with dyn.load and checks the .C calls of
# ardolin.R: known answers (NA gaps and the library's own markers), matrices
# by row and by column, refusals with the batch layer's texts. Usage:
#   Rscript test_ardolin.R <path of libardolin_batch.so> <folder of ardolin.R>
args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 2) stop("usage: test_ardolin.R BATCH_LIBRARY RFOLDER")
source(file.path(args[2], "ardolin.R"))
ardolin_load(args[1])

G <- -1
spike <- c(0.5, 1.0, 0.25, 1.0, 0.5, 1.0, 0.25, 0.75)
cases <- list(
  list("bise 4 5 2 6 5", function() ardolin_bise(c(4, 5, 2, 6, 5), 3), c(NA, 5, NA, 6, 5)),
  list("bise marker", function() ardolin_bise(c(4, 5, 2, 6, 5), 3, gaps = "marker"), c(G, 5, G, 6, 5)),
  list("bise rising", function() ardolin_bise(c(1, 2, 3), 3, gaps = "marker"), c(G, G, 3)),
  list("bise window 1", function() ardolin_bise(c(1, 2, 3), 1), c(1, 2, 3)),
  list("bise NA in", function() ardolin_bise(c(5, NA, 4, 6), 1), c(5, NA, 4, 6)),
  list("bise NaN marker", function() ardolin_bise(c(5, NaN, 4, 6), 3, gaps = "marker"), c(5, NaN, 4, 6)),
  list("runavg", function() ardolin_runavg(c(1, 2, 3, 4), 3), c(7 / 3, 2, 3, 8 / 3)),
  list("runavg NA", function() ardolin_runavg(c(1, NA, 3, 5), 3), c(3, NA, 3, 3)),
  list("runavg zero valid", function() ardolin_runavg(c(0, 2, -3, 4, 6), 5, gaps = "marker"), c(3.2, 3.6, G, 2.4, 2.8)),
  list("savgol", function() ardolin_savgol(1:5, c(1, 10, 100)), c(321, 432, 543, 154, 215)),
  list("savgol gaps", function() ardolin_savgol(c(1, -1, 3, 0, 5, 6), c(1, 10, 100), gaps = "marker"), c(165, 531, 653, 653, 165, 316)),
  list("savgol slot 1", function() ardolin_savgol(1:7, c(0, 1, 0, 0, 0)), c(7, 1, 2, 3, 4, 5, 6)),
  list("savgol no valid", function() ardolin_savgol(c(NA, 0, -2), c(1, 1, 1)), rep(NA_real_, 3)),
  list("savgol line at element", function() ardolin_savgol(1:9, window_length = 5, polyorder = 1)[2:6], 2:6),
  list("savgol line at centre", function() ardolin_savgol(1:9, window_length = 5, polyorder = 1, at = "centre")[2:6], 3:7),
  list("savgol weights", function() ardolin_savgol_coefficients(5, 2, at = "centre"),
       c(12, -3, 17, 12, -3) / 35),
  list("gauss spike", function() ardolin_gauss(spike, 0.00001, 0), c(0, 0, 0, 1, 0, 0, 0, 0)),
  list("gauss no observation", function() ardolin_gauss(rep(NA, 8), 0.05, 0), rep(NA_real_, 8)),
  list("gauss min_valid 0", function() ardolin_gauss(rep(G, 8), 0.05, 0, min_valid = 0, gaps = "marker"), c(0, 0, 0, 0, 0, 0, 0, 1)),
  list("gauss min_valid 3", function() ardolin_gauss(c(0.5, NA, NA, 0.7, NA, NA, NA, NA), 0.1, 0, min_valid = 3), rep(NA_real_, 8)),
  list("asymgauss spike", function() ardolin_asymgauss(spike, 0.00001, 0), c(0, 0, 0, 1, 0, 0, 0, 0)),
  list("asymgauss no observation", function() ardolin_asymgauss(rep(NA, 5), 0.01, 0), rep(NA_real_, 5)),
  list("sigmoid flat", function() ardolin_sigmoid(c(0.3, 0.5, 0.4, 0.6), 0.4, 0), rep(0.4, 4)),
  list("sigmoid no observation", function() ardolin_sigmoid(c(NA, NA, NA), 0.4, 0.2), rep(NA_real_, 3)),
  list("land/water", function() ardolin_land_water(c(0, 32768, -1, 16384)), c(0L, 1L, 1L, 0L)),
  list("cloud", function() ardolin_cloud_mask(c(0, 32768, -1, 16384)), c(0L, 0L, 1L, 1L)),
  list("day number", function() ardolin_day_number(c(1, 2, 4, 8, 15, 0)), c(8L, 4L, 2L, 1L, 15L, 0L)),
  list("date2doy", function() ardolin_date2doy(c(990301, 301, 800301, 810301, 41231, 51231)), c(60L, 61L, 61L, 60L, 366L, 365L)),
  list("days in year", function() ardolin_days_in_year(c(101, 810101, 840101)), c(366L, 365L, 366L))
)

failed <- 0
fail <- function(...) {
  failed <<- failed + 1
  cat("FAIL", ..., "\n")
}
for (case in cases) {
  got <- case[[2]]()
  want <- case[[3]]
  # NA must come back as R's NA, not as some other NaN.
  same <- length(got) == length(want) && identical(is.na(got), is.na(want)) &&
    identical(is.nan(got), is.nan(want)) &&
    isTRUE(all.equal(got[!is.na(want)], want[!is.na(want)], tolerance = 1e-12))
  if (!same) fail(case[[1]], ": got", format(got), "expected", format(want))
}

# A matrix is one series per row (or per column), each exactly the single
# call, and comes back with its dims and dimnames; the input is left alone.
m <- matrix(c(4, 5, 2, 6, 5, 1, NA, 3, 4, 5), nrow = 2, byrow = TRUE,
            dimnames = list(c("a", "b"), paste0("t", 1:5)))
before <- m
rows <- ardolin_bise(m, 3)
want <- rbind(ardolin_bise(m[1, ], 3), ardolin_bise(m[2, ], 3))
dimnames(want) <- dimnames(m)
if (!identical(rows, want) || !identical(m, before)) fail("matrix by row")
columns <- ardolin_asymgauss(t(m), 0.1, 0, by = "column")
want <- t(ardolin_asymgauss(m, 0.1, 0))
if (!identical(columns, want) || !identical(dimnames(columns), dimnames(t(m))))
  fail("matrix by column")
threads <- sapply(c(1, 2, 0), function(t) identical(ardolin_asymgauss(m, 0.1, 0, threads = t), ardolin_asymgauss(m, 0.1, 0)))
if (!all(threads)) fail("thread count changed the result")

# A forked child (mclapply) starts its own threads: the parent's pool is
# already running here, and the children must neither hang nor differ.
forked <- parallel::mclapply(1:2, function(i) ardolin_asymgauss(m, 0.1, 0), mc.cores = 2)
if (!all(vapply(forked, identical, logical(1), ardolin_asymgauss(m, 0.1, 0))))
  fail("forked children")

# Refusals come from the batch layer, with its text and R's argument name.
refusals <- list(
  list(function() ardolin_savgol(1:5, c(1, 1)), "coefficients", -4),
  list(function() ardolin_savgol(1:5, window_length = 4, polyorder = 2), "window_length", NA),
  list(function() ardolin_savgol(1:5, window_length = 5, polyorder = 5), "polyorder", -11),
  list(function() ardolin_bise(numeric(0), 3), "series", -1),
  list(function() ardolin_gauss(1:8, 0.1, 0, min_valid = -1), "min_valid", -9),
  list(function() ardolin_sigmoid(1:8, NA, 0.5), "baseline", -8)
)
for (r in refusals) {
  message <- tryCatch({ r[[1]](); NULL }, error = function(e) conditionMessage(e))
  if (is.null(message)) {
    fail("accepted a call refused elsewhere:", deparse(body(r[[1]])))
  } else {
    named <- grepl(paste0("(argument ", r[[2]]), message, fixed = TRUE)
    texted <- is.na(r[[3]]) || grepl(ardolin_status_text(r[[3]]), message, fixed = TRUE)
    if (!named || !texted) fail("refusal message:", message)
  }
}

# A batch layer of another version than this file is refused with one line
# naming both versions and the path; the one loaded before stays in use.
expected <- .ardolin_version
.ardolin_version <- "9.9.9"
refused <- tryCatch({ ardolin_load(args[1]); NULL }, error = function(e) conditionMessage(e))
.ardolin_version <- expected
if (is.null(refused) || grepl("\n", refused) ||
    !grepl(paste0(args[1], " is version ", expected, ", this ardolin.R is version 9.9.9"),
           refused, fixed = TRUE) ||
    !identical(ardolin_bise(c(4, 5, 2, 6, 5), 3), c(NA, 5, NA, 6, 5)))
  fail("version refusal:", refused)

total <- length(cases) + 5 + length(refusals)
cat(sprintf("R: %d passed, %d failed\n", total - failed, failed))
if (failed > 0) quit(status = 1)
