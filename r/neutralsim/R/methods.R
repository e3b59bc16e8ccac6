# Data-frame forms and summaries of the package's results: every result as tidy columns,
# so that users can draw and tabulate their own (ggplot2, dplyr, write.csv).

#' Results as data frames
#'
#' Tidy forms of the package's results, one observation per row, for `ggplot2`,
#' `write.csv()` and the like.
#'
#' * A metacommunity: `rank` and `percent` (the mean percentage at that rank). Inside
#'   [data.frame()] it acts as the plain vector it is, so `data.frame(rank =
#'   seq_along(meta), pct = meta)` works too.
#' * A [commsim()] result: with `which = "tables"` the report's three tables stacked,
#'   with columns `table` (`"rank"`, `"class"`, `"octave"`), `x` (the rank, the number
#'   of individuals n, or the octave's upper bound 2^k), `mean`, `var` and `sd` (in the
#'   tables' units: percent of J, species, species); with `which = "abundances"` the
#'   kept final communities in long form (`run`, `species`, `abundance`, absent species
#'   left out); with `which = "series"` the time series.
#' * A [neutrality_test()] result: the envelope, one row per rank (`rank`, `observed`,
#'   `lower`, `upper`, `mean`, `side`).
#'
#' @param x The result.
#' @param row.names,optional As for [as.data.frame()].
#' @param which For a [commsim()] result: `"tables"`, `"abundances"` or `"series"`.
#' @param ... Unused.
#' @return A data frame.
#' @examples
#' meta <- metagen(theta = 20, J = 2000, nruns = 5, seed = 1)
#' head(as.data.frame(meta))
#' head(data.frame(rank = seq_along(meta), pct = meta))
#' result <- commsim(meta, nruns = 3, icycles = 2000, J = 200, D = 5, m = 0.2, seed = 1,
#'                   keep = "abundances")
#' tables <- as.data.frame(result)
#' head(tables[tables$table == "octave", ])
#' head(as.data.frame(result, which = "abundances"))
#' @name as.data.frame.neutralsim
NULL

#' @rdname as.data.frame.neutralsim
#' @export
as.data.frame.neutralsim_metacommunity <- function(x, row.names = NULL, optional = FALSE, ...) {
  values <- as.vector(x)
  # data.frame() asks with optional = TRUE for a column: the values, as for any vector.
  if (optional) return(as.data.frame(values, row.names = row.names, optional = TRUE))
  frame <- data.frame(rank = seq_along(values), percent = values)
  if (!is.null(row.names)) row.names(frame) <- row.names
  frame
}

#' @rdname as.data.frame.neutralsim
#' @export
as.data.frame.neutralsim_result <- function(x, row.names = NULL, optional = FALSE,
                                            which = c("tables", "abundances", "series"), ...) {
  which <- match.arg(which)
  frame <- switch(which,
    tables = {
      stacked <- lapply(c("rank", "class", "octave"), function(name) {
        table <- x[[name]]
        data.frame(table = rep(name, nrow(table)), x = as.double(table[[1L]]), mean = table$mean, var = table$var,
                   sd = table$sd)
      })
      do.call(rbind, stacked)
    },
    abundances = {
      if (is.null(x$abundances)) {
        stop("the result kept no communities: run commsim() with keep = \"abundances\"", call. = FALSE)
      }
      a <- x$abundances
      present <- which(a > 0, arr.ind = TRUE)
      present <- present[order(present[, 1L], present[, 2L]), , drop = FALSE]
      data.frame(run = as.integer(present[, 1L]), species = colnames(a)[present[, 2L]], abundance = a[present])
    },
    series = {
      if (is.null(x$series)) stop("the result holds no time series: simulate with `every` above 0", call. = FALSE)
      as.data.frame(unclass(x$series))
    })
  if (!is.null(row.names)) row.names(frame) <- row.names
  frame
}

#' @rdname as.data.frame.neutralsim
#' @export
as.data.frame.neutralsim_neutrality <- function(x, row.names = NULL, optional = FALSE, ...) {
  frame <- x$envelope
  if (!is.null(row.names)) row.names(frame) <- row.names
  frame
}

#' Summaries of results
#'
#' The key numbers of a result in one small table each: for a metacommunity its species
#' and the shares of the commonest; for a [commsim()] result the mean richness, the
#' share of the commonest species and the number of singletons, each with its standard
#' deviation over runs and, where `every` was set, whether the last quarter of the time
#' series still drifts; for a [neutrality_test()] result the statistic and the counts
#' against their neutral ranges.
#'
#' @param object The result.
#' @param ... Unused.
#' @return An object of class `summary.neutralsim_*` with a `print()` method; its
#'   `table` is a data frame of the numbers shown.
#' @examples
#' meta <- metagen(theta = 20, J = 2000, nruns = 5, seed = 1)
#' summary(meta)
#' result <- commsim(meta, nruns = 5, icycles = 4000, J = 200, D = 5, m = 0.2, seed = 1)
#' summary(result)
#' summary(neutrality_test(c(40, 20, 10, 8, 5, 3, 2, 1, 1), theta = 3, m = 0.5, sims = 99))
#' @name summary.neutralsim
NULL

#' @rdname summary.neutralsim
#' @export
summary.neutralsim_metacommunity <- function(object, ...) {
  values <- sort(as.vector(object), decreasing = TRUE)
  percent <- if (sum(values) > 0) 100 * values / sum(values) else values
  table <- data.frame(
    quantity = c("species", "commonest species (percent)", "five commonest (percent)", "species above 1 percent"),
    value = c(length(values), if (length(percent)) percent[[1L]] else NA, sum(utils::head(percent, 5L)),
              sum(percent > 1)))
  structure(list(table = table, parameters = attr(object, "parameters"), file = attr(object, "file")),
            class = "summary.neutralsim_metacommunity")
}

#' @export
print.summary.neutralsim_metacommunity <- function(x, ...) {
  cat("Metacommunity", if (!is.null(x$parameters)) {
    p <- x$parameters
    sprintf("drawn with theta = %g, J = %.0f, nruns = %.0f, seed = %.0f", p$theta, p$J, p$nruns, p$seed)
  } else if (!is.null(x$file)) paste("read from", x$file), "\n")
  print(x$table, row.names = FALSE, right = FALSE)
  invisible(x)
}

#' @rdname summary.neutralsim
#' @export
summary.neutralsim_result <- function(object, ...) {
  p <- object$parameters
  runs <- p$nruns
  singletons <- object$class[object$class$individuals == 1L, ]
  rank1 <- object$rank[object$rank$rank == 1L, ]
  richness_sd <- if (!is.null(object$abundances)) stats::sd(rowSums(object$abundances > 0)) else NA_real_
  table <- data.frame(
    quantity = c("species richness", "commonest species (percent of J)", "singletons"),
    mean = c(sum(object$class$mean), if (nrow(rank1)) rank1$mean else NA, if (nrow(singletons)) singletons$mean else 0),
    sd = c(richness_sd, if (nrow(rank1)) rank1$sd else NA, if (nrow(singletons)) singletons$sd else NA))
  tau <- engine_relaxation_cycles(p$J, p$D, p$m)
  drift <- NULL
  if (!is.null(object$series) && nrow(object$series)) {
    s <- object$series
    late <- s[s$cycle >= 0.75 * max(s$cycle), ]
    if (length(unique(late$cycle)) >= 3L) {
      slope <- stats::coef(stats::lm(richness ~ cycle, data = late))[["cycle"]]
      drift <- slope * (max(late$cycle) - min(late$cycle))
    }
  }
  structure(list(table = table, parameters = p, relaxation_cycles = tau, richness_drift = drift),
            class = "summary.neutralsim_result")
}

#' @export
print.summary.neutralsim_result <- function(x, ...) {
  p <- x$parameters
  cat(sprintf("commsim result: %.0f runs of %.0f cycles, J = %.0f, D = %.0f, m = %g\n", p$nruns, p$icycles, p$J, p$D,
              p$m))
  print(x$table, row.names = FALSE, right = FALSE, digits = 4L)
  if (!is.na(x$relaxation_cycles)) {
    cat(sprintf("cycles run: %.1f relaxation times of %.1f cycles (5 or more let the community settle)\n",
                p$icycles / x$relaxation_cycles, x$relaxation_cycles))
  }
  if (!is.null(x$richness_drift)) {
    cat(sprintf("mean richness changed by %+.2f species over the last quarter of the series\n", x$richness_drift))
  }
  invisible(x)
}

#' @rdname summary.neutralsim
#' @export
summary.neutralsim_neutrality <- function(object, ...) {
  count_row <- function(name, count) {
    data.frame(quantity = name, observed = count$observed, neutral_mean = count$mean, lower = count$lower,
               upper = count$upper, p_value = count$p_value)
  }
  table <- rbind(
    data.frame(quantity = "T (deviation from the mean curve)", observed = object$statistic,
               neutral_mean = object$simulated_mean, lower = NA_real_, upper = NA_real_, p_value = object$p_value),
    count_row("species richness", object$richness), count_row("singletons", object$singletons))
  e <- object$envelope
  structure(list(table = table, sims = object$sims, null = object$null, below = e$rank[e$side == "below"],
                 above = e$rank[e$side == "above"]), class = "summary.neutralsim_neutrality")
}

#' @export
print.summary.neutralsim_neutrality <- function(x, ...) {
  cat(sprintf("Neutrality test against %.0f neutral communities (null: %s)\n", x$sims, x$null$source))
  print(x$table, row.names = FALSE, right = FALSE, digits = 4L)
  shown_ranks <- function(r) if (length(r)) paste(utils::head(r, 10L), collapse = ", ") else "none"
  cat(sprintf("ranks below the 95%% envelope: %s; above: %s\n", shown_ranks(x$below), shown_ranks(x$above)))
  invisible(x)
}
