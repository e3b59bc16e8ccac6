# Figures with base graphics, for the screen and for print: axes in the units of the
# tables (percent of J, species, individuals), numbers written out plainly, a legend
# for every mark, and the colour-blind-safe palette of Okabe and Ito. Each figure fits
# the default 480 x 480 device and a journal's single column (about 8 cm square).

# Okabe, M. and Ito, K. (2008) Color Universal Design: black first, then orange, sky
# blue, bluish green, yellow, blue, vermillion and reddish purple.
okabe_ito <- c(black = "#000000", orange = "#E69F00", sky_blue = "#56B4E9", green = "#009E73", yellow = "#F0E442",
               blue = "#0072B2", vermillion = "#D55E00", purple = "#CC79A7")

# The envelope's fill: sky blue lightened, opaque so that every device (postscript
# too) draws it the same.
band_fill <- "#CCE7F7"

# Text and margins for the device at hand: full size on the default 480 x 480 device
# (6.7 inches at 72 dpi), shrunk on smaller ones so that an 8 cm (3.15 inch) figure
# for a journal's column keeps its titles and labels whole at about 7 points. `panels`
# is the mfrow layout, or NULL for one panel. Returns the old settings, for par().
figure_par <- function(panels = NULL, mar = c(3.6, 3.9, 2, 0.8)) {
  scale <- min(1, min(grDevices::dev.size("in")) / 5)
  old <- if (!is.null(panels)) graphics::par(mfrow = panels) else list()
  base <- if (!is.null(panels) && prod(panels) > 2L) 0.83 else 1
  c(old, graphics::par(cex = base * scale, mex = scale, mar = mar, mgp = c(2.3, 0.7, 0), cex.main = 1,
                       font.main = 1))
}

# A log axis labelled with plain numbers, without trailing zeros (0.02, 0.5, 20).
plain_axis <- function(side) {
  at <- graphics::axTicks(side)
  labels <- vapply(at, function(a) format(a, scientific = FALSE, drop0trailing = TRUE, trim = TRUE), "")
  graphics::axis(side, at = at, labels = labels, las = 1)
}

# Plain numbers on the axes (10, 50, 1000, never 1e+01) while a figure is drawn.
plain_numbers <- function() {
  old <- options(scipen = 100)
  function() options(old)
}

#' Plot a simulation result
#'
#' Three panels and a key with base graphics: the mean rank-abundance curve (percent
#' of J against rank, log scale), the number of species with n individuals (n on a log
#' scale), and the Preston octaves (bars labelled by their upper bound 2^k), each in the
#' units of the report's tables. Bars span mean - SD to mean + SD over the runs: where
#' mean - SD falls below the axis (at or below 0 on a log scale) the bar is cut at the
#' axis, never moved; a row whose SD is not a number (one run, or a tiny negative
#' variance) shows its mean without a bar, and the key then says there are no SD bars.
#' The figure fits the default 480 x 480 device and a journal's single column (for
#' example `pdf(width = 3.15, height = 3.15)`, 8 cm).
#'
#' With `which = "series"` the time series recorded by `commsim(every = k)` is drawn
#' instead (see [plot.neutralsim_series()]). For figures of one's own,
#' `as.data.frame(x)` gives the tables in tidy form.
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
  restore <- plain_numbers()
  old <- figure_par(c(2L, 2L))
  on.exit({
    graphics::par(old)
    restore()
  })
  colour <- okabe_ito[["blue"]]
  bar_colour <- okabe_ito[["orange"]]

  with(x$rank, {
    limits <- range(c(mean, mean + sd, (mean - sd)[mean - sd > 0]), finite = TRUE)
    plot(rank, mean, log = "y", ylim = limits, type = "n", xlab = "rank", ylab = "", yaxt = "n",
         main = "Rank abundance", las = 1, ...)
    plain_axis(2L)
    graphics::title(ylab = "percent of J", line = 2.7)
    sd_bars(rank, mean, sd, bar_colour)
    graphics::lines(rank, mean, type = "o", pch = 20, cex = 0.6, col = colour)
  })
  with(x$class, {
    plot(individuals, mean, log = "x", ylim = c(0, max(c(mean, mean + sd), na.rm = TRUE)), type = "n",
         xlab = "n (individuals)", ylab = "species", main = "Species with n individuals", las = 1, ...)
    sd_bars(individuals, mean, sd, bar_colour)
    graphics::points(individuals, mean, pch = 20, cex = 0.7, col = colour)
  })
  with(x$octave, {
    graphics::par(mar = graphics::par("mar") + c(0.6, 0, 0, 0))  # room for the upright bounds
    centres <- graphics::barplot(mean, names.arg = format(bound, scientific = FALSE, trim = TRUE),
                                 ylim = c(0, max(c(mean, mean + sd), na.rm = TRUE)), las = 2, col = band_fill,
                                 border = colour, ylab = "species", main = "Preston octaves", cex.names = 0.8)
    graphics::mtext("octave (upper bound)", side = 1, line = 2.9, cex = 0.85 * graphics::par("cex"))
    sd_bars(centres, mean, sd, bar_colour)
  })

  # The key and the parameters in the fourth cell.
  graphics::plot.new()
  has_sd <- any(is.finite(c(x$rank$sd, x$class$sd, x$octave$sd)))
  graphics::legend("top", legend = c("mean over runs", if (has_sd) "mean \u00b1 1 SD" else "(one run: no SD bars)"),
                   pch = c(20, NA), lty = c(1, if (has_sd) 1 else NA), col = c(colour, bar_colour), bty = "n",
                   cex = 0.9)
  graphics::text(0.5, 0.35, sprintf("%.0f run%s, %.0f cycles\nJ = %.0f, D = %.0f, m = %s", p$nruns,
                                    if (p$nruns == 1) "" else "s", p$icycles, p$J, p$D, format(signif(p$m, 6))),
                 cex = 0.9)
  invisible(x)
}

# Bars from mean - sd to mean + sd, cut at the plot's edges: a lower end below the axis
# (or not above 0 on a log axis) is drawn to the axis. Rows whose SD is not a number
# get no bar.
sd_bars <- function(x, mean, sd, col = okabe_ito[["orange"]]) {
  usr <- graphics::par("usr")
  log_y <- graphics::par("ylog")
  ends <- bar_ends(mean, sd, bottom = if (log_y) 10^usr[[3L]] else usr[[3L]],
                   top = if (log_y) 10^usr[[4L]] else usr[[4L]])
  graphics::segments(x, ends$lower, x, ends$upper, col = col)
}

# The ends of the bars between the axis limits; NA (no bar) where sd is not a number.
bar_ends <- function(mean, sd, bottom, top) {
  shown <- is.finite(sd)
  list(lower = ifelse(shown, pmax(mean - sd, bottom), NA), upper = ifelse(shown, pmin(mean + sd, top), NA))
}

#' Plot a time series of local communities
#'
#' Four panels against the cycle: species richness, Shannon's H, Simpson's 1 - sum p^2
#' and the commonest species' share in percent of J (the unit of the report's rank
#' table). Up to 8 runs are drawn one line each, in the colours of the Okabe-Ito
#' palette with a legend; more runs are summarised as their mean and the band from
#' their lowest to their highest value, which stays readable for any number of runs.
#' Flat lines (or a flat band) in the later cycles say that the runs have reached their
#' equilibrium; a trend says that they needed more cycles.
#'
#' @param x A `neutralsim_series`: the `series` of a [commsim()] result.
#' @param runs `"each"` (a line per run, at most 8), `"summary"` (mean and range), or
#'   `"auto"`: each run up to 8 runs, the summary beyond.
#' @param ... Passed to [graphics::plot()] for each panel.
#' @return `x`, invisibly.
#' @examples
#' meta <- metagen(theta = 50, J = 10000, nruns = 10, seed = 1)
#' result <- commsim(meta, nruns = 3, icycles = 5000, J = 500, D = 10, m = 0.1, seed = 1,
#'                   every = 100)
#' plot(result$series)
#' @export
plot.neutralsim_series <- function(x, runs = c("auto", "each", "summary"), ...) {
  runs <- match.arg(runs)
  if (!nrow(x)) stop("the series has no rows to plot", call. = FALSE)
  n_runs <- length(unique(x$run))
  if (runs == "each" && n_runs > 8L) {
    stop(sprintf("the series has %d runs; a line each is readable for at most 8: use runs = \"summary\"", n_runs),
         call. = FALSE)
  }
  summarised <- runs == "summary" || (runs == "auto" && n_runs > 8L)
  restore <- plain_numbers()
  old <- figure_par(c(2L, 2L), mar = c(3.6, 3.8, 2, 0.8))
  on.exit({
    graphics::par(old)
    restore()
  })
  frame <- as.data.frame(unclass(x))
  frame$rank1_percent <- 100 * frame$rank1_share
  panels <- c(richness = "species richness", shannon = "Shannon H", simpson = "Simpson 1 - sum p^2",
              rank1_percent = "commonest species (% of J)")
  by_run <- split(frame, frame$run)
  colours <- rep_len(okabe_ito, 8L)[seq_len(min(n_runs, 8L))]
  for (index in names(panels)) {
    plot(range(frame$cycle), range(frame[[index]], finite = TRUE), type = "n", xlab = "cycle", ylab = panels[[index]],
         main = panels[[index]], las = 1, ...)
    if (summarised) {
      cycles <- sort(unique(frame$cycle))
      low <- tapply(frame[[index]], frame$cycle, min)[as.character(cycles)]
      high <- tapply(frame[[index]], frame$cycle, max)[as.character(cycles)]
      mean <- tapply(frame[[index]], frame$cycle, mean)[as.character(cycles)]
      graphics::polygon(c(cycles, rev(cycles)), c(low, rev(high)), col = band_fill, border = NA)
      graphics::lines(cycles, mean, col = okabe_ito[["blue"]], lwd = 1.5)
    } else {
      for (k in seq_along(by_run)) graphics::lines(by_run[[k]]$cycle, by_run[[k]][[index]], col = colours[[k]])
    }
    if (index == "richness") {
      if (summarised) {
        graphics::legend("topright", c(sprintf("mean of %d runs", n_runs), "lowest to highest"), lty = c(1, NA),
                         lwd = c(1.5, NA), pch = c(NA, 15), pt.cex = 1.8, col = c(okabe_ito[["blue"]], band_fill),
                         bty = "n", cex = 0.75)
      } else {
        graphics::legend("topright", paste("run", names(by_run)), lty = 1, col = colours, bty = "n", cex = 0.75,
                         ncol = if (n_runs > 4L) 2L else 1L)
      }
    }
  }
  invisible(x)
}
