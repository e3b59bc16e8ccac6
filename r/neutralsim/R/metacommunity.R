#' Draw a metacommunity
#'
#' Draws `nruns` samples of `J` individuals by the sequential urn of a neutral
#' metacommunity with fundamental diversity number `theta`, ranks each sample's species
#' by abundance and averages the percentages at each rank: the values the `metagen`
#' program writes to its metacommunity file for the same answers.
#'
#' Each new individual of a sample of j founds a new species with probability
#' theta / (j + theta) and otherwise copies the species of one of the j already drawn.
#' The values are single-precision numbers, as the program computes them, widened
#' exactly to double: `write_metacommunity()` writes the program's file byte for byte.
#'
#' @param theta The fundamental diversity number, from -1 to about 1.68e7 (between -1
#'   and 0 acts as 0); rounded to single precision as the program reads it.
#' @param J Individuals per sample, from 1 to 2^24.
#' @param nruns Samples averaged; 0 or fewer give an empty curve.
#' @param seed The seed of the random stream, any 32-bit whole number; `s` and `-s`
#'   give the same stream.
#' @param progress Show a progress line while drawing.
#' More than 10^5 samples draw the `metagen` program's note as a warning (class
#' `neutralsim_note`): their single-precision sums lose accuracy.
#'
#' @return A `neutralsim_metacommunity`: the mean percentage at ranks 1, 2, ..., up to
#'   the most species any sample had, with the parameters as attribute `parameters`.
#'   It is a numeric vector for R (`sum()`, `head()`, `data.frame(rank =
#'   seq_along(meta), pct = meta)`); `as.data.frame()` gives its tidy form. For one
#'   community of whole abundances, see [draw_community()].
#' @seealso [commsim()], [write_metacommunity()], [plot.neutralsim_metacommunity()]
#' @examples
#' meta <- metagen(theta = 50, J = 10000, nruns = 10, seed = 1)
#' meta
#' sum(meta)  # percentages: about 100
#' plot(meta)
#' @export
metagen <- function(theta, J, nruns, seed, progress = interactive()) {
  call <- match.call()
  check_given(c("theta", "J", "nruns", "seed"), environment(), call, seed_words)
  theta <- check_number(theta, "theta", call)
  J <- check_whole(J, "J", call, range = "from 1 to 16777216 (2^24)")
  nruns <- check_whole(nruns, "nruns", call)
  seed <- check_whole(seed, "seed", call)
  progress <- check_flag(progress, "progress", call)
  values <- job_outcome(engine_metagen(theta, J, nruns, seed, progress, interrupt_at_poll()), call)
  run_notes(engine_many_runs_note(nruns), call)
  new_metacommunity(values, parameters = list(theta = single(theta), J = J, nruns = nruns, seed = seed))
}

new_metacommunity <- function(values, parameters = NULL, file = NULL) {
  structure(values, class = "neutralsim_metacommunity", parameters = parameters, file = file)
}

# A number as the engine holds it: rounded once to single precision.
single <- function(x) {
  readBin(writeBin(as.double(x), raw(), size = 4L), "double", n = length(x), size = 4L)
}

#' Read and write metacommunity files
#'
#' The file through which `metagen` and `commsim` meet: the count of species, then one
#' value per species. `read_metacommunity()` reads it with the programs' own reader
#' (any white space between the numbers, CR LF line ends) and refuses a file that
#' `commsim` would refuse, with the program's message. `write_metacommunity()` writes
#' it as `metagen` does: the values rounded to single precision, each with `"%f"`.
#' Values the readers would refuse (negative, not finite, beyond single precision, a
#' total of 0) are refused, and nothing is written. The file is written whole or not at
#' all, as the programs write theirs: into a temporary beside it, renamed over `file`
#' once complete, so that a full disk or a failure leaves the previous file as it was.
#'
#' @param file The file's name.
#' @param meta The values: a `neutralsim_metacommunity` or any numeric vector.
#' @return `read_metacommunity()`: a `neutralsim_metacommunity` (single-precision values
#'   widened exactly) with the file's name as attribute `file`.
#'   `write_metacommunity()`: `file`, invisibly.
#' @examples
#' meta <- metagen(theta = 5, J = 1000, nruns = 3, seed = 2)
#' file <- tempfile(fileext = ".txt")
#' write_metacommunity(meta, file)
#' readLines(file, n = 3)
#' read_metacommunity(file)
#' @export
read_metacommunity <- function(file) {
  call <- match.call()
  file <- check_file(file, "file", call)
  values <- job_outcome(engine_read_metacommunity(file), call)
  new_metacommunity(values, file = file)
}

#' @rdname read_metacommunity
#' @export
write_metacommunity <- function(meta, file) {
  call <- match.call()
  meta <- check_values(meta, "meta", call)
  check_writable_values(meta, "meta", call)
  file <- check_file(file, "file", call)
  job_outcome(engine_write_metacommunity(meta, file), call, arguments = c(metacommunity = "meta"))
  invisible(file)
}

# A file the programs' reader would refuse is never written: each value a finite
# number >= 0 that single precision holds (the file holds floats). No values, or a
# total of 0, the engine's own check names.
check_writable_values <- function(values, argument, call) {
  largest_single <- 3.4028234663852886e38
  bad <- which(!is.finite(values) | values < 0 | values > largest_single)
  if (length(bad)) {
    k <- bad[[1L]]
    value <- values[[k]]
    why <- if (is.nan(value)) {
      "is not a number"
    } else if (!is.finite(value)) {
      "is not finite"
    } else if (value < 0) {
      "is negative"
    } else {
      "is beyond single precision (above 3.4e38), which the file holds"
    }
    argument_error(argument, sprintf("`%s`: value %d (%s) %s; commsim and read_metacommunity() would refuse the file",
                                     argument, k, format(value), why), call)
  }
}

#' @export
print.neutralsim_metacommunity <- function(x, ...) {
  parameters <- attr(x, "parameters")
  source <- if (!is.null(parameters)) {
    sprintf("drawn with theta = %g, J = %.0f, nruns = %.0f, seed = %.0f", parameters$theta, parameters$J,
            parameters$nruns, parameters$seed)
  } else if (!is.null(attr(x, "file"))) {
    paste("read from", attr(x, "file"))
  } else {
    "given values"
  }
  cat(sprintf("neutralsim metacommunity of %d species, %s\n", length(x), source))
  if (length(x)) print(head(as.vector(x), 10L), ...)
  if (length(x) > 10L) cat(sprintf("... %d more\n", length(x) - 10L))
  invisible(x)
}

#' Plot a metacommunity
#'
#' The rank-abundance curve: each species' share of the total in percent, commonest
#' first, on a log scale. Species with a value of 0 have no place on a log scale and are
#' left out.
#'
#' @param x A `neutralsim_metacommunity` (from [metagen()] or [read_metacommunity()]).
#' @param ... Passed to [graphics::plot()].
#' @return `x`, invisibly.
#' @examples
#' plot(metagen(theta = 50, J = 10000, nruns = 10, seed = 1))
#' @export
plot.neutralsim_metacommunity <- function(x, ...) {
  values <- sort(as.vector(x), decreasing = TRUE)
  if (!length(values) || !(sum(values) > 0)) stop("the metacommunity has no value above 0 to plot", call. = FALSE)
  percent <- 100 * values / sum(values)
  shown <- percent > 0
  restore <- plain_numbers()
  old <- figure_par(mar = c(4, 4.2, 2.5, 1))
  on.exit({
    graphics::par(old)
    restore()
  })
  plot(which(shown), percent[shown], log = "y", type = "o", pch = 20, cex = 0.6, col = okabe_ito[["blue"]],
       xlab = "rank", ylab = "relative abundance (percent)", yaxt = "n", font.main = 1,
       main = sprintf("Metacommunity: %d species", length(values)), ...)
  plain_axis(2L)
  invisible(x)
}
