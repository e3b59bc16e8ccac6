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
#' * `keep = "abundances"` keeps every run's final community: a runs x species integer
#'   matrix (sites x species, as vegan holds communities; rows `run1`, `run2`, ...,
#'   columns `sp1`, `sp2`, ... in the metacommunity's order). Before version 0.2.0 it
#'   was species x runs without names: `t(result$abundances)` gives that layout;
#' * `every = k` records a time series of each run, after the fill (cycle 0), every `k`
#'   cycles and at the last cycle: richness (species present), Shannon's H (natural
#'   logarithm), Simpson's 1 - sum p^2 and the share (0 to 1) of the commonest species;
#' * `double_sums = TRUE` adds the runs up in double precision, which stays accurate
#'   past about 10^5 runs; the tables then differ from the program's in the last digits.
#'
#' A long call can be stopped with Ctrl-C (an R interrupt) within a fraction of a
#' second; nothing is kept of it.
#'
#' The `commsim` program's notes come as warnings (class `neutralsim_note`), in its
#' words: when `icycles` is fewer than 5 relaxation times of the community, tau =
#' J / (2 D (m + (1 - m)/(J - 1))) cycles, so that its richness and rank curve may not
#' have settled; and, without `double_sums`, for more than 10^5 runs, whose
#' single-precision sums lose accuracy (`double_sums = TRUE` keeps them accurate).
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
  check_given(c("meta", "nruns", "icycles", "J", "D", "m", "seed"), environment(), call, seed_words)
  values <- check_values(meta, "meta", call)
  nruns <- check_whole(nruns, "nruns", call)
  icycles <- check_whole(icycles, "icycles", call)
  J <- check_whole(J, "J", call, range = "from 1 to 12582911 (3 x 2^22 - 1)")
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
                     double_sums = double_sums, input_file = attr(meta, "file", exact = TRUE),
                     meta_source = meta_source(meta))
  run_notes(c(engine_short_run_note(nruns, icycles, J, D, m),
              if (!double_sums) engine_many_runs_note(nruns)),
            call)
  new_result(out$rank, out$class, out$octave, parameters, abundances = kept_runs(out$abundances),
             series = if (!is.null(out$series)) new_series(as.data.frame(out$series)))
}

# The programs' notes on answers whose results may mislead (computed by the engine's
# own rule, in the programs' words), as warnings of class neutralsim_note.
run_notes <- function(notes, call) {
  for (note in notes[nzchar(notes)]) {
    warning(warningCondition(sub("^note: ", "", note), class = "neutralsim_note", call = call))
  }
}

# The engine keeps each run's final community as a column; R keeps runs x species, as
# vegan keeps sites x species, with the runs and species (the metacommunity's order)
# named.
kept_runs <- function(abundances) {
  if (is.null(abundances)) return(NULL)
  kept <- t(abundances)
  dimnames(kept) <- list(run = paste0("run", seq_len(nrow(kept))), species = paste0("sp", seq_len(ncol(kept))))
  kept
}

# Where the metacommunity came from, in words, for a report's first line when it was
# read from no file: the metagen() call that drew it, or values given in R.
meta_source <- function(meta) {
  p <- attr(meta, "parameters", exact = TRUE)
  if (!is.null(attr(meta, "file", exact = TRUE))) return(NULL)
  if (!is.null(p)) {
    return(sprintf("metagen(theta = %s, J = %.0f, nruns = %.0f, seed = %.0f)", format(p$theta), p$J, p$nruns, p$seed))
  }
  "metacommunity given in R"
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
    cat(sprintf("abundances: %d runs x %d species\n", nrow(x$abundances), ncol(x$abundances)))
  }
  if (!is.null(x$series)) cat(sprintf("series: %d rows (run, cycle, richness, shannon, simpson, rank1_share)\n",
                                      nrow(x$series)))
  invisible(x)
}
