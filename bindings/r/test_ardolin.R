# Loads libardolin into R with dyn.load and checks the .C calls of
# ardolin.R against a table of known answers. Usage:
#   Rscript test_ardolin.R <path of libardolin.so> <folder of ardolin.R>
args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 2) stop("usage: test_ardolin.R LIBRARY RFOLDER")
source(file.path(args[2], "ardolin.R"))
ardolin_load(args[1])

G <- -1
spike <- c(0.5, 1.0, 0.25, 1.0, 0.5, 1.0, 0.25, 0.75)
cases <- list(
  list("bise 4 5 2 6 5", function() ardolin_bise(c(4, 5, 2, 6, 5), 3), c(G, 5, G, 6, 5)),
  list("bise rising", function() ardolin_bise(c(1, 2, 3), 3), c(G, G, 3)),
  list("bise window 1", function() ardolin_bise(c(1, 2, 3), 1), c(1, 2, 3)),
  list("bise NaN", function() ardolin_bise(c(5, NaN, 4, 6), 3), c(5, NaN, 4, 6)),
  list("runavg", function() ardolin_runavg(c(1, 2, 3, 4), 3), c(7 / 3, 2, 3, 8 / 3)),
  list("runavg zero valid", function() ardolin_runavg(c(0, 2, -3, 4, 6), 5), c(3.2, 3.6, G, 2.4, 2.8)),
  list("savgol", function() ardolin_savgol(1:5, c(1, 10, 100)), c(321, 432, 543, 154, 215)),
  list("savgol gaps", function() ardolin_savgol(c(1, -1, 3, 0, 5, 6), c(1, 10, 100)), c(165, 531, 653, 653, 165, 316)),
  list("savgol slot 1", function() ardolin_savgol(1:7, c(0, 1, 0, 0, 0)), c(7, 1, 2, 3, 4, 5, 6)),
  list("savgol no valid", function() ardolin_savgol(c(-1, 0, -2), c(1, 1, 1)), c(G, G, G)),
  list("gauss spike", function() ardolin_gauss(spike, 0.00001, 0), c(0, 0, 0, 1, 0, 0, 0, 0)),
  list("gauss all gaps", function() ardolin_gauss(rep(G, 8), 0.05, 0), c(0, 0, 0, 0, 0, 0, 0, 1)),
  list("asymgauss spike", function() ardolin_asymgauss(spike, 0, 0), c(0, 0, 0, 1, 0, 0, 0, 0)),
  list("asymgauss all gaps", function() ardolin_asymgauss(rep(G, 5), 0.01, 0), c(0, 0, 0, 0, 1)),
  list("sigmoid flat", function() ardolin_sigmoid(c(0.3, 0.5, 0.4, 0.6), 0.4, 0), rep(0.4, 4)),
  list("land/water", function() ardolin_land_water(c(0, 32768, -1, 16384)), c(0L, 1L, 1L, 0L)),
  list("cloud", function() ardolin_cloud_mask(c(0, 32768, -1, 16384)), c(0L, 0L, 1L, 1L)),
  list("day number", function() ardolin_day_number(c(1, 2, 4, 8, 15, 0)), c(8L, 4L, 2L, 1L, 15L, 0L)),
  list("date2doy", function() ardolin_date2doy(c(990301, 301, 800301, 810301, 41231, 51231)), c(60L, 61L, 61L, 60L, 366L, 365L)),
  list("days in year", function() ardolin_days_in_year(c(101, 810101, 840101)), c(366L, 365L, 366L))
)

failed <- 0
for (case in cases) {
  got <- case[[2]]()
  want <- case[[3]]
  same <- length(got) == length(want) && isTRUE(all.equal(got, want, tolerance = 1e-12))
  if (!same) {
    failed <- failed + 1
    cat("FAIL", case[[1]], ": got", format(got), "expected", format(want), "\n")
  }
}

# A matrix of series, one per row, is a loop of single calls, and the input
# is left alone.
m <- matrix(c(4, 5, 2, 6, 5, 1, 2, 3, 4, 5), nrow = 2, byrow = TRUE)
before <- m
rows <- t(apply(m, 1, ardolin_bise, 3))
if (!identical(rows[1, ], c(G, 5, G, 6, 5)) || !identical(m, before)) {
  failed <- failed + 1
  cat("FAIL matrix rows\n")
}
# Refusals happen in R, before the call.
refused <- tryCatch({ ardolin_savgol(1:5, c(1, 1)); FALSE }, error = function(e) TRUE)
if (!refused) { failed <- failed + 1; cat("FAIL even coefficient count accepted\n") }

total <- length(cases) + 2
cat(sprintf("R: %d passed, %d failed\n", total - failed, failed))
if (failed > 0) quit(status = 1)
