#' Simulate local communities
#'
#' Runs `nruns` independent simulations of a zero-sum local community of `J`
#' individuals that receives immigrants from the metacommunity `meta`, as the `commsim`
#' program does, and returns the three tables of its report: for the same answers the
#' numbers are the report's, bit for bit (single-precision values widened exactly).
#'
#' Each simulation fills the community with `J` individuals drawn from the
#' metacommunity, then runs `icycles` birth-death cycles: `D` individuals die, and each
#' vacancy goes to an immigrant with probability `m` or else to the offspring of a
#' survivor. The random stream runs on from one simulation to the next.
#'
#' Observers, each off by default and without effect on the tables:
#' * `keep = "abundances"` keeps every run's final community: a species-by-run integer
#'   matrix, rows in the metacommunity's order;
#' * `every = k` records a time series of each run, after the fill (cycle 0), every `k`
#'   cycles and at the last cycle: richness (species present), Shannon's H (natural
#'   logarithm), Simpson's 1 - sum p^2 and the share (0 to 1) of the commonest species;
#' * `double_sums = TRUE` adds the runs up in double precision, which stays accurate
#'   past about 10^5 runs; the tables then differ from the program's in the last digits.
#'
#' A long call can be stopped with Ctrl-C (an R interrupt) within a fraction of a
#' second; nothing is kept of it.
#'
#' @param meta The metacommunity: a `neutralsim_metacommunity` ([metagen()],
#'   [read_metacommunity()]) or any numeric vector of relative weights (each rounded to
#'   single precision); at least one must be above 0, none negative.
#' @param nruns Independent simulations; 0 or fewer run none.
#' @param icycles Birth-death cycles per simulation; 0 or fewer run none.
#' @param J Individuals in the local community, from 1 to 3 x 2^22 - 1 (12,582,911).
#' @param D Deaths per cycle: at most `J`, and `J` only with `m = 1`; 0 or fewer change
#'   nothing.
#' @param m Probability that a vacancy goes to an immigrant; below 0 acts as 0, above 1
#'   as 1. Rounded to single precision as the program reads it.
#' @param seed The seed of the random stream, any 32-bit whole number; `s` and `-s`
#'   give the same stream.
#' @param keep `"none"`, or `"abundances"` to keep each run's final abundances.
#' @param every Record the time series every `every` cycles; 0 records none.
#' @param double_sums Add the runs up in double precision.
#' @param progress Show a progress line while simulating.
#' @return A `neutralsim_result`: a list with data frames `rank` (rank, mean, var, sd:
#'   percent of J held by the species of each rank), `class` (individuals, mean, var,
#'   sd: species with n individuals), `octave` (bound, mean, var, sd: Preston octaves,
#'   labelled by their upper bound 2^k), the `parameters`, and when asked for
#'   `abundances` and `series`. Rows whose mean is 0 are left out, as in the report;
#'   with one run every variance is not a number.
#' @seealso [metagen()], [read_report()], [plot.neutralsim_result()]
#' @examples
#' meta <- metagen(theta = 50, J = 10000, nruns = 10, seed = 1)
#' result <- commsim(meta, nruns = 5, icycles = 5000, J = 500, D = 10, m = 0.1, seed = 1,
#'                   every = 250)
#' result
#' head(result$rank)
#' sum(result$class$mean)  # mean species richness
#' plot(result)
#' plot(result$series)
#' @export
commsim <- function(meta, nruns, icycles, J, D, m, seed, keep = c("none", "abundances"), every = 0,
                    double_sums = FALSE, progress = interactive()) {
  call <- match.call()
  values <- check_values(meta, "meta", call)
  nruns <- check_whole(nruns, "nruns", call)
  icycles <- check_whole(icycles, "icycles", call)
  J <- check_whole(J, "J", call)
  D <- check_whole(D, "D", call)
  m <- check_number(m, "m", call)
  seed <- check_whole(seed, "seed", call)
  if (!is.character(keep) || length(keep) < 1L || !keep[[1L]] %in% c("none", "abundances")) {
    argument_error("keep", sprintf("`keep` must be \"none\" or \"abundances\", got %s", shown(keep)), call)
  }
  keep <- keep[[1L]]
  every <- check_whole(every, "every", call, lowest = 0)
  double_sums <- check_flag(double_sums, "double_sums", call)
  progress <- check_flag(progress, "progress", call)

  out <- job_outcome(engine_commsim(values, nruns, icycles, J, D, m, seed, keep == "abundances", every,
                                    double_sums, progress, interrupt_at_poll()),
                     call, arguments = c(metacommunity = "meta"))
  parameters <- list(nruns = nruns, icycles = icycles, J = J, D = D, m = single(m), seed = seed,
                     double_sums = double_sums, input_file = attr(meta, "file", exact = TRUE))
  new_result(out$rank, out$class, out$octave, parameters, abundances = out$abundances,
             series = if (!is.null(out$series)) new_series(as.data.frame(out$series)))
}

# The result of commsim() or read_report(). Tables arrive as columns x, mean, var, sd.
new_result <- function(rank, class, octave, parameters, abundances = NULL, series = NULL) {
  table <- function(columns, first, whole) {
    x <- if (whole) as.integer(columns$x) else columns$x
    frame <- data.frame(x, mean = columns$mean, var = columns$var, sd = columns$sd)
    names(frame)[1L] <- first
    frame
  }
  if (is.null(parameters$input_file)) parameters$input_file <- NA_character_
  structure(list(rank = table(rank, "rank", TRUE), class = table(class, "individuals", TRUE),
                 octave = table(octave, "bound", FALSE), parameters = parameters,
                 abundances = abundances, series = series),
            class = "neutralsim_result")
}

new_series <- function(frame) {
  frame$run <- as.integer(frame$run)
  frame$cycle <- as.integer(frame$cycle)
  frame$richness <- as.integer(frame$richness)
  structure(frame, class = c("neutralsim_series", "data.frame"))
}

#' @export
print.neutralsim_result <- function(x, ...) {
  p <- x$parameters
  cat(sprintf("neutralsim result: %.0f runs of %.0f cycles, J = %.0f, D = %.0f, m = %g%s\n", p$nruns, p$icycles,
              p$J, p$D, p$m, if (!is.null(p$seed) && !is.na(p$seed)) sprintf(", seed %.0f", p$seed) else ""))
  if (nrow(x$rank)) {
    cat(sprintf("mean species richness %.2f; the commonest species holds %.2f%% of J\n", sum(x$class$mean),
                x$rank$mean[[1L]]))
  }
  cat(sprintf("tables: rank (%d rows), class (%d rows), octave (%d rows)\n", nrow(x$rank), nrow(x$class),
              nrow(x$octave)))
  if (!is.null(x$abundances)) {
    cat(sprintf("abundances: %d species x %d runs\n", nrow(x$abundances), ncol(x$abundances)))
  }
  if (!is.null(x$series)) cat(sprintf("series: %d rows (run, cycle, richness, shannon, simpson, rank1_share)\n",
                                      nrow(x$series)))
  invisible(x)
}
