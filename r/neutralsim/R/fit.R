#' Fit theta and m to an observed community
#'
#' Maximum-likelihood fits of the fundamental biodiversity number `theta` and the
#' immigration probability `m` to the species abundances of one plot, by the fitting
#' library of the `neutralfit` program (the same code and the same numbers).
#'
#' \itemize{
#'   \item `fit_ewens()`: Ewens' sampling formula, no dispersal limitation (`m = 1`, the
#'   urn of [metagen()]). The estimate of `theta` solves S = the sum over j from 0 to
#'   J - 1 of theta/(theta + j); its standard error comes from the expected information
#'   and its interval holds every `theta` whose likelihood ratio is within the 95\%
#'   level.
#'   \item `fit_etienne()`: Etienne's sampling formula (Etienne 2005), a local community
#'   of J individuals receiving immigrants with probability `m` from a neutral
#'   metacommunity of diversity `theta`. `theta` and `m` are fitted jointly; standard
#'   errors come from the observed information and intervals from the profile
#'   likelihood. The fit carries the Ewens fit and the comparison with it: `m = 1` is
#'   the Ewens model, so twice the difference of the log-likelihoods tests it (p is half
#'   the chi-square tail with 1 degree of freedom, `m = 1` being the end of `m`'s
#'   range), and both AICs.
#' }
#'
#' An estimate at the end of its range is a boundary, marked as such: `m = 1` means no
#' `m` below 1 fits better than the Ewens model (the estimate of `theta` is then the
#' Ewens one); `theta = Inf` (every individual of its own species, or nearly) means the
#' likelihood rises without end with `theta`. An interval that reaches a range end
#' says so by that end (`m` from 0 or to 1, `theta` from 0 or to `Inf`).
#'
#' A fit of 10,000 individuals takes well under a second; the largest community the
#' library handles (250,000 individuals) takes about 5 seconds, and up to about 25 when
#' one species holds nearly all of them. A fit cannot be stopped with Ctrl-C while it
#' runs.
#'
#' @param x The abundances: a numeric vector of whole numbers >= 0, one per species, in
#'   any order (a table of counts such as `table(species)` works too). Zeros are
#'   species absent from the plot and are ignored. At least two species and at most
#'   250,000 individuals in all. Unlike a `neutralfit` file, `x` never starts with a
#'   count: every element is an abundance. (Each column of a
#'   `commsim(..., keep = "abundances")` matrix is such a vector.)
#' @return A `neutralsim_fit`, a list:
#'   \item{model}{`"ewens"` or `"etienne"`.}
#'   \item{estimates}{A data frame with one row per parameter: `parameter`, `estimate`,
#'     `se`, `lower`, `upper` (the 95\% interval) and `boundary` (`"none"`, `"lower"` or
#'     `"upper"`).}
#'   \item{pieces}{The intervals piece by piece (`parameter`, `lower`, `upper`). An
#'     interval is every value whose (profile) likelihood is within the 95\% level;
#'     where the likelihood dips below the level and rises again it comes in several
#'     pieces, and `lower` and `upper` of `estimates` (and `confint()`) are its outer
#'     ends, the hull of the pieces, which holds every piece.}
#'   \item{loglik, aic}{The log-likelihood at the estimate and the AIC.}
#'   \item{J, S}{The individuals and the species.}
#'   \item{call}{The call.}
#'   \item{I}{`fit_etienne()` only: the immigration number m (J - 1)/(1 - m).}
#'   \item{ewens}{`fit_etienne()` only: the Ewens fit of the same data, a
#'     `neutralsim_fit`.}
#'   \item{likelihood_ratio, p_value, aic_ewens}{`fit_etienne()` only: the comparison
#'     with the Ewens fit.}
#'
#'   Methods: `print()`; `coef()`; `confint()` (95\% only: the level the library's
#'   intervals are computed at); `logLik()`, with `df` (the number of fitted
#'   parameters) and `nobs` (the individuals J), so that `AIC()` and `BIC()` work;
#'   `nobs()`; and `as.data.frame()`, the rows of `neutralfit`'s CSV output (without
#'   its column of pieces).
#' @references Etienne, R. S. (2005) A new sampling formula for neutral biodiversity.
#'   Ecology Letters 8: 253-260.
#'
#'   Ewens, W. J. (1972) The sampling theory of selectively neutral alleles.
#'   Theoretical Population Biology 3: 87-112.
#' @seealso [loglik_etienne()] for the log-likelihood at given `theta` and `m`;
#'   [commsim()] for communities to fit.
#' @examples
#' # A plot of 16 species
#' x <- c(120, 64, 41, 30, 22, 15, 11, 9, 6, 4, 3, 2, 2, 1, 1, 1)
#' fit <- fit_etienne(x)
#' fit
#' coef(fit)
#' confint(fit)
#' AIC(fit, fit$ewens)
#' fit$p_value  # m = 1 (no dispersal limitation) against m < 1
#'
#' ewens <- fit_ewens(x)
#' coef(ewens)
#' confint(ewens)
#'
#' # One simulated local community, fitted: the final abundances of a commsim() run.
#' meta <- metagen(theta = 50, J = 10000, nruns = 1, seed = 1)
#' run <- commsim(meta, nruns = 1, icycles = 20000, J = 1000, D = 10, m = 0.1, seed = 1,
#'                keep = "abundances")
#' fit_etienne(run$abundances[, 1])
#' @export
fit_ewens <- function(x) {
  call <- match.call()
  x <- check_abundances(x, call)
  fit <- job_outcome(engine_fit_ewens(x), call)
  with_abundances(new_fit("ewens", fit, call), x)
}

#' @rdname fit_ewens
#' @export
fit_etienne <- function(x) {
  call <- match.call()
  x <- check_abundances(x, call)
  fit <- job_outcome(engine_fit_etienne(x), call)
  with_abundances(new_fit("etienne", fit, call), x)
}

#' Log-likelihoods of an observed community
#'
#' The log-probability of the observed pattern of abundances under Ewens' sampling
#' formula for a given `theta`, or under Etienne's for given `theta` and `m`, with the
#' constant J!/(prod n_i prod Phi_k!) included, so that the two are comparable and
#' [fit_etienne()]'s maximum is `max(loglik_etienne(x, theta, m))`. Computed by the
#' fitting library of `neutralfit`; Etienne's coefficients are prepared once per call,
#' so a whole grid of `theta` and `m` costs little more than one value.
#'
#' @inheritParams fit_ewens
#' @param theta The fundamental biodiversity number: finite numbers above 0.
#' @param m The immigration probability: numbers above 0 and at most 1 (`m = 1` is
#'   Ewens' formula).
#' @return A numeric vector, one log-likelihood per `theta` (and `m`); `theta` and `m`
#'   are recycled to the longer of the two when one has length 1 or both have the same
#'   length.
#' @seealso [fit_etienne()], [fit_ewens()]
#' @examples
#' x <- c(3, 2, 1, 1)
#' loglik_ewens(x, theta = 2)
#' loglik_etienne(x, theta = 2, m = 0.5)
#' loglik_etienne(x, theta = 2, m = 1)  # Ewens
#'
#' # The profile of m, theta at its best for each m
#' x <- c(120, 64, 41, 30, 22, 15, 11, 9, 6, 4, 3, 2, 2, 1, 1, 1)
#' m <- c(0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1)
#' theta <- exp(seq(log(0.5), log(50), length.out = 60))
#' grid <- expand.grid(theta = theta, m = m)
#' grid$loglik <- loglik_etienne(x, grid$theta, grid$m)
#' aggregate(loglik ~ m, data = grid, FUN = max)
#' @export
loglik_etienne <- function(x, theta, m) {
  call <- match.call()
  x <- check_abundances(x, call)
  parameters <- recycled(list(theta = theta, m = m), call)
  job_outcome(engine_loglik_etienne(x, parameters$theta, parameters$m), call)
}

#' @rdname loglik_etienne
#' @export
loglik_ewens <- function(x, theta) {
  call <- match.call()
  x <- check_abundances(x, call)
  theta <- recycled(list(theta = theta), call)$theta
  job_outcome(engine_loglik_ewens(x, theta), call)
}

# The abundances as doubles for the library, which checks their values (whole, >= 0,
# a total it handles) with its own words; missing values are named here, where they
# can be told from not-a-number.
check_abundances <- function(x, call) {
  if (!is.numeric(x) || is.object(x) && !inherits(x, "table")) {
    argument_error("x", sprintf("`x` must be a numeric vector of abundances, got %s", shown_kind(x)), call)
  }
  x <- as.vector(x, "double")
  missing <- which(is.na(x) & !is.nan(x))
  if (length(missing)) {
    argument_error("x", sprintf("`x`: value %d is missing (NA)", missing[[1L]]), call)
  }
  x
}

# Numeric vectors without missing values, recycled to a common length.
recycled <- function(arguments, call) {
  for (name in names(arguments)) {
    value <- arguments[[name]]
    if (!is.numeric(value) || !length(value) || anyNA(value[!is.nan(value)])) {
      argument_error(name, sprintf("`%s` must be a numeric vector without missing values, got %s", name,
                                   shown_kind(value)), call)
    }
  }
  lengths <- lengths(arguments)
  longest <- max(lengths)
  if (any(lengths != 1L & lengths != longest)) {
    argument_error(names(arguments)[[2L]],
                   sprintf("`theta` and `m` must have the same length or length 1, got lengths %d and %d",
                           lengths[[1L]], lengths[[2L]]), call)
  }
  lapply(arguments, function(value) rep_len(as.double(value), longest))
}

# A value's kind for a message: its class, and its length unless it is a single value.
shown_kind <- function(x) {
  if (is.null(x)) return("NULL")
  if (is.object(x)) return(sprintf("an object of class %s", class(x)[[1L]]))
  if (length(x) == 1L && is.atomic(x)) return(sprintf("a %s value %s", typeof(x), shown(x)))
  sprintf("a %s vector of length %d", typeof(x), length(x))
}

# The library's fit as an R object: the estimates as a tidy table, the interval pieces
# as another.
new_fit <- function(model, fit, call, aic = fit$aic) {
  parameters <- if (model == "ewens") "theta" else c("theta", "m")
  estimates <- do.call(rbind, lapply(parameters, function(name) {
    e <- fit[[name]]
    data.frame(parameter = name, estimate = e$estimate, se = e$se, lower = e$lower, upper = e$upper,
               boundary = e$boundary)
  }))
  pieces <- do.call(rbind, lapply(parameters, function(name) {
    e <- fit[[name]]
    data.frame(parameter = rep(name, length(e$pieces_lower)), lower = e$pieces_lower, upper = e$pieces_upper)
  }))
  object <- structure(list(model = model, estimates = estimates, pieces = pieces, loglik = fit$loglik,
                           aic = aic, J = fit$J, S = fit$S, call = call), class = "neutralsim_fit")
  # The library gives the AICs of the joint fit; a fit of Ewens alone has R's own.
  if (is.null(aic)) object$aic <- stats::AIC(object)
  if (model == "etienne") {
    object$I <- fit$I
    object$ewens <- new_fit("ewens", fit$ewens, call, aic = fit$aic_ewens)
    object$likelihood_ratio <- fit$likelihood_ratio
    object$p_value <- fit$p_value
    object$aic_ewens <- fit$aic_ewens
  }
  object
}

#' @importFrom stats coef confint logLik nobs
#' @export
coef.neutralsim_fit <- function(object, ...) {
  stats::setNames(object$estimates$estimate, object$estimates$parameter)
}

#' @export
confint.neutralsim_fit <- function(object, parm, level = 0.95, ...) {
  call <- match.call()
  if (!is.numeric(level) || length(level) != 1L || is.na(level) || abs(level - 0.95) > 1e-12) {
    argument_error("level", sprintf("`level` must be 0.95: the fit's intervals are 95%% likelihood-ratio intervals, got %s",
                                    shown(level)), call)
  }
  estimates <- object$estimates
  if (missing(parm)) parm <- estimates$parameter
  rows <- if (is.numeric(parm)) parm else match(parm, estimates$parameter)
  if (anyNA(rows) || any(rows < 1L | rows > nrow(estimates))) {
    argument_error("parm", sprintf("`parm` must name parameters of the fit (%s), got %s",
                                   paste(estimates$parameter, collapse = ", "), shown(parm)), call)
  }
  interval <- cbind(estimates$lower[rows], estimates$upper[rows])
  dimnames(interval) <- list(estimates$parameter[rows], c("2.5 %", "97.5 %"))
  interval
}

#' @export
logLik.neutralsim_fit <- function(object, ...) {
  structure(object$loglik, df = nrow(object$estimates), nobs = object$J, class = "logLik")
}

#' @export
nobs.neutralsim_fit <- function(object, ...) object$J

#' @export
as.data.frame.neutralsim_fit <- function(x, row.names = NULL, optional = FALSE, ...) {
  rows <- function(fit, likelihood_ratio, p_value) {
    data.frame(model = fit$model, fit$estimates[c("parameter", "estimate", "se", "lower", "upper", "boundary")],
               loglik = fit$loglik, aic = fit$aic, likelihood_ratio = likelihood_ratio, p_value = p_value,
               J = fit$J, S = fit$S)
  }
  frame <- if (x$model == "etienne") {
    rbind(rows(x$ewens, NaN, NaN), rows(x, x$likelihood_ratio, x$p_value))
  } else {
    rows(x, NaN, NaN)
  }
  if (!is.null(row.names)) row.names(frame) <- row.names
  frame
}

#' @export
print.neutralsim_fit <- function(x, digits = 4L, ...) {
  shown_number <- function(value) format(signif(value, digits), trim = TRUE)
  cat(if (x$model == "ewens") "Ewens sampling formula fit (no dispersal limitation, m = 1)\n"
      else "Etienne sampling formula fit (immigration with probability m from a neutral metacommunity)\n")
  cat(sprintf("J = %.0f individuals, S = %.0f species\n\n", x$J, x$S))
  print_estimates(x, shown_number)
  if (x$model == "etienne") cat(sprintf("I = m (J - 1)/(1 - m) = %s\n", shown_number(x$I)))
  cat(sprintf("log-likelihood %.4f (df %d), AIC %.2f\n", x$loglik, nrow(x$estimates), x$aic))
  if (x$model == "etienne") {
    ewens <- x$ewens$estimates
    cat(sprintf("\nAgainst Ewens (m = 1): theta = %s (95%% interval %s to %s), log-likelihood %.4f, AIC %.2f\n",
                shown_number(ewens$estimate), shown_number(ewens$lower), shown_number(ewens$upper),
                x$ewens$loglik, x$aic_ewens))
    cat(sprintf("likelihood ratio %s, p = %s (half the chi-square tail with 1 df: m = 1 ends m's range); %s\n",
                shown_number(x$likelihood_ratio), shown_number(x$p_value),
                if (x$aic < x$aic_ewens) "Etienne's AIC is lower" else "Ewens' AIC is lower or equal"))
  }
  invisible(x)
}

# The estimates as a table with their 95% intervals, then what the table cannot show:
# intervals in pieces and estimates at a boundary.
print_estimates <- function(x, shown_number) {
  e <- x$estimates
  kind <- if (x$model == "ewens") "likelihood-ratio" else "profile-likelihood"
  table <- data.frame(estimate = vapply(e$estimate, shown_number, ""), se = vapply(e$se, shown_number, ""),
                      lower = vapply(e$lower, shown_number, ""), upper = vapply(e$upper, shown_number, ""))
  names(table)[3:4] <- c("2.5 %", "97.5 %")
  row.names(table) <- e$parameter
  cat(sprintf("Estimates with standard errors and 95%% %s intervals:\n", kind))
  print(table, right = TRUE)
  for (name in e$parameter) {
    pieces <- x$pieces[x$pieces$parameter == name, ]
    if (nrow(pieces) > 1L) {
      cat(sprintf("%s: the interval is in %d pieces, %s (the likelihood dips below the 95%% level between them)\n",
                  name, nrow(pieces), paste(vapply(pieces$lower, shown_number, ""), "to",
                                            vapply(pieces$upper, shown_number, ""), collapse = ", ")))
    }
  }
  for (row in which(e$boundary != "none")) {
    cat(boundary_note(e$parameter[[row]], e$boundary[[row]]), "\n", sep = "")
  }
}

boundary_note <- function(parameter, boundary) {
  switch(paste(parameter, boundary),
    "theta upper" = "theta = Inf is a boundary estimate: the likelihood rises without end as theta grows (every individual of its own species, or nearly)",
    "theta lower" = "theta is a boundary estimate: the likelihood rises as theta falls to 0",
    "m upper" = "m = 1 is a boundary estimate: the Ewens model; no m below 1 fits better",
    "m lower" = "m is a boundary estimate: the likelihood rises as m falls to 0")
}
