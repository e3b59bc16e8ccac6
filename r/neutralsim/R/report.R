#' Read and write commsim reports
#'
#' `read_report()` reads the report file of the `commsim` program into the same kind of
#' object as [commsim()] returns: the parameters of its header and its three tables.
#' The numbers are those the report shows (six decimals; `nan` and `-nan` read as
#' `NaN`, keeping their sign so that `write_report()` writes them back as they were);
#' the seed is not in a report and reads as `NA`. The report is read by the engine's one
#' reader of reports, the one the `report-to-csv` tool uses: a file that is not a
#' complete report is refused with one line saying what is wrong and on which line.
#' `write_report()` writes a result as the program writes its report, with the engine's
#' own writer: for the answers of a `commsim` session, `write_report(commsim(...))`
#' gives the program's file byte for byte. A result edited into something a report
#' cannot hold (counts that are not 32-bit whole numbers, an `m` beyond single
#' precision, ranks or numbers of individuals that are not whole numbers from 1) is
#' refused, as is an `input_file` holding a control character, which the programs
#' refuse in a file name; nothing is written then. The report is written whole or not
#' at all, as the programs write theirs: into a temporary beside it, renamed over
#' `file` once complete, so that a full disk or a failure leaves the previous file as it
#' was.
#'
#' @param file The report's file name.
#' @param x A `neutralsim_result`.
#' @param input_file The metacommunity file's name the report's first line shows; by
#'   default the file the metacommunity was read from, or for a metacommunity drawn in
#'   R the [metagen()] call that drew it (`metagen(theta = 50, J = 10000, nruns = 10,
#'   seed = 1)`), or else `metacommunity given in R`.
#' @return `read_report()`: a `neutralsim_result`. `write_report()`: `file`, invisibly.
#' @examples
#' meta <- metagen(theta = 50, J = 10000, nruns = 10, seed = 1)
#' result <- commsim(meta, nruns = 3, icycles = 2000, J = 500, D = 10, m = 0.1, seed = 1)
#' file <- tempfile(fileext = ".txt")
#' write_report(result, file, input_file = "metacommunity.txt")
#' readLines(file, n = 12)
#' read_report(file)
#' @export
read_report <- function(file) {
  call <- match.call()
  file <- check_file(file, "file", call)
  report <- job_outcome(engine_read_report(file), call)
  parameters <- list(nruns = report$nruns, icycles = report$icycles, J = report$J, D = report$D, m = report$m,
                     seed = NA_real_, double_sums = NA, input_file = report$input_file)
  new_result(report$rank, report$class, report$octave, parameters)
}

#' @rdname read_report
#' @export
write_report <- function(x, file, input_file = NULL) {
  call <- match.call()
  if (!inherits(x, "neutralsim_result")) {
    argument_error("x", sprintf("`x` must be a neutralsim_result, got %s", shown(x)), call)
  }
  if (is.null(input_file)) input_file <- report_input_file(x$parameters)
  file <- check_file(file, "file", call)
  if (!is.character(input_file) || length(input_file) != 1L || is.na(input_file)) {
    argument_error("input_file", "`input_file` must be a single file name: the report's first line names the metacommunity file",
                   call)
  }
  p <- x$parameters
  check_report_contents(x, call)
  columns <- function(table) {
    list(x = as.double(table[[1L]]), mean = as.double(table$mean), var = as.double(table$var), sd = as.double(table$sd))
  }
  job_outcome(engine_write_report(file, p$nruns, p$icycles, p$J, p$D, p$m, columns(x$rank), columns(x$class),
                                  columns(x$octave), input_file), call)
  invisible(file)
}

# What a report holds as the program's types: 32-bit whole numbers for the counts, the
# ranks and the numbers of individuals, a single-precision m. A result edited by hand
# may hold anything; it is refused rather than written wrong.
check_report_contents <- function(x, call) {
  p <- x$parameters
  whole <- function(value) is.numeric(value) && !anyNA(value) && all(value == trunc(value) & abs(value) <= 2147483647)
  for (name in c("nruns", "icycles", "J", "D")) {
    if (length(p[[name]]) != 1L || !whole(p[[name]])) {
      argument_error("x", sprintf("`x$parameters$%s` must be a single 32-bit whole number, got %s", name,
                                  shown(p[[name]])), call)
    }
  }
  m <- p$m
  if (!is.numeric(m) || length(m) != 1L || !is.finite(m) || abs(m) > 3.4028234663852886e38) {
    argument_error("x", sprintf("`x$parameters$m` must be a single finite number that single precision holds, got %s",
                                shown(m)), call)
  }
  # The tables: data frames of numeric columns (the first, then mean, var and sd), no
  # longer than a report holds, as the reader checks them.
  most_rows <- c(rank = 12582911, class = 12582911, octave = 25)
  for (table in names(most_rows)) {
    rows <- x[[table]]
    if (!is.data.frame(rows) || ncol(rows) < 1L ||
        !all(vapply(c(1L, match(c("mean", "var", "sd"), names(rows))), function(k) !is.na(k) && is.numeric(rows[[k]]),
                    logical(1)))) {
      argument_error("x", sprintf("`x$%s` must be a data frame with a numeric first column and numeric columns mean, var and sd",
                                  table), call)
    }
    if (nrow(rows) > most_rows[[table]]) {
      argument_error("x", sprintf("`x$%s` has %d rows, more than a report holds (at most %.0f)", table, nrow(rows),
                                  most_rows[[table]]), call)
    }
  }
  for (table in c("rank", "class")) {
    first <- x[[table]][[1L]]
    if (!whole(first) || any(first < 1)) {
      argument_error("x", sprintf("`x$%s$%s` must hold whole numbers from 1 to 2147483647", table,
                                  names(x[[table]])[[1L]]), call)
    }
  }
}

# The report's first line for a result: the metacommunity's file, or where it came from.
report_input_file <- function(parameters) {
  file <- parameters$input_file
  if (is.character(file) && length(file) == 1L && !is.na(file)) return(file)
  source <- parameters$meta_source
  if (is.character(source) && length(source) == 1L && !is.na(source)) return(source)
  "metacommunity given in R"
}
