# The batch layer's table of operations, read from the loaded library at
# run time (ardolin_batch_op_table_text_byref): rows (filters, fits, the
# season layer's models and fields), their parameters with each host's name,
# limits and refusal status, the statuses with their names and texts, and
# the layouts of the arrays the by-address calls take. ardolin.R and
# ardolin_season.R read their names, checks and constants from it; nothing
# is copied here. Read when a library is loaded, not at every call.

# A tab-separated text into a list of character vectors, empty fields kept.
.ardolin_fields <- function(lines) {
  lapply(strsplit(paste0(lines, "\t."), "\t", fixed = TRUE), function(f) f[-length(f)])
}

# The table from the batch layer's by-address reader (a native symbol).
.ardolin_read_table <- function(symbol) {
  size <- .C(symbol, text = " ", 1L, length = integer(1))$length
  repeat {  # a layer may add rows between the two calls
    r <- .C(symbol, text = strrep(" ", size), as.integer(size + 1L), length = integer(1))
    if (r$length <= size) break
    size <- r$length
  }
  lines <- strsplit(substr(r$text, 1L, r$length), "\n", fixed = TRUE)[[1]]
  records <- .ardolin_fields(lines)
  kind <- vapply(records, `[`, "", 1L)
  frame <- function(what, columns) {
    m <- do.call(rbind, lapply(records[kind == what], `[`, -1L))
    m <- matrix(m, ncol = length(columns), dimnames = list(NULL, columns))
    as.data.frame(m, stringsAsFactors = FALSE)
  }
  t <- list(
    rows = frame("row", c("kind", "name", "value", "status", "help")),
    parameters = frame("parameter", c("kind", "row", "name", "type", "flags", "alternative",
                                      "default", "min", "max", "status", "field", "extra_field",
                                      "choices", "metavar", "command", "python", "r", "help")),
    statuses = frame("status", c("code", "name", "arguments", "text")),
    layouts = frame("layout", c("structure", "member", "offset", "size")))
  for (n in c("value", "status")) t$rows[[n]] <- as.integer(t$rows[[n]])
  for (n in c("type", "flags", "alternative", "status", "field", "extra_field"))
    t$parameters[[n]] <- as.integer(t$parameters[[n]])
  for (n in c("default", "min", "max")) t$parameters[[n]] <- as.numeric(t$parameters[[n]])
  t$statuses$code <- as.integer(t$statuses$code)
  for (n in c("offset", "size")) t$layouts[[n]] <- as.integer(t$layouts[[n]])
  t
}

# The rows of a kind, in the table's order.
.ardolin_rows <- function(t, kind) t$rows[t$rows$kind == kind, , drop = FALSE]

# The parameters of a row.
.ardolin_parameters_of <- function(t, kind, name) {
  t$parameters[t$parameters$kind == kind & t$parameters$row == name, , drop = FALSE]
}

# A status' number by its name (BAD_WINDOW).
.ardolin_status_code <- function(t, name) {
  code <- t$statuses$code[t$statuses$name == name]
  if (length(code) != 1) stop("ardolin: the batch layer has no status ", name, call. = FALSE)
  code
}

# R's name of what a status refuses in a row: the parameter whose status it
# is, else the status' own arguments by the row's R names.
.ardolin_argument_of <- function(t, status, kind, name) {
  p <- .ardolin_parameters_of(t, kind, name)
  own <- p$r[p$status == status & nzchar(p$r)]
  if (length(own) > 0) return(own[1])
  s <- t$statuses[t$statuses$code == status, , drop = FALSE]
  if (nrow(s) == 0 || !nzchar(s$arguments)) return(NA_character_)
  canonical <- strsplit(s$arguments, ",", fixed = TRUE)[[1]]
  named <- vapply(canonical, function(a) {
    r <- p$r[p$name == a & nzchar(p$r)]
    if (length(r) > 0) r[1] else a
  }, "")
  paste(named, collapse = ", ")
}

# The choices of a CHOICE or FLAGS parameter: a named integer vector.
.ardolin_choices <- function(text) {
  items <- strsplit(strsplit(text, ",", fixed = TRUE)[[1]], "=", fixed = TRUE)
  stats::setNames(as.integer(vapply(items, `[`, "", 2L)), vapply(items, `[`, "", 1L))
}

# The layout of an array a by-address call takes: member -> 1-based slot.
.ardolin_slots <- function(t, structure) {
  l <- t$layouts[t$layouts$structure == structure & nzchar(t$layouts$member), , drop = FALSE]
  stats::setNames(l$offset %/% l$size + 1L, l$member)
}
