#' Read and write commsim reports
#'
#' `read_report()` reads the report file of the `commsim` program into the same kind of
#' object as [commsim()] returns: the parameters of its header and its three tables.
#' The numbers are those the report shows (six decimals; `nan` and `-nan` read as
#' `NaN`); the seed is not in a report and reads as `NA`.
#' `write_report()` writes a result as the program writes its report, with the engine's
#' own writer: for the answers of a `commsim` session, `write_report(commsim(...))`
#' gives the program's file byte for byte.
#'
#' @param file The report's file name.
#' @param x A `neutralsim_result`.
#' @param input_file The metacommunity file's name the report's first line shows; by
#'   default the file the metacommunity was read from.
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
  if (!file.exists(file) || dir.exists(file)) stop(errorCondition(paste("error opening file", file),
                                                                  class = "neutralsim_file_error", call = call))
  lines <- readLines(file, warn = FALSE)
  not_report <- function(why) {
    stop(errorCondition(sprintf("%s is not a commsim report: %s", file, why), class = "neutralsim_file_error",
                        call = call))
  }
  if (!length(lines) || !startsWith(lines[[1L]], "input file ")) not_report("it must start with \"input file\"")
  header <- function(key) {
    line <- grep(paste0("^", key, "= "), lines[2:min(6L, length(lines))], value = TRUE)
    value <- suppressWarnings(as.numeric(sub("^[^ ]+ ([^ ]+) ?$", "\\1", line)))
    if (length(value) != 1L || is.na(value)) not_report(sprintf("its header has no number after \"%s=\"", key))
    value
  }
  parameters <- list(nruns = header("nruns"), icycles = header("icycles"), J = header("J"), D = header("D"),
                     m = header("M"), seed = NA_real_, double_sums = NA,
                     input_file = sub(" $", "", substring(lines[[1L]], 12L)))
  table <- function(heading) {
    start <- match(heading, lines)
    if (is.na(start)) not_report(sprintf("it has no table headed \"%s\"", heading))
    end <- start
    while (end < length(lines) && nzchar(lines[[end + 1L]])) end <- end + 1L
    fields <- strsplit(lines[seq_len(end - start) + start], " ", fixed = TRUE)
    if (!all(lengths(fields) == 4L)) not_report(sprintf("a row of the table \"%s\" does not hold 4 numbers", heading))
    fields <- matrix(as.character(unlist(fields)), ncol = 4L, byrow = TRUE)
    not_a_number <- fields %in% c("nan", "-nan")
    numbers <- suppressWarnings(matrix(as.numeric(fields), ncol = 4L))
    if (anyNA(numbers[!not_a_number])) not_report(sprintf("the table \"%s\" holds a word that is not a number",
                                                         heading))
    # The sign of a not-a-number is kept, so that write_report() writes it back as it was.
    numbers[fields == "nan"] <- not_a_number_with_sign(FALSE)
    numbers[fields == "-nan"] <- not_a_number_with_sign(TRUE)
    list(x = numbers[, 1L], mean = numbers[, 2L], var = numbers[, 3L], sd = numbers[, 4L])
  }
  new_result(table("Rank Mean Var SD"), table("number_of_ind Mean Var SD"), table("abund_cls Mean Var SD"),
             parameters)
}

#' @rdname read_report
#' @export
write_report <- function(x, file, input_file = x$parameters$input_file) {
  call <- match.call()
  if (!inherits(x, "neutralsim_result")) {
    argument_error("x", sprintf("`x` must be a neutralsim_result, got %s", shown(x)), call)
  }
  file <- check_file(file, "file", call)
  if (!is.character(input_file) || length(input_file) != 1L || is.na(input_file)) {
    argument_error("input_file", "`input_file` must be a single file name: the report's first line names the metacommunity file",
                   call)
  }
  p <- x$parameters
  columns <- function(table) list(x = as.double(table[[1L]]), mean = table$mean, var = table$var, sd = table$sd)
  job_outcome(engine_write_report(file, p$nruns, p$icycles, p$J, p$D, p$m, columns(x$rank), columns(x$class),
                                  columns(x$octave), input_file), call)
  invisible(file)
}

# The quiet not-a-number with the sign bit clear or set, from its bits (the byte
# compiler would fold -NaN into a positive one).
not_a_number_with_sign <- function(negative) {
  readBin(as.raw(c(0, 0, 0, 0, 0, 0, 0xf8, if (negative) 0xff else 0x7f)), "double", endian = "little")
}
