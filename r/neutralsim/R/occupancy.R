#' Fit the neutral model of occupancy to a microbial count table
#'
#' The continuous form of a local community with immigration (Sloan et al. 2006; Burns
#' et al. 2016), fitted by the library of the `neutraloccupancy` program (the same code
#' and the same numbers). Across samples of N reads, a taxon of mean relative abundance
#' p occurs with frequency 1 - I_{1/N}(N m p, N m (1 - p)), I the regularized incomplete
#' beta function; `m` is fitted by nonlinear least squares over the taxa.
#'
#' \itemize{
#'   \item N is the mean depth of the samples that hold reads and p a taxon's share of
#'   all reads (its mean count over N): the published definitions, so `m` is the value
#'   other tools report for the same table. The table is used as it is, not rarefied:
#'   rarefying discards reads and adds noise, and the model's N is the mean depth
#'   either way. Samples and taxa without reads are left out (and counted).
#'   \item `m`'s standard error is the least-squares one (as `summary()` of an `nls`
#'   fit); its interval is the profile of the sum of squares (as `confint()` of an `nls`
#'   fit).
#'   \item `r_squared` is 1 - SSE/SST over the taxa with reads, SST about their mean
#'   occupancy (the R^2 of Burns et al.); `r_squared_correlation` is the squared
#'   correlation of observed and predicted occupancy, the R^2 of tools that regress one
#'   on the other. Tools that keep taxa without reads in the table report a larger
#'   R^2 (those taxa sit at 0 on the curve).
#'   \item The band is the Wilson score interval of a proportion over the samples at
#'   the predicted occupancy; each taxon is `"below"`, `"within"` or `"above"` it.
#'   \item The binomial (1 - (1 - p)^N) and Poisson (1 - exp(-N p)) null models have
#'   no free parameter; every AIC treats the residuals as Gaussian with their
#'   maximum-likelihood variance (the neutral model fits `m` and the variance, the null
#'   models the variance only).
#' }
#'
#' A table the model cannot be fitted to is refused with an error naming `x`: no reads,
#' reads in one sample only, every taxon in every sample (or in the same number of
#' samples), fewer than three taxa with reads, or a sum of squares with no minimum
#' inside the range of `m` (1e-9 to 1000).
#'
#' @param x The counts: a numeric matrix or data frame of whole numbers >= 0, a sparse
#'   matrix of the Matrix package (`dgCMatrix`), or a phyloseq object (or its
#'   `otu_table`), whose own orientation is used. Names of taxa and samples come from
#'   its dimnames.
#' @param taxa_are_rows Whether the rows of `x` are the taxa (`TRUE`, the layout of a
#'   BIOM table) or the samples; ignored for phyloseq objects.
#' @param level The level of the band and of `m`'s interval, between 0 and 1.
#' @return A `neutralsim_occupancy`, a list:
#'   \item{m, se, lower, upper, level}{The fitted `m`, its standard error and its
#'     profile interval at `level` (`upper` is `Inf` when the profile stays below the
#'     level).}
#'   \item{N}{The mean depth.}
#'   \item{models}{A data frame with one row per model (`neutral`, `binomial`,
#'     `poisson`): `sse`, `r_squared` and `aic`.}
#'   \item{r_squared_correlation}{The squared correlation of observed and predicted
#'     occupancy.}
#'   \item{partitions}{A data frame: `partition`, `taxa` and `reads_share` (of all
#'     reads).}
#'   \item{table}{The table as fitted: `samples` (with reads), `empty_samples`, `taxa`
#'     (with reads), `absent_taxa`, `reads`, `depth_min`, `depth_max`.}
#'   \item{taxa}{A data frame with one row per taxon with reads: `taxon`, `reads`, `p`,
#'     `frequency`, `predicted`, `lower`, `upper` (the band) and `partition` (a
#'     factor).}
#'   \item{call}{The call.}
#'
#'   Methods: `print()`; `plot()` (occupancy against log10 mean relative abundance,
#'   the prediction and its band, the taxa coloured by partition in colour-blind-safe
#'   colours); `coef()`; `confint()` (at the fit's level); `nobs()` (the taxa); and
#'   `as.data.frame()`, the per-taxon table.
#' @references Sloan, W. T. et al. (2006) Quantifying the roles of immigration and
#'   chance in shaping prokaryote community structure. Environmental Microbiology 8,
#'   732-740. Burns, A. R. et al. (2016) Contribution of neutral processes to the
#'   assembly of gut microbial communities in the zebrafish over host development. The
#'   ISME Journal 10, 655-664.
#' @seealso The `neutraloccupancy` program, which reads CSV, TSV and BIOM files.
#' @examples
#' set.seed(1)
#' counts <- matrix(rnbinom(60 * 20, size = 0.5, mu = rep(2^(8:-3 * 0.7), length.out = 60)),
#'                  nrow = 60, dimnames = list(paste0("taxon", 1:60), paste0("sample", 1:20)))
#' fit <- fit_occupancy(counts)
#' fit
#' head(as.data.frame(fit))
#' plot(fit)
#' @export
fit_occupancy <- function(x, taxa_are_rows = TRUE, level = 0.95) {
  call <- match.call()
  taxa_are_rows <- check_flag(taxa_are_rows, "taxa_are_rows", call)
  level <- check_number(level, "level", call)
  table <- occupancy_table(x, taxa_are_rows, call)
  outcome <- engine_fit_occupancy(length(table$taxa), table$start, table$index, table$count, level)
  fit <- job_outcome(outcome, call, data = "x")
  taxa <- fit$taxa
  structure(list(
    m = fit$m, se = fit$m_se, lower = fit$m_lower, upper = fit$m_upper, level = fit$level, N = fit$table$N,
    models = data.frame(model = c("neutral", "binomial", "poisson"), sse = fit$models$sse,
                        r_squared = fit$models$r_squared, aic = fit$models$aic),
    r_squared_correlation = fit$r_squared_correlation,
    partitions = data.frame(partition = factor(c("below", "within", "above"), levels = c("below", "within", "above")),
                            taxa = fit$partitions$taxa, reads_share = fit$partitions$reads_share),
    table = fit$table[c("samples", "empty_samples", "taxa", "absent_taxa", "reads", "depth_min", "depth_max")],
    taxa = data.frame(taxon = table$taxa[taxa$taxon], reads = taxa$reads, p = taxa$p, frequency = taxa$frequency,
                      predicted = taxa$predicted, lower = taxa$lower, upper = taxa$upper,
                      partition = factor(c("below", "within", "above")[taxa$partition + 2L],
                                         levels = c("below", "within", "above"))),
    call = call
  ), class = "neutralsim_occupancy")
}

# The table compressed by sample, taxa as rows: offsets per sample (from 0), the taxon
# of each entry (from 0) and its count; and the names.
occupancy_table <- function(x, taxa_are_rows, call) {
  if (inherits(x, c("phyloseq", "otu_table"))) {
    if (!requireNamespace("phyloseq", quietly = TRUE)) {
      argument_error("x", "`x` is a phyloseq object, and the phyloseq package is not installed", call)
    }
    otu <- phyloseq::otu_table(x)
    taxa_are_rows <- phyloseq::taxa_are_rows(otu)
    x <- methods::as(otu, "matrix")
  }
  if (inherits(x, "dgCMatrix")) {
    if (!taxa_are_rows) x <- Matrix::t(x)
    if (anyNA(x@x)) argument_error("x", "`x` holds missing values", call)
    check_counts(x@x, call)
    names <- dimnames_or_numbers(dimnames(x), dim(x))
    return(list(taxa = names[[1L]], samples = names[[2L]], start = as.double(x@p), index = x@i, count = x@x))
  }
  if (inherits(x, "Matrix")) {
    argument_error("x", sprintf("`x` is a %s; convert it with as(x, \"CsparseMatrix\") to a dgCMatrix, or to a matrix",
                                class(x)[1L]), call)
  }
  if (is.data.frame(x)) {
    if (!all(vapply(x, is.numeric, logical(1)))) argument_error("x", "`x` is a data frame with columns that are not numbers", call)
    x <- as.matrix(x)
  }
  if (!is.matrix(x) || !is.numeric(x)) {
    argument_error("x", sprintf("`x` must be a numeric matrix, a dgCMatrix or a phyloseq object, got %s",
                                paste(class(x), collapse = "/")), call)
  }
  if (!taxa_are_rows) x <- t(x)
  if (anyNA(x)) argument_error("x", "`x` holds missing values", call)
  storage.mode(x) <- "double"
  nonzero <- which(x != 0)
  count <- x[nonzero]
  check_counts(count, call)
  names <- dimnames_or_numbers(dimnames(x), dim(x))
  # which() runs down the columns: the entries come sample by sample, taxa in order.
  rows <- nrow(x)
  sample <- (nonzero - 1) %/% rows
  list(taxa = names[[1L]], samples = names[[2L]],
       start = c(0, cumsum(tabulate(sample + 1, nbins = ncol(x)))),
       index = as.integer((nonzero - 1) %% rows), count = count)
}

check_counts <- function(count, call) {
  bad <- which(!is.finite(count) | count < 0 | count != trunc(count))
  if (length(bad)) {
    argument_error("x", sprintf("`x` must hold whole numbers of reads >= 0, got %s", format(count[bad[1L]])), call)
  }
}

dimnames_or_numbers <- function(names, dims) {
  if (is.null(names)) names <- list(NULL, NULL)
  if (is.null(names[[1L]])) names[[1L]] <- paste0("taxon", seq_len(dims[1L]))
  if (is.null(names[[2L]])) names[[2L]] <- paste0("sample", seq_len(dims[2L]))
  names
}

#' @export
print.neutralsim_occupancy <- function(x, digits = 4, ...) {
  f <- function(v) format(signif(v, digits), scientific = abs(v) < 1e-3 && v != 0)
  t <- x$table
  cat(sprintf("neutralsim occupancy fit: %.0f taxa with reads in %.0f samples", t$taxa, t$samples))
  left <- c(if (t$absent_taxa > 0) sprintf("%.0f taxa", t$absent_taxa),
            if (t$empty_samples > 0) sprintf("%.0f samples", t$empty_samples))
  cat(if (length(left)) sprintf(" (%s without reads left out)", paste(left, collapse = " and ")), "\n", sep = "")
  cat(sprintf("depth N = %s reads (mean; from %.0f to %.0f), not rarefied\n", f(x$N), t$depth_min, t$depth_max))
  cat(sprintf("m = %s (se %s), %s%% profile interval %s to %s; N m = %s\n", f(x$m), f(x$se), format(100 * x$level),
              f(x$lower), f(x$upper), f(x$N * x$m)))
  cat(sprintf("R^2 = %s (1 - SSE/SST); squared correlation %s\n", f(x$models$r_squared[1L]),
              f(x$r_squared_correlation)))
  models <- x$models
  models$sse <- signif(models$sse, digits)
  models$r_squared <- signif(models$r_squared, digits)
  models$aic <- signif(models$aic, digits)
  print(models, row.names = FALSE)
  cat(sprintf("partition by the %s%% band (Wilson):\n", format(100 * x$level)))
  p <- x$partitions
  for (k in seq_len(nrow(p))) {
    cat(sprintf("  %-6s %6.0f taxa, %5.1f%% of reads\n", p$partition[k], p$taxa[k], 100 * p$reads_share[k]))
  }
  invisible(x)
}

#' @export
coef.neutralsim_occupancy <- function(object, ...) c(m = object$m)

#' @export
confint.neutralsim_occupancy <- function(object, parm, level = object$level, ...) {
  if (!isTRUE(all.equal(level, object$level))) {
    stop(sprintf("`level`: the interval was computed at %s; fit again with fit_occupancy(level = %s)",
                 format(object$level), format(level)), call. = FALSE)
  }
  out <- matrix(c(object$lower, object$upper), nrow = 1L,
                dimnames = list("m", sprintf("%s %%", format(100 * c((1 - level) / 2, 1 - (1 - level) / 2)))))
  out
}

#' @export
nobs.neutralsim_occupancy <- function(object, ...) object$table$taxa

#' @export
as.data.frame.neutralsim_occupancy <- function(x, row.names = NULL, optional = FALSE, ...) {
  out <- x$taxa
  if (!is.null(row.names)) rownames(out) <- row.names
  out
}

#' Plot an occupancy fit
#'
#' The frequency of occurrence of each taxon against the log10 of its mean relative
#' abundance, with the fitted curve and its band; the taxa are coloured by partition
#' (below the band blue, within grey, above vermillion: the Okabe-Ito colours, told apart
#' by colour-blind readers).
#'
#' @param x A `neutralsim_occupancy` from [fit_occupancy()].
#' @param ... Passed to [plot()] for the axes (`main`, `xlim`, ...).
#' @return `x`, invisibly.
#' @export
plot.neutralsim_occupancy <- function(x, ...) {
  taxa <- x$taxa
  colours <- c(below = "#0072B2", within = "#999999", above = "#D55E00")
  shapes <- c(below = 25, within = 21, above = 24)
  log_p <- log10(taxa$p)
  arguments <- list(...)
  defaults <- list(x = log_p, y = taxa$frequency, type = "n", ylim = c(0, 1),
                   xlab = "log10 mean relative abundance", ylab = "frequency of occurrence",
                   main = sprintf("m = %s, R^2 = %s", format(signif(x$m, 3)), format(signif(x$models$r_squared[1L], 3))))
  do.call(graphics::plot, utils::modifyList(defaults, arguments))
  order <- order(log_p)
  graphics::polygon(c(log_p[order], rev(log_p[order])), c(taxa$lower[order], rev(taxa$upper[order])),
                    col = grDevices::adjustcolor("#999999", alpha.f = 0.25), border = NA)
  partition <- as.character(taxa$partition)
  graphics::points(log_p, taxa$frequency, pch = shapes[partition], col = colours[partition],
                   bg = grDevices::adjustcolor(colours[partition], alpha.f = 0.5), cex = 0.7)
  graphics::lines(log_p[order], taxa$predicted[order], lwd = 2)
  graphics::lines(log_p[order], taxa$lower[order], lty = 2)
  graphics::lines(log_p[order], taxa$upper[order], lty = 2)
  counts <- table(factor(partition, levels = names(colours)))
  graphics::legend("bottomright", bty = "n", pch = c(shapes, NA), lty = c(NA, NA, NA, 1),
                   lwd = c(NA, NA, NA, 2), col = c(colours, "black"),
                   pt.bg = c(grDevices::adjustcolor(colours, alpha.f = 0.5), NA),
                   legend = c(sprintf("%s the band (%d)", names(colours), as.integer(counts)), "prediction"))
  invisible(x)
}
