#' Several sites that share one metacommunity
#'
#' Plots, subplots or sites as ecologists hold them, a sites x species table (rows are
#' sites, columns species, as vegan's `BCI`), seen as local communities of J_k
#' individuals that receive immigrants with probability m_k from one neutral
#' metacommunity of diversity `theta`.
#'
#' \itemize{
#'   \item `fit_sites()` fits `theta`, shared by all sites, and `m` per site (or, with
#'   `m = "shared"`, one `m` for all sites). The likelihood of all sites together is
#'   the multi-sample sampling formula (Etienne 2007), here with an immigration number
#'   per site: the immigrant ancestors of all sites are one Ewens sample of the
#'   metacommunity. With one `m` for all sites it is maximised exactly, with intervals
#'   from its observed information. With an `m` per site a search in 1 + k dimensions
#'   on it is out of reach, so the estimate solves estimating equations: `theta` sets
#'   the slope of the exact joint likelihood in `theta` to zero at the sites' `m`, and
#'   each `m_k` the slope of its own site's Etienne likelihood (Etienne 2005) at
#'   `theta`; where there are several roots the one with the highest joint likelihood
#'   is taken. Intervals come from the sandwich covariance of these equations, its
#'   middle estimated from `sims` tables drawn at the estimate. With one site the
#'   estimate would be [fit_etienne()]'s.
#'   \item `simulate_sites()` draws one table at equilibrium, exactly and without
#'   cycles: each site by the urn of immigrant lineages, the lineages of all sites
#'   taking their species from one shared urn (`theta`) or from the weights of `meta`.
#'   \item `sites_test()` compares the mean pairwise Bray-Curtis dissimilarity and the
#'   occupancy distribution (the number of species found in exactly o sites) with
#'   tables drawn at the fit. Each drawn table is refitted and compared with tables
#'   drawn at its own fit (a double parametric bootstrap), so that the p-values have
#'   their nominal size instead of the conservative size of a plug-in test.
#' }
#'
#' The likelihood of all sites costs what the one-sample fit of the pooled table costs:
#' a table of at most 250,000 individuals in all is fitted, fifty plots of 430 trees in
#' about a second (a few with the intervals). `sites_test()` refits each of its `sims`
#' tables, so it takes `sims` times as long (minutes for `BCI`). Neither can be stopped
#' with Ctrl-C while it runs.
#'
#' A site without individuals is left out with a message; a single site, negative or
#' fractional counts, duplicate site names and species columns that are not numbers
#' are refused with an error naming the site or species.
#'
#' @param x The table: a numeric matrix or data frame, sites in rows and species in
#'   columns, whole counts >= 0. Row names name the sites (1, 2, ... without them),
#'   column names the species.
#' @param m `"per_site"` (an `m` for every site) or `"shared"` (one for all). In
#'   `simulate_sites()`, the immigration probability of each site (one value is
#'   recycled).
#' @param sims Tables drawn at the estimate: for the sandwich covariance of
#'   `fit_sites()` (0: estimates alone), or for the null of `sites_test()`.
#' @param inner_sims Tables drawn at the refit of each of the `sims` tables.
#' @param seed The random stream's seed (s and -s give the same stream).
#' @param J The individuals of each site.
#' @param theta The metacommunity's diversity.
#' @param meta Instead of `theta`, a metacommunity ([metagen()], [read_metacommunity()]
#'   or a numeric vector of relative abundances) whose weights immigrants are drawn from.
#' @return `fit_sites()`: a `neutralsim_sites_fit`, a list with `theta` (estimate, se,
#'   lower, upper, boundary), `sites` (a data frame: site, J, S, m, se, lower, upper,
#'   boundary, I, loglik), `estimates` (the tidy form, one row per parameter),
#'   `loglik` (the sum of the sites' own log-likelihoods at the estimates), `J`, `S`,
#'   `sims`, `notes` and `call`. Methods: `print()`, `coef()`, `confint()`,
#'   `as.data.frame()` and `plot()` (each site's `m` with its interval).
#'
#'   `simulate_sites()`: a sites x species matrix of counts (species present somewhere,
#'   named sp1, sp2, ...).
#'
#'   `sites_test()`: a `neutralsim_sites_test`, a list with the null `fit`, the
#'   observed `bray_curtis` with its null mean and p-values (`bray_curtis_p`, two-sided,
#'   and the uncalibrated `bray_curtis_p_plugin`), the `occupancy_deviation` D = sum over
#'   o of (log(1 + N_o) - mean)^2 with `occupancy_p` (large D) and its plug-in value,
#'   and `occupancy`, a data frame (sites, observed, lower, upper, mean: the 95%
#'   pointwise envelope). Methods: `print()`, `as.data.frame()` and `plot()` (the
#'   observed occupancy inside its envelope).
#' @references Etienne, R. S. (2005) A new sampling formula for neutral biodiversity.
#'   Ecology Letters 8: 253-260.
#'
#'   Etienne, R. S. (2007) A neutral sampling formula for multiple samples and an
#'   'exact' test of neutrality. Ecology Letters 10: 608-618.
#'
#'   Munoz, F., Couteron, P., Ramesh, B. R. and Etienne, R. S. (2007) Estimating
#'   parameters of neutral communities: from one single large to several small samples.
#'   Ecology 88: 2482-2488.
#'
#'   Beran, R. (1988) Prepivoting test statistics: a bootstrap view of asymptotic
#'   refinements. Journal of the American Statistical Association 83: 687-697.
#' @examples
#' x <- simulate_sites(J = rep(200, 5), m = c(0.05, 0.1, 0.2, 0.3, 0.5), theta = 20, seed = 1)
#' dim(x)
#' fit <- fit_sites(x, sims = 20)
#' fit
#' coef(fit)
#' plot(fit)
#' test <- sites_test(x, sims = 9, inner_sims = 9)
#' test
#' plot(test)
#' @export
fit_sites <- function(x, m = c("per_site", "shared"), sims = 100, seed = 1) {
  call <- sys.call()
  m <- match.arg(m)
  table <- sites_table_of(x, call)
  sims <- check_whole(sims, "sims", call, lowest = 0)
  seed <- check_whole(seed, "seed", call)
  out <- job_outcome(engine_sites_fit(table$counts, table$sites, table$species, m == "shared", sims, seed), call,
                     data = "x")
  for (note in out$notes) message(note)
  new_sites_fit(out, call)
}

#' @rdname fit_sites
#' @export
simulate_sites <- function(J, m, theta = NULL, meta = NULL, seed = 1) {
  call <- sys.call()
  if (!is.numeric(J) || length(J) < 1L || anyNA(J) || any(J != trunc(J)) || any(J < 1) || any(J > 2^24)) {
    argument_error("J", sprintf("`J` must be whole numbers from 1 to 16777216, got %s", shown(J)), call)
  }
  if (!is.numeric(m) || anyNA(m) || !(length(m) == 1L || length(m) == length(J))) {
    argument_error("m", sprintf("`m` must be one number or one per site (%d), got %s", length(J), shown(m)), call)
  }
  if (is.null(theta) == is.null(meta)) argument_error("theta", "give one of `theta` and `meta`", call)
  weights <- if (is.null(meta)) double() else check_values(meta, "meta", call)
  theta <- if (is.null(theta)) 0 else check_number(theta, "theta", call)
  seed <- check_whole(seed, "seed", call)
  out <- job_outcome(engine_sites_simulate(as.integer(J), rep_len(as.double(m), length(J)), theta, weights,
                                           !is.null(meta), seed), call, arguments = c(weights = "meta"), data = "J")
  matrix(out$counts, nrow = length(out$sites), byrow = TRUE, dimnames = list(out$sites, out$species))
}

#' @rdname fit_sites
#' @export
sites_test <- function(x, m = c("per_site", "shared"), sims = 99, inner_sims = 99, seed = 1) {
  call <- sys.call()
  m <- match.arg(m)
  table <- sites_table_of(x, call)
  sims <- check_whole(sims, "sims", call, lowest = 1)
  inner_sims <- check_whole(inner_sims, "inner_sims", call, lowest = 1)
  seed <- check_whole(seed, "seed", call)
  out <- job_outcome(engine_sites_test(table$counts, table$sites, table$species, m == "shared", sims, inner_sims,
                                       seed), call, data = "x")
  for (note in out$notes) message(note)
  out$fit <- new_sites_fit(out$fit, call)
  out$occupancy <- as.data.frame(out$occupancy)
  out$notes <- NULL
  out$call <- call
  class(out) <- "neutralsim_sites_test"
  out
}

# The table as the library takes it: counts row by row, with the names of the sites and
# species; a data frame's columns must all be numbers.
sites_table_of <- function(x, call) {
  if (is.data.frame(x)) {
    numeric <- vapply(x, is.numeric, logical(1))
    if (!all(numeric)) {
      argument_error("x", sprintf("`x`: species column \"%s\" is not numeric (%s)", names(x)[!numeric][1],
                                  class(x[[which(!numeric)[1]]])[1]), call)
    }
    x <- as.matrix(x)
  }
  if (!is.matrix(x) || !is.numeric(x) || length(dim(x)) != 2L) {
    argument_error("x", sprintf("`x` must be a sites x species matrix or data frame of counts, got %s",
                                shown_kind(x)), call)
  }
  sites <- rownames(x)
  if (is.null(sites)) sites <- as.character(seq_len(nrow(x)))
  species <- colnames(x)
  if (is.null(species)) species <- paste0("sp", seq_len(ncol(x)))
  list(counts = as.double(t(x)), sites = as.character(sites), species = as.character(species))
}

new_sites_fit <- function(out, call) {
  sites <- as.data.frame(out$sites, stringsAsFactors = FALSE)
  theta <- out$theta
  estimates <- rbind(
    data.frame(parameter = "theta", site = NA_character_, estimate = theta$estimate, se = theta$se,
               lower = theta$lower, upper = theta$upper, boundary = theta$boundary, stringsAsFactors = FALSE),
    data.frame(parameter = "m", site = sites$site, estimate = sites$m, se = sites$se, lower = sites$lower,
               upper = sites$upper, boundary = sites$boundary, stringsAsFactors = FALSE))
  structure(list(theta = theta, sites = sites, estimates = estimates, loglik = out$loglik,
                 parameters = out$parameters, J = out$J, S = out$S, sims = out$sims,
                 shared_m = out$shared_m, notes = out$notes, call = call),
            class = "neutralsim_sites_fit")
}

#' @export
print.neutralsim_sites_fit <- function(x, ...) {
  cat(sprintf("neutralsim sites fit: %d sites, %.0f individuals, %.0f species\n", nrow(x$sites), x$J, x$S))
  cat(if (x$shared_m) "one m for all sites, by the exact multi-sample likelihood\n" else
        "theta from the multi-sample likelihood, m per site from each site's own likelihood\n")
  cat(sprintf("theta = %s (95%% interval %s to %s)%s\n", format(signif(x$theta$estimate, 4)),
              format(signif(x$theta$lower, 4)), format(signif(x$theta$upper, 4)),
              if (x$theta$boundary) ", at the end of its range" else ""))
  m <- x$sites$m
  if (x$shared_m) {
    cat(sprintf("m = %s (95%% interval %s to %s) in every site\n", format(signif(m[1], 4)),
                format(signif(x$sites$lower[1], 4)), format(signif(x$sites$upper[1], 4))))
  } else {
    cat(sprintf("m per site: median %s, range %s to %s; %d at m = 1\n", format(signif(stats::median(m), 4)),
                format(signif(min(m), 4)), format(signif(max(m), 4)), sum(x$sites$boundary & m == 1)))
  }
  if (x$sims > 0) cat(sprintf("intervals: sandwich covariance from %.0f simulated tables\n", x$sims))
  invisible(x)
}

#' @export
coef.neutralsim_sites_fit <- function(object, ...) {
  stats::setNames(object$estimates$estimate,
                  ifelse(is.na(object$estimates$site), "theta", paste0("m.", object$estimates$site)))
}

#' @export
confint.neutralsim_sites_fit <- function(object, parm, level = 0.95, ...) {
  if (!isTRUE(all.equal(level, 0.95))) stop("only the 95% intervals are computed")
  out <- cbind(`2.5 %` = object$estimates$lower, `97.5 %` = object$estimates$upper)
  rownames(out) <- names(coef(object))
  if (!missing(parm)) out <- out[parm, , drop = FALSE]
  out
}

#' @export
as.data.frame.neutralsim_sites_fit <- function(x, ...) x$estimates

#' @export
plot.neutralsim_sites_fit <- function(x, ...) {
  s <- x$sites
  k <- seq_len(nrow(s))
  upper <- ifelse(is.na(s$upper), s$m, s$upper)
  lower <- ifelse(is.na(s$lower), s$m, s$lower)
  graphics::plot(k, s$m, ylim = c(0, 1), xaxt = "n", pch = 19, xlab = "site", ylab = "m",
                 main = sprintf("m per site (theta = %s)", format(signif(x$theta$estimate, 4))), ...)
  graphics::axis(1, at = k, labels = s$site)
  graphics::segments(k, lower, k, upper)
  invisible(x)
}

#' @export
print.neutralsim_sites_test <- function(x, ...) {
  cat(sprintf("neutralsim test across sites: %d sites; null fitted (theta = %s), %.0f tables, each refitted against %.0f\n",
              nrow(x$fit$sites), format(signif(x$fit$theta$estimate, 4)), x$sims, x$inner_sims))
  cat(sprintf("mean Bray-Curtis dissimilarity %.4f (null mean %.4f), p-value = %s\n", x$bray_curtis,
              x$bray_curtis_mean, format(signif(x$bray_curtis_p, 3))))
  outside <- sum(x$occupancy$observed < x$occupancy$lower | x$occupancy$observed > x$occupancy$upper)
  cat(sprintf("occupancy deviation %.4f, p-value = %s; %d of %d classes outside the 95%% envelope\n",
              x$occupancy_deviation, format(signif(x$occupancy_p, 3)), outside, nrow(x$occupancy)))
  invisible(x)
}

#' @export
as.data.frame.neutralsim_sites_test <- function(x, ...) {
  data.frame(statistic = c("bray_curtis", "occupancy_deviation"),
             observed = c(x$bray_curtis, x$occupancy_deviation),
             null_mean = c(x$bray_curtis_mean, NA),
             p_value = c(x$bray_curtis_p, x$occupancy_p),
             p_plugin = c(x$bray_curtis_p_plugin, x$occupancy_p_plugin))
}

#' @export
plot.neutralsim_sites_test <- function(x, ...) {
  o <- x$occupancy
  top <- max(o$upper, o$observed) + 1
  graphics::plot(o$sites, o$observed + 1, type = "n", log = "y", ylim = c(1, top), xlab = "sites occupied",
                 ylab = "1 + species", main = "Occupancy against its neutral envelope", ...)
  graphics::polygon(c(o$sites, rev(o$sites)), c(o$lower + 1, rev(o$upper + 1)), col = "grey85", border = NA)
  graphics::lines(o$sites, o$mean + 1, lty = 2)
  graphics::lines(o$sites, o$observed + 1, type = "b", pch = 20)
  out <- o$observed < o$lower | o$observed > o$upper
  graphics::points(o$sites[out], o$observed[out] + 1, pch = 20, col = "red")
  invisible(x)
}
