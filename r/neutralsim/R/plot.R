#' Plot a simulation result
#'
#' Three panels with base graphics: the mean dominance-diversity curve (percent of J
#' against rank, log scale), the number of species with n individuals (log n), and the
#' Preston octaves (bars labelled by their upper bound). Bars span mean - SD to
#' mean + SD: where mean - SD falls below the axis (at or below 0 on a log scale) the
#' bar is cut at the axis, never moved; a row whose SD is not a number (one run, or a
#' tiny negative variance) shows its mean without a bar.
#'
#' With `which = "series"` the time series recorded by `commsim(every = k)` is drawn
#' instead (see [plot.neutralsim_series()]).
#'
#' @param x A `neutralsim_result` ([commsim()], [read_report()]).
#' @param which `"tables"` or `"series"`.
#' @param ... Passed to [graphics::plot()] for each panel.
#' @return `x`, invisibly.
#' @examples
#' meta <- metagen(theta = 50, J = 10000, nruns = 10, seed = 1)
#' result <- commsim(meta, nruns = 5, icycles = 5000, J = 500, D = 10, m = 0.1, seed = 1)
#' plot(result)
#' @export
plot.neutralsim_result <- function(x, which = c("tables", "series"), ...) {
  which <- match.arg(which)
  if (which == "series") {
    if (is.null(x$series)) stop("the result holds no time series: simulate with `every` above 0", call. = FALSE)
    plot(x$series, ...)
    return(invisible(x))
  }
  if (!nrow(x$rank)) stop("the result has no rows to plot: no simulation ran", call. = FALSE)
  p <- x$parameters
  old <- graphics::par(mfrow = c(1L, 3L), oma = c(0, 0, 2, 0))
  on.exit(graphics::par(old))

  with(x$rank, {
    limits <- range(c(mean, mean + sd, (mean - sd)[mean - sd > 0]), finite = TRUE)
    plot(rank, mean, log = "y", ylim = limits, type = "o", pch = 20, cex = 0.6, xlab = "rank",
         ylab = "percent of J", main = "Mean dominance-diversity curve", ...)
    sd_bars(rank, mean, sd)
  })
  with(x$class, {
    plot(individuals, mean, log = "x", ylim = c(0, max(c(mean, mean + sd), na.rm = TRUE)), pch = 20, cex = 0.7,
         xlab = "n (individuals)", ylab = "species", main = "Number of species with n individuals", ...)
    sd_bars(individuals, mean, sd)
  })
  with(x$octave, {
    centres <- graphics::barplot(mean, names.arg = format(bound, scientific = FALSE, trim = TRUE),
                                 ylim = c(0, max(c(mean, mean + sd), na.rm = TRUE)), las = 2,
                                 xlab = "octave (upper bound, individuals)", ylab = "species",
                                 main = "Preston octaves")
    sd_bars(centres, mean, sd)
  })
  graphics::mtext(sprintf("nruns = %.0f, cycles = %.0f, J = %.0f, D = %.0f, m = %g", p$nruns, p$icycles, p$J, p$D,
                          p$m), outer = TRUE, cex = 0.9)
  invisible(x)
}

# Bars from mean - sd to mean + sd, cut at the plot's edges: a lower end below the axis
# (or not above 0 on a log axis) is drawn to the axis. Rows whose SD is not a number
# get no bar.
sd_bars <- function(x, mean, sd) {
  usr <- graphics::par("usr")
  log_y <- graphics::par("ylog")
  ends <- bar_ends(mean, sd, bottom = if (log_y) 10^usr[[3L]] else usr[[3L]],
                   top = if (log_y) 10^usr[[4L]] else usr[[4L]])
  graphics::segments(x, ends$lower, x, ends$upper, col = "grey40")
}

# The ends of the bars between the axis limits; NA (no bar) where sd is not a number.
bar_ends <- function(mean, sd, bottom, top) {
  shown <- is.finite(sd)
  list(lower = ifelse(shown, pmax(mean - sd, bottom), NA), upper = ifelse(shown, pmin(mean + sd, top), NA))
}

#' Plot a time series of local communities
#'
#' Four panels against the cycle: species richness, Shannon's H, Simpson's 1 - sum p^2
#' and the share of the commonest species, one line per run. Flat lines in the later
#' cycles say that the runs have reached their equilibrium; a trend says that they
#' needed more cycles.
#'
#' @param x A `neutralsim_series`: the `series` of a [commsim()] result.
#' @param ... Passed to [graphics::matplot()] for each panel.
#' @return `x`, invisibly.
#' @examples
#' meta <- metagen(theta = 50, J = 10000, nruns = 10, seed = 1)
#' result <- commsim(meta, nruns = 3, icycles = 5000, J = 500, D = 10, m = 0.1, seed = 1,
#'                   every = 100)
#' plot(result$series)
#' @export
plot.neutralsim_series <- function(x, ...) {
  if (!nrow(x)) stop("the series has no rows to plot", call. = FALSE)
  old <- graphics::par(mfrow = c(2L, 2L))
  on.exit(graphics::par(old))
  runs <- split(x, x$run)
  panels <- c(richness = "species richness", shannon = "Shannon H", simpson = "Simpson 1 - sum p^2",
              rank1_share = "share of the commonest species")
  for (index in names(panels)) {
    cycles <- sapply(runs, function(run) run$cycle)
    values <- sapply(runs, function(run) run[[index]])
    graphics::matplot(cycles, values, type = "l", lty = 1L, xlab = "cycle", ylab = panels[[index]],
                      main = panels[[index]], ...)
  }
  invisible(x)
}
