# Expected species-abundance curves of the neutral model, the comparison with non-neutral
# species-abundance models, and the pictures of a fit.

# The observed abundances (those above 0) kept with a fit, for its pictures and curves;
# the Ewens fit inside an Etienne fit shares them.
with_abundances <- function(fit, x) {
  fit$abundances <- as.integer(x[x > 0])
  if (!is.null(fit$ewens)) fit$ewens$abundances <- fit$abundances
  fit
}

#' Expected species-abundance curves of the neutral model
#'
#' What a neutral local community of `J` individuals is expected to look like, for the
#' fundamental biodiversity number `theta` and the immigration probability `m`
#' (`m = 1`: Ewens' formula, no dispersal limitation):
#' \itemize{
#'   \item `curve = "class"`: the expected number of species with n individuals,
#'   n = 1..J. Ewens: the closed form theta/n J!/(J-n)! Gamma(J+theta-n)/Gamma(J+theta).
#'   Etienne: the integral of Alonso and McKane (2004) over the metacommunity share,
#'   computed on one grid for every n at once, to about 1e-12 relative (checked against
#'   an exact sum over the number of immigrant ancestors); the 50-ha plot's 21,457
#'   classes take a few milliseconds.
#'   \item `curve = "octave"`: the same summed into the programs' Preston octaves
#'   (upper bound 2^k; a species whose abundance is a power of two counts half in each
#'   of the two classes it borders).
#'   \item `curve = "rank"`: the expected rank-abundance curve with a band. It has no
#'   closed form: it is the mean abundance at each rank over `draws` communities of the
#'   exact equilibrium sampler (seed `seed`), with the quantiles `probs` (R's type 7).
#' }
#' The expected richness (the sum of the classes) is the attribute `richness` of the
#' class and octave curves.
#'
#' @param J The number of individuals: a whole number from 1 to 2^24 (2^24 also for
#'   the rank curve, the sampler's limit).
#' @param theta The fundamental biodiversity number: a finite number >= 0.
#' @param m The immigration probability, from 0 to 1.
#' @param curve `"class"`, `"octave"` or `"rank"`.
#' @param draws,seed,probs The rank curve's communities, their seed and the band's two
#'   quantiles.
#' @return A data frame: `n`, `expected` (class); `octave`, `bound`, `expected`
#'   (octave); `rank`, `expected`, `lower`, `upper` (rank).
#' @references Alonso, D. and McKane, A. J. (2004) Sampling Hubbell's neutral theory of
#'   biodiversity. Ecology Letters 7: 901-910.
#'
#'   Volkov, I., Banavar, J. R., Hubbell, S. P. and Maritan, A. (2003) Neutral theory and
#'   relative species abundance in ecology. Nature 424: 1035-1037.
#' @seealso [predict.neutralsim_fit()] for the curves of a fit; [compare_sad()].
#' @examples
#' e <- expected_sad(J = 21457, theta = 47.67, m = 0.0934)
#' attr(e, "richness")      # 225.0
#' head(e)
#' expected_sad(J = 5000, theta = 50, m = 0.1, curve = "octave")
#' head(expected_sad(J = 1000, theta = 20, m = 0.2, curve = "rank", draws = 199))
#' @export
expected_sad <- function(J, theta, m = 1, curve = c("class", "octave", "rank"), draws = 999, seed = 1,
                         probs = c(0.025, 0.975)) {
  call <- match.call()
  curve <- match.arg(curve)
  J <- check_size(J, call)
  theta <- check_number(theta, "theta", call)
  m <- check_number(m, "m", call)
  if (curve == "rank") {
    check_whole(draws, "draws", call, 1, 100000)
    check_whole(seed, "seed", call)
    if (!is.numeric(probs) || length(probs) != 2L || anyNA(probs)) {
      argument_error("probs", sprintf("`probs` must be two probabilities, got %s", shown(probs)), call)
    }
    r <- job_outcome(engine_expected_ranks(J, theta, m, as.integer(draws), as.integer(seed),
                                           as.double(probs[[1L]]), as.double(probs[[2L]])), call)
    return(data.frame(rank = seq_along(r$mean), expected = r$mean, lower = r$lower, upper = r$upper))
  }
  e <- job_outcome(engine_expected_sad(J, theta, m), call)
  out <- if (curve == "class") {
    data.frame(n = seq_along(e$classes), expected = e$classes)
  } else {
    data.frame(octave = seq_along(e$octave_bound) - 1L, bound = e$octave_bound, expected = e$octave_species)
  }
  attr(out, "richness") <- e$richness
  out
}

# J as the library takes it: a whole number in its range, named here rather than cut.
check_size <- function(J, call) {
  J <- check_number(J, "J", call)
  if (!is.finite(J) || J != trunc(J) || J < 1 || J > 2^24) {
    argument_error("J", sprintf("`J`: size of the community: expected a whole number from 1 to 16777216, got %s",
                                shown(J)), call)
  }
  J
}

#' Neutral against non-neutral species-abundance models
#'
#' Fits the log-series, the Poisson-lognormal, the zero-truncated negative binomial, the
#' geometric series and the broken stick to the abundances `x` by maximum likelihood,
#' and puts them beside the two neutral models (Ewens' and Etienne's) in one table. All
#' log-likelihoods are of the same event, the S observed abundances as independent
#' draws from each model's distribution of a present species' abundance, with J (the
#' individuals counted) given; for the neutral models that distribution is the expected
#' one, `E[phi_n] / E[S]` (see [expected_sad()]), at the estimates of their sampling
#' formulas (not maximised again on this event, which is conservative for them). So
#' the AICs compare; see the README, "Neutral against non-neutral models", for why this
#' event and how it relates to the sampling formulas' log-likelihoods of
#' [fit_etienne()].
#'
#' @inheritParams fit_ewens
#' @return A data frame, one row per model, best AIC first: `model`, `df` (fitted
#'   parameters), `loglik`, `aic`, `delta_aic` (against the best) and `estimates` (as
#'   text). Its attribute `parameters` is a data frame `model`, `parameter`, `estimate`.
#' @examples
#' x <- c(120, 64, 41, 30, 22, 15, 11, 9, 6, 4, 3, 2, 2, 1, 1, 1)
#' compare_sad(x)
#' @export
compare_sad <- function(x) {
  call <- match.call()
  x <- check_abundances(x, call)
  fit <- job_outcome(engine_fit_etienne(x, 0.95), call, data = "x")
  table <- job_outcome(engine_compare_sad(x, "all", fit$ewens$theta$estimate, fit$theta$estimate,
                                          fit$m$estimate), call, data = "x")
  parameters <- data.frame(model = table$model[table$parameter_row], parameter = table$parameter,
                           estimate = table$value)
  estimates <- vapply(seq_along(table$model), function(k) {
    rows <- table$parameter_row == k
    if (!any(rows)) return("")
    values <- vapply(table$value[rows], function(v) format(signif(v, 4)), "")
    paste(sprintf("%s = %s", table$parameter[rows], values), collapse = ", ")
  }, "")
  out <- data.frame(model = table$model, df = table$df, loglik = table$loglik, aic = table$aic,
                    delta_aic = table$aic - min(table$aic), estimates = estimates)
  out <- out[order(out$aic), ]
  rownames(out) <- NULL
  attr(out, "parameters") <- parameters
  out
}

#' Expected curves of a neutral fit
#'
#' `predict()` gives the expected curves (see [expected_sad()]) at the fitted `theta`
#' (and `m`) for the fitted community's J; `fitted()` the expected Preston octaves beside
#' the observed ones, the fit's counterpart of its data.
#'
#' @param object A `neutralsim_fit` ([fit_ewens()], [fit_etienne()]).
#' @param type `"class"`, `"octave"` or `"rank"`, as `curve` of [expected_sad()].
#' @param ... Passed to [expected_sad()] (`draws`, `seed`, `probs`).
#' @return `predict()`: the data frame of [expected_sad()]. `fitted()`: a data frame
#'   `bound`, `observed`, `expected`.
#' @examples
#' fit <- fit_etienne(c(120, 64, 41, 30, 22, 15, 11, 9, 6, 4, 3, 2, 2, 1, 1, 1))
#' predict(fit, type = "octave")
#' fitted(fit)
#' @importFrom stats fitted predict
#' @export
predict.neutralsim_fit <- function(object, type = c("class", "octave", "rank"), ...) {
  type <- match.arg(type)
  p <- fitted_parameters(object)
  expected_sad(J = object$J, theta = p$theta, m = p$m, curve = type, ...)
}

#' @rdname predict.neutralsim_fit
#' @export
fitted.neutralsim_fit <- function(object, ...) {
  expected <- predict(object, type = "octave")
  observed <- observed_octaves(object$abundances, nrow(expected))
  data.frame(bound = expected$bound, observed = observed, expected = expected$expected)
}

fitted_parameters <- function(fit) {
  if (is.null(fit$abundances)) stop("the fit does not hold its abundances: fit it again with this version",
                                    call. = FALSE)
  estimates <- stats::setNames(fit$estimates$estimate, fit$estimates$parameter)
  theta <- estimates[["theta"]]
  if (!is.finite(theta)) stop("theta is infinite at the estimate: there is no expected curve to draw", call. = FALSE)
  list(theta = theta, m = if (fit$model == "etienne") estimates[["m"]] else 1)
}

# The programs' octave rule on observed abundances: class k has the bound 2^k; n = 2^k
# counts half in class k and half in k + 1.
observed_octaves <- function(n, classes) {
  counts <- numeric(classes)
  k <- ceiling(log2(n) - 1e-12)
  power <- 2^k == n
  for (i in seq_along(n)) {
    if (power[[i]]) {
      counts[k[[i]] + 1L] <- counts[k[[i]] + 1L] + 0.5
      counts[k[[i]] + 2L] <- counts[k[[i]] + 2L] + 0.5
    } else {
      counts[k[[i]] + 1L] <- counts[k[[i]] + 1L] + 1
    }
  }
  counts
}

#' Plot a neutral fit over the data
#'
#' Two panels with base graphics: the observed Preston octaves as bars with the expected
#' octaves of the fitted model over them (points joined by a line), and the observed
#' rank-abundance curve (points, log scale) with the expected one (line) and its band
#' (shaded, from `draws` communities of the exact sampler). Colours from the Okabe-Ito
#' palette, which readers with any common colour-vision deficiency tell apart; every mark
#' is in a legend.
#'
#' @param x A `neutralsim_fit`.
#' @param draws,seed,probs The rank curve's communities, seed and band (see
#'   [expected_sad()]).
#' @param ... Passed to [graphics::plot()] for the rank panel.
#' @return `x`, invisibly.
#' @examples
#' fit <- fit_etienne(c(120, 64, 41, 30, 22, 15, 11, 9, 6, 4, 3, 2, 2, 1, 1, 1))
#' plot(fit, draws = 199)
#' @export
plot.neutralsim_fit <- function(x, draws = 999, seed = 1, probs = c(0.025, 0.975), ...) {
  observed_colour <- "#0072B2"  # blue
  expected_colour <- "#D55E00"  # vermillion
  band_colour <- grDevices::adjustcolor("#E69F00", alpha.f = 0.45)  # orange, see-through
  bar_colour <- "#56B4E9"       # sky blue
  octaves <- fitted(x)
  ranks <- predict(x, type = "rank", draws = draws, seed = seed, probs = probs)
  observed <- sort(x$abundances, decreasing = TRUE)
  p <- fitted_parameters(x)
  old <- graphics::par(mfrow = c(1L, 2L), oma = c(0, 0, 2, 0))
  on.exit(graphics::par(old))

  last <- max(which(octaves$observed > 0 | octaves$expected >= 0.05))
  octaves <- octaves[seq_len(last), ]
  centres <- graphics::barplot(octaves$observed, names.arg = format(octaves$bound, scientific = FALSE, trim = TRUE),
                               col = bar_colour, border = NA, las = 2,
                               ylim = c(0, 1.1 * max(octaves$observed, octaves$expected)),
                               xlab = "octave (upper bound, individuals)", ylab = "species", main = "Preston octaves")
  graphics::lines(centres, octaves$expected, col = expected_colour, lwd = 2)
  graphics::points(centres, octaves$expected, col = expected_colour, pch = 19)
  graphics::legend("topright", legend = c("observed", "expected"), fill = c(bar_colour, NA),
                   border = c(NA, NA), col = c(NA, expected_colour), pch = c(NA, 19), lwd = c(NA, 2), bty = "n")

  shown_ranks <- ranks[ranks$upper > 0 | ranks$expected > 0, ]
  # The axis starts just below one individual: the expected mean falls below 1 where few
  # draws have that many species, and those ranks are cut at the axis.
  limits <- c(0.5, max(observed, shown_ranks$upper))
  plot(seq_along(observed), observed, log = "y", xlim = c(1, max(length(observed), nrow(shown_ranks))),
       ylim = limits, pch = 20, col = observed_colour, xlab = "rank", ylab = "individuals",
       main = "Rank-abundance curve", ...)
  band <- shown_ranks[shown_ranks$upper > 0, ]
  lower <- pmax(band$lower, limits[[1L]])
  graphics::polygon(c(band$rank, rev(band$rank)), c(lower, rev(band$upper)), col = band_colour, border = NA)
  graphics::points(seq_along(observed), observed, pch = 20, col = observed_colour)
  keep <- shown_ranks$expected > 0
  graphics::lines(shown_ranks$rank[keep], shown_ranks$expected[keep], col = expected_colour, lwd = 2)
  graphics::legend("topright", legend = c("observed", "expected (mean)",
                                          sprintf("%g%% to %g%% of %d draws", 100 * probs[[1L]], 100 * probs[[2L]],
                                                  draws)),
                   col = c(observed_colour, expected_colour, NA), pch = c(20, NA, NA), lwd = c(NA, 2, NA),
                   fill = c(NA, NA, band_colour), border = NA, bty = "n")
  title <- if (x$model == "etienne") {
    sprintf("Etienne fit: theta = %s, m = %s, J = %d, S = %d", format(signif(p$theta, 4)), format(signif(p$m, 4)),
            x$J, x$S)
  } else {
    sprintf("Ewens fit: theta = %s, J = %d, S = %d", format(signif(p$theta, 4)), x$J, x$S)
  }
  graphics::mtext(title, outer = TRUE, cex = 0.9)
  invisible(x)
}
