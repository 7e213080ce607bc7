# The batch layer's table drives the R host: one parameter more on the
# running average's row, added through the batch layer's own calls before
# anything reads the table, is required by ardolin_runavg, judged against
# its limits and refused where it does not apply, with no edit of
# ardolin.R. Usage:
#   Rscript test_table.R <path of libardolin_batch.so> <folder of ardolin.R>
args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 2) stop("usage: test_table.R BATCH_LIBRARY RFOLDER")
source(file.path(args[2], "ardolin.R"))
ardolin_load(args[1])

call <- function(name, ...) .C(getNativeSymbolInfo(name, .ardolin$dll), ...)
stopifnot(call("ardolin_batch_add_status_byref", -900L, "BAD_LAG", "lag",
               "lag: must be a whole number from 0 to 5", result = integer(1))$result == 0L)
row <- call("ardolin_batch_op_find_byref", "filter", "runavg", row = integer(1))$row
added <- call("ardolin_batch_op_add_parameter_byref", row,
              c("lag", "", "L", "Periods the average lags behind", "--lag", "lag", "lag"),
              c(0L, 1L, 0L, -900L, -1L, -1L),  # an int, required, always, its status
              c(0, 0, 5), result = integer(1))$result
stopifnot(added >= 0L)

x <- c(0.2, 0.5, 0.4, 0.6, 0.3)
refused <- function(expr) tryCatch({ expr; NA_character_ }, error = conditionMessage)
checks <- list(
  list(refused(ardolin_runavg(x, 3)), "ardolin_runavg: runavg needs window and lag"),
  list(refused(ardolin_bise(x, 3, lag = 2)), "ardolin_bise: lag does not apply to filter 'bise'"),
  list(refused(ardolin_runavg(x, 3, lag = 9)), "lag: must be a whole number from 0 to 5 (argument lag = 9)"),
  list(refused(ardolin_runavg(x, 3, lagg = 2)), "lagg is not a parameter of any operation"))
failed <- 0
for (c in checks) {
  if (is.na(c[[1]]) || !grepl(c[[2]], c[[1]], fixed = TRUE)) {
    failed <- failed + 1
    cat("FAIL: wanted", c[[2]], "got", c[[1]], "\n")
  }
}
if (length(refused(ardolin_runavg(x, 3, lag = 2))) != 1 ||
    !is.na(refused(ardolin_runavg(x, 3, lag = 2)))) {
  failed <- failed + 1
  cat("FAIL: refused a lag within its limits\n")
}
# The gaps choice is the table's: its names, R's "na" among them.
gapped <- c(0.2, NA, 0.4, 0.6, 0.3)
if (!identical(ardolin_bise(gapped, 3, gaps = "nan"), ardolin_bise(gapped, 3)) ||
    !is.na(refused(ardolin_bise(gapped, 3, gaps = "marker"))) ||
    is.na(refused(ardolin_bise(gapped, 3, gaps = "NaN")))) {
  failed <- failed + 1
  cat("FAIL: the gaps choice is not the table's\n")
}
cat(sprintf("R table: %d passed, %d failed\n", length(checks) + 2 - failed, failed))
if (failed > 0) quit(status = 1)
