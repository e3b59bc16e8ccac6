# The occupancy model from R: the fit against R's own nls and optimize on the published
# procedure, the same fit from every form of table, the neutraloccupancy tool's numbers,
# the methods, and tables refused with an error naming the argument.

occupancy_counts <- function() {
  set.seed(24)
  mu <- 3000 * 2^(-(0:59) / 6)
  counts <- sapply(1:25, function(s) rnbinom(60, size = 0.4, mu = mu * runif(1, 0.5, 1.5)))
  dimnames(counts) <- list(sprintf("ASV%02d", 1:60), sprintf("S%02d", 1:25))
  counts[rowSums(counts) > 0, ]
}

test_that("the fit is the least-squares minimum of the published model, with nls's error and R^2", {
  counts <- occupancy_counts()
  fit <- fit_occupancy(counts)
  # Burns et al.: samples as rows, N the mean depth, p the mean count over N.
  spp <- t(counts)
  N <- mean(rowSums(spp)); p <- colMeans(spp) / N; freq <- colMeans(spp > 0)
  sse <- function(m) sum((freq - pbeta(1 / N, N * m * p, N * m * (1 - p), lower.tail = FALSE))^2)
  best <- optimize(function(log_m) sse(exp(log_m)), log(c(1e-4, 10)), tol = 1e-12)
  expect_equal(fit$m, exp(best$minimum), tolerance = 1e-6)
  expect_equal(fit$N, N, tolerance = 1e-14)
  expect_equal(fit$models$sse[1], best$objective, tolerance = 1e-9)
  expect_equal(fit$models$r_squared[1], 1 - best$objective / sum((freq - mean(freq))^2), tolerance = 1e-9)
  nls_fit <- nls(freq ~ pbeta(1 / N, N * m * p, N * m * (1 - p), lower.tail = FALSE), start = list(m = fit$m))
  expect_equal(fit$se, summary(nls_fit)$coefficients[1, 2], tolerance = 1e-3)
  expect_equal(fit$models$sse[3], sum((freq - (1 - exp(-N * p)))^2), tolerance = 1e-12)
  expect_equal(fit$models$sse[2], sum((freq - (1 - (1 - p)^N))^2), tolerance = 1e-12)
  # The band: the Wilson score interval, as prop.test without continuity correction
  # gives it for a whole number of successes.
  taxa <- as.data.frame(fit)
  k <- which.min(abs(taxa$predicted * 25 - round(taxa$predicted * 25)) + (taxa$predicted < 0.05))
  wilson <- function(q, n, z = qnorm(0.975)) {
    (q + z^2 / (2 * n) + c(-1, 1) * z * sqrt(q * (1 - q) / n + z^2 / (4 * n^2))) / (1 + z^2 / n)
  }
  expect_equal(c(taxa$lower[k], taxa$upper[k]), wilson(taxa$predicted[k], 25), tolerance = 1e-12)
  expect_equal(wilson(8 / 25, 25), as.numeric(suppressWarnings(prop.test(8, 25, correct = FALSE))$conf.int),
               tolerance = 1e-12)
})

test_that("a matrix either way round, a data frame, a dgCMatrix and a phyloseq object give one fit", {
  counts <- occupancy_counts()
  reference <- fit_occupancy(counts)
  forms <- list(
    transposed = function() fit_occupancy(t(counts), taxa_are_rows = FALSE),
    integer = function() fit_occupancy(matrix(as.integer(counts), nrow(counts), dimnames = dimnames(counts))),
    data_frame = function() fit_occupancy(as.data.frame(counts)),
    sparse = function() {
      skip_if_not_installed("Matrix")
      fit_occupancy(methods::as(Matrix::Matrix(counts, sparse = TRUE), "CsparseMatrix"))
    },
    sparse_transposed = function() {
      skip_if_not_installed("Matrix")
      fit_occupancy(Matrix::t(methods::as(Matrix::Matrix(counts, sparse = TRUE), "CsparseMatrix")), taxa_are_rows = FALSE)
    },
    phyloseq = function() {
      skip_if_not_installed("phyloseq")
      fit_occupancy(phyloseq::phyloseq(phyloseq::otu_table(t(counts), taxa_are_rows = FALSE)))
    }
  )
  for (name in names(forms)) {
    fit <- forms[[name]]()
    expect_identical(fit$m, reference$m, label = name)
    expect_identical(as.data.frame(fit), as.data.frame(reference), label = name)
  }
})

test_that("the fit is the neutraloccupancy tool's, number for number", {
  tool <- file.path(repository(), "build", "bin", "neutraloccupancy")
  if (!file.exists(tool)) skip("neutraloccupancy is not built in the repository")
  counts <- occupancy_counts()
  file <- tempfile(fileext = ".csv")
  taxa_file <- tempfile(fileext = ".csv")
  on.exit(unlink(c(file, taxa_file)))
  write.csv(counts, file)
  rows <- system2(tool, c(shQuote(file), "--format", "csv", "--taxa", shQuote(taxa_file)), stdout = TRUE, stderr = FALSE)
  values <- read.csv(text = rows)
  value <- function(name) values$value[values$quantity == name]
  fit <- fit_occupancy(counts)
  expect_identical(fit$m, value("m"))
  expect_identical(fit$se, value("m_se"))
  expect_identical(c(fit$lower, fit$upper), c(value("m_lower"), value("m_upper")))
  expect_identical(fit$models$aic, c(value("aic"), value("binomial_aic"), value("poisson_aic")))
  taxa <- read.csv(taxa_file)
  expect_identical(taxa$predicted, fit$taxa$predicted)
  expect_identical(taxa$partition, as.character(fit$taxa$partition))
})

test_that("print, coef, confint, nobs, as.data.frame and plot", {
  fit <- fit_occupancy(occupancy_counts())
  printed <- capture.output(print(fit))
  expect_match(printed[1], "^neutralsim occupancy fit: [0-9]+ taxa with reads in 25 samples$")
  expect_true(any(grepl("^m = .* profile interval .* N m = ", printed)))
  expect_identical(coef(fit), c(m = fit$m))
  expect_identical(unname(confint(fit)[1, ]), c(fit$lower, fit$upper))
  expect_error(confint(fit, level = 0.9), "`level`")
  expect_identical(nobs(fit), fit$table$taxa)
  taxa <- as.data.frame(fit)
  expect_named(taxa, c("taxon", "reads", "p", "frequency", "predicted", "lower", "upper", "partition"))
  expect_identical(levels(taxa$partition), c("below", "within", "above"))
  expect_equal(sum(fit$partitions$reads_share), 1, tolerance = 1e-12)
  expect_identical(as.vector(table(taxa$partition)), as.integer(fit$partitions$taxa))
  pdf(NULL)
  on.exit(dev.off())
  expect_identical(plot(fit), fit)
})

test_that("tables the model cannot use are refused naming the argument", {
  counts <- occupancy_counts()
  cases <- list(
    list(x = letters, message = "`x` must be a numeric matrix, a dgCMatrix or a phyloseq object, got character"),
    list(x = replace(counts, 3, NA), message = "`x` holds missing values"),
    list(x = replace(counts, 3, -1), message = "`x` must hold whole numbers of reads >= 0, got -1"),
    list(x = replace(counts, 3, 2.5), message = "`x` must hold whole numbers of reads >= 0, got 2.5"),
    list(x = counts * 0, message = "`x`: holds no reads"),
    list(x = counts[, 1, drop = FALSE], message = "`x`: holds reads in one sample only"),
    list(x = matrix(5, 4, 3), message = "`x`: has every taxon in every sample"),
    list(x = counts[1:2, ], message = "`x`: holds reads of 2 taxa: the fit needs at least three"),
    list(x = data.frame(a = c("x", "y")), message = "`x` is a data frame with columns that are not numbers")
  )
  for (case in cases) {
    condition <- tryCatch(fit_occupancy(case$x), error = identity)
    expect_s3_class(condition, "neutralsim_argument_error")
    expect_identical(condition$argument, "x")
    expect_true(startsWith(conditionMessage(condition), case$message), label = conditionMessage(condition))
  }
  condition <- tryCatch(fit_occupancy(counts, level = 2), error = identity)
  expect_identical(condition$argument, "level")
  expect_match(conditionMessage(condition), "^`level`: level: expected a number between 0 and 1")
  expect_error(fit_occupancy(counts, taxa_are_rows = NA), "`taxa_are_rows` must be TRUE or FALSE")
  skip_if_not_installed("Matrix")
  expect_error(fit_occupancy(methods::as(Matrix::Matrix(counts, sparse = TRUE), "TsparseMatrix")),
               "convert it with as\\(x, \"CsparseMatrix\"\\)")
})
