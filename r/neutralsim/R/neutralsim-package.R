#' neutralsim: neutral community simulations on an exact C++ engine
#'
#' Simulates neutral communities with the engine of the `metagen` and `commsim`
#' programs (the same answers give the programs' numbers bit for bit), fits theta and m
#' to observed communities and tests whether they are neutral, with the libraries of the
#' `neutralfit` and `neutraltest` tools. `vignette("neutralsim")` walks from a field
#' plot (vegan's BCI) to a simulation, a fit, a test and figures.
#'
#' @section Simulate:
#' * [metagen()]: a metacommunity, the mean rank-abundance curve of urn samples.
#' * [commsim()]: zero-sum local communities fed by a metacommunity, with the
#'   report's tables, kept final communities and time series; the programs' notes come
#'   as warnings.
#' * [draw_community()]: communities of whole abundances drawn exactly at equilibrium.
#'
#' @section Fit and test:
#' * [fit_etienne()], [fit_ewens()]: maximum-likelihood theta and m.
#' * [loglik_etienne()], [loglik_ewens()]: log-likelihoods at given parameters.
#' * [neutrality_test()]: the observed curve against neutral communities.
#' * [envelope()]: per-rank quantiles of kept communities.
#' * [preston()]: Preston octaves of observed abundances.
#' * [expected_sad()]: the expected species-abundance curves of the neutral model
#'   (classes, octaves, ranks with their band); `predict()`, `fitted()` and `plot()` of
#'   a fit draw them over the data.
#' * [compare_sad()]: the neutral fits beside the log-series, Poisson-lognormal,
#'   negative binomial, geometric series and broken stick, on one likelihood scale.
#'
#' @section Several sites:
#' * [fit_sites()]: theta shared by the sites of a sites x species table, m per site
#'   (or one for all).
#' * [simulate_sites()]: sites drawn exactly from one shared metacommunity.
#' * [sites_test()]: the shared structure of the sites (dissimilarity, occupancy)
#'   against the fitted neutral model.
#'
#' @section Microbial tables:
#' * [fit_occupancy()]: the neutral model of occupancy fitted to a count table (a
#'   matrix, a sparse matrix or a phyloseq object): m, R^2, the prediction and its band,
#'   and the taxa above, within and below it.
#'
#' @section Files:
#' * [read_community()]: an observed community in the layouts field data come in.
#' * [read_metacommunity()], [write_metacommunity()]: the metacommunity file.
#' * [read_report()], [write_report()]: the `commsim` report.
#'
#' @section Figures and tables:
#' * [plot.neutralsim_metacommunity()], [plot.neutralsim_result()],
#'   [plot.neutralsim_series()], [plot.neutralsim_neutrality()]: base-graphics figures
#'   for the screen and a journal's column, in colour-blind-safe colours.
#' * [as.data.frame.neutralsim] and `summary()` ([summary.neutralsim]) of every result,
#'   `print()`, and `coef()`, `confint()`, `logLik()`, `nobs()` of fits.
#'
#' @keywords internal
#' @useDynLib neutralsim, .registration = TRUE
#' @importFrom utils head
"_PACKAGE"
