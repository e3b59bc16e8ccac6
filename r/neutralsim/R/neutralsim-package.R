#' neutralsim: neutral community simulations on an exact C++ engine
#'
#' Draws neutral metacommunities ([metagen()]) and simulates zero-sum local communities
#' fed by them ([commsim()]) with the engine of the `metagen` and `commsim` programs:
#' the same answers give the programs' numbers bit for bit. Results can keep every
#' run's final abundances and a time series of diversity indices, are read from and
#' written to the programs' files ([read_metacommunity()], [read_report()]), and are
#' drawn with base graphics ([plot.neutralsim_result()]). Observed communities are fitted
#' by maximum likelihood under Ewens' and Etienne's sampling formulas ([fit_etienne()],
#' [fit_ewens()], [loglik_etienne()]) with the fitting library of the `neutralfit` tool.
#'
#' @keywords internal
#' @useDynLib neutralsim, .registration = TRUE
#' @importFrom utils head
"_PACKAGE"
