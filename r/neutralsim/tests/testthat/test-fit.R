# The fitting library from R: the checked values of the likelihoods, the numbers of the
# neutralfit tool for the same communities, R's methods on the fits, and arguments
# refused with the library's words.

test_that("log-likelihoods are the checked values, whatever the order, zeros or type of x", {
  cases <- list(
    list(x = c(3, 2, 1, 1), theta = 2, m = 0.5, loglik = -2.1690537003695231),
    list(x = c(5, 3, 1), theta = 10, m = 0.2, loglik = -2.6576561578971127),
    list(x = c(1L, 0L, 3L, 1L, 0L, 2L), theta = 2, m = 0.5, loglik = -2.1690537003695231),
    list(x = c(3, 2, 1, 1), theta = 2, m = NULL, loglik = -1.791759469228055),
    list(x = table(c("a", "b", "a", "c", "a", "b", "d")), theta = 2, m = NULL, loglik = -1.791759469228055)
  )
  for (c in cases) {
    value <- if (is.null(c$m)) loglik_ewens(c$x, c$theta) else loglik_etienne(c$x, c$theta, c$m)
    expect_lt(abs(value - c$loglik), 1e-14)
  }
})

test_that("theta and m pair up element by element, and m = 1 is the Ewens formula", {
  x <- c(5, 3, 1)
  theta <- c(0.5, 10, 10, 200)
  m <- c(0.2, 0.2, 1, 0.01)
  one_by_one <- mapply(function(t, p) loglik_etienne(x, t, p), theta, m)
  expect_identical(loglik_etienne(x, theta, m), one_by_one)
  expect_identical(loglik_etienne(x, theta, 0.2), vapply(theta, function(t) loglik_etienne(x, t, 0.2), 0))
  expect_identical(loglik_etienne(x, 10, m), vapply(m, function(p) loglik_etienne(x, 10, p), 0))
  expect_identical(loglik_ewens(x, theta), vapply(theta, function(t) loglik_ewens(x, t), 0))
  expect_equal(loglik_etienne(x, theta, 1), loglik_ewens(x, theta), tolerance = 1e-12)
})

# The tool's CSV field as the value it stands for: numbers are written with the fewest
# digits that read back as the same double (or NaN, Inf), so they read back exactly.
csv_value <- function(text, like) {
  if (is.character(like)) return(text)
  as.numeric(text)
}

# A column of pieces "lower:upper;lower:upper" as the numbers lower, upper, lower, ...
piece_values <- function(text) as.numeric(unlist(strsplit(strsplit(text, ";", fixed = TRUE)[[1L]], ":", fixed = TRUE)))

test_that("fits are the neutralfit tool's numbers, row for row and piece for piece", {
  tool <- file.path(repository(), "build", "bin", "neutralfit")
  skip_if_not(file.exists(tool), "build/bin/neutralfit is not built")
  communities <- list(
    # 5,000 individuals drawn from Etienne's model: clear dispersal limitation
    example = scan(file.path(repository(), "examples", "community.txt"), quiet = TRUE)[-1L],
    # both intervals in two pieces (a second ridge toward infinite theta)
    pieces = c(746, 256, 764, rep(1, 25), 5, 3, 3, 2, 5, 4, 2, 5),
    # every individual of its own species: theta infinite, m at 1
    singletons = c(1, 1, 1, 1),
    # a list with zeros, in no order
    zeros = c(0, 2, 9, 0, 1, 4, 1, 1, 13, 3, 0)
  )
  for (name in names(communities)) {
    x <- communities[[name]]
    file <- tempfile()
    writeLines(as.character(c(sum(x > 0), x[x > 0])), file)  # a count first: no doubt about the layout
    csv <- read.csv(text = system2(tool, c(shQuote(file), "--format", "csv"), stdout = TRUE),
                    colClasses = "character")
    fit <- fit_etienne(x)
    rows <- as.data.frame(fit)
    expect_identical(names(rows), setdiff(names(csv), "pieces"), info = name)
    for (column in names(rows)) {
      expect_identical(rows[[column]], csv_value(csv[[column]], rows[[column]]), info = paste(name, column))
    }
    # The tool lists no piece for an infinite Ewens theta; R lists its interval as one.
    tool_pieces <- ifelse(nzchar(csv$pieces), csv$pieces, paste0(csv$lower, ":", csv$upper))
    for (row in seq_len(nrow(csv))) {
      from <- if (csv$model[[row]] == "ewens") fit$ewens$pieces else fit$pieces
      piece <- from[from$parameter == csv$parameter[[row]], ]
      expect_identical(c(rbind(piece$lower, piece$upper)), piece_values(tool_pieces[[row]]), info = paste(name, row))
    }
    ewens <- fit_ewens(x)
    expect_identical(ewens[names(ewens) != "call"], fit$ewens[names(fit$ewens) != "call"], info = name)
  }
})

test_that("coef, confint, logLik, nobs and AIC give the fit's numbers", {
  x <- c(746, 256, 764, rep(1, 25), 5, 3, 3, 2, 5, 4, 2, 5)
  fit <- fit_etienne(x)
  expect_s3_class(fit, "neutralsim_fit")
  expect_identical(coef(fit), c(theta = fit$estimates$estimate[[1L]], m = fit$estimates$estimate[[2L]]))
  interval <- confint(fit)
  expect_identical(dimnames(interval), list(c("theta", "m"), c("2.5 %", "97.5 %")))
  for (parameter in c("theta", "m")) {
    pieces <- fit$pieces[fit$pieces$parameter == parameter, ]
    expect_gt(nrow(pieces), 1L)
    # In pieces, confint gives the hull: from the first piece's start to the last one's end.
    expect_identical(unname(interval[parameter, ]), c(min(pieces$lower), max(pieces$upper)), info = parameter)
  }
  expect_identical(confint(fit, "m"), interval["m", , drop = FALSE])
  expect_identical(confint(fit, 1L), interval["theta", , drop = FALSE])
  expect_identical(confint(fit, level = 0.95), interval)
  # Other levels: the library's profile intervals at that level, nested around 95%.
  for (level in c(0.5, 0.8, 0.99)) {
    other <- confint(fit, level = level)
    expect_identical(dimnames(other)[[2L]], paste(format(100 * c((1 - level) / 2, 1 - (1 - level) / 2), trim = TRUE,
                                                          digits = 3), "%"), info = level)
    expect_identical(unname(other), unname(confint(fit_etienne(x, level = level), level = level)), info = level)
    inside <- if (level < 0.95) other[, 1L] >= interval[, 1L] & other[, 2L] <= interval[, 2L]
              else other[, 1L] <= interval[, 1L] & other[, 2L] >= interval[, 2L]
    expect_true(all(inside), info = level)
  }
  expect_identical(unname(confint(fit_ewens(x), level = 0.8)), unname(confint(fit_ewens(x, level = 0.8), level = 0.8)))

  # vcov: on the scales the errors are given on, log theta and logit m.
  covariance <- vcov(fit)
  expect_identical(dimnames(covariance), list(c("log(theta)", "logit(m)"), c("log(theta)", "logit(m)")))
  expect_identical(unname(sqrt(diag(covariance))), fit$estimates$wald_se)
  expect_identical(covariance[1L, 2L], covariance[2L, 1L])
  regular <- fit_etienne(c(120, 64, 41, 30, 22, 15, 11, 9, 6, 4, 3, 2, 2, 1, 1, 1, 60, 45, 33, 28))
  summary_lines <- capture.output(print(summary(regular)))
  expect_true(any(grepl("log(theta)", summary_lines, fixed = TRUE)))
  expect_true(any(grepl("approximate", summary_lines, fixed = TRUE)))
  expect_s3_class(summary(regular), "summary.neutralsim_fit")
  expect_equal(summary(regular)$coefficients$on_scale,
               c(log(coef(regular)[["theta"]]), stats::qlogis(coef(regular)[["m"]])))

  likelihood <- logLik(fit)
  expect_s3_class(likelihood, "logLik")
  expect_identical(as.numeric(likelihood), fit$loglik)
  expect_identical(attr(likelihood, "df"), 2L)
  expect_identical(attr(likelihood, "nobs"), sum(x))
  expect_identical(nobs(fit), sum(x))
  expect_identical(AIC(fit), fit$aic)
  expect_identical(AIC(fit$ewens), fit$aic_ewens)
  expect_identical(attr(logLik(fit$ewens), "df"), 1L)
  ewens <- fit_ewens(c(3, 2, 1))
  expect_identical(ewens$aic, AIC(ewens))
  expect_identical(names(coef(ewens)), "theta")
})

test_that("print shows the estimates, intervals in pieces, boundaries and the comparison", {
  cases <- list(
    list(fit = fit_etienne(c(746, 256, 764, rep(1, 25), 5, 3, 3, 2, 5, 4, 2, 5)),
         lines = c("Etienne sampling formula fit", "J = 1820 individuals, S = 36 species",
                   "theta: the interval is in 2 pieces, ", "m: the interval is in 2 pieces, ",
                   "Against Ewens (m = 1): theta = ", "likelihood ratio ")),
    list(fit = fit_etienne(c(1, 1, 1, 1)),
         lines = c("theta = Inf is a boundary estimate", "m = 1 is a boundary estimate: the Ewens model")),
    list(fit = fit_ewens(c(1, 1, 1)), lines = c("Ewens sampling formula fit", "theta = Inf is a boundary estimate")),
    list(fit = fit_ewens(c(10, 5, 2, 1)), lines = c("Ewens sampling formula fit", "log-likelihood "))
  )
  for (c in cases) {
    shown <- capture.output(returned <- print(c$fit))
    expect_identical(returned, c$fit)
    for (line in c$lines) expect_true(any(startsWith(shown, line)), info = line)
    expect_identical(any(grepl("boundary estimate", shown)), any(c$fit$estimates$boundary != "none"))
    expect_identical(any(grepl("in 2 pieces", shown)), nrow(c$fit$pieces) > nrow(c$fit$estimates))
  }
})

test_that("arguments the library refuses are errors naming the argument, in its words", {
  cases <- list(
    list(quote(fit_ewens(c(3, 2.5, 1))), "x", "`x`: value 2 (2.5) is not a whole number"),
    list(quote(fit_etienne(c(3, -1))), "x", "`x`: value 2 (-1) is negative"),
    list(quote(fit_ewens(c(3, NA))), "x", "`x`: value 2 is missing (NA)"),
    list(quote(fit_ewens(c(3, NaN))), "x", "`x`: value 2 (nan) is not a number"),
    list(quote(fit_ewens(c(3, Inf))), "x",
         "`x`: value 2 (inf) is more individuals than the fit handles (at most 250000 in all)"),
    list(quote(fit_etienne(c(200000, 50001))), "x",
         "`x`: holds more individuals than the fit handles (at most 250000 in all)"),
    list(quote(fit_ewens(c(0, 0))), "x", "`x`: holds no species (no abundance above 0)"),
    list(quote(fit_ewens(numeric())), "x", "`x`: holds no species (no abundance above 0)"),
    list(quote(fit_etienne(c(0, 7))), "x",
         "`x`: holds a single species; theta and m can only be estimated from two or more"),
    list(quote(loglik_etienne(c(3, -2), 1, 0.5)), "x", "`x`: value 2 (-2) is negative"),
    list(quote(fit_ewens("3 2 1")), "x", "`x` must be a numeric vector of abundances, got a character value \"3 2 1\""),
    list(quote(fit_ewens(data.frame(n = 1:3))), "x",
         "`x` is a one-column data frame; give the column itself: x$n"),
    list(quote(fit_etienne(NULL)), "x", "`x` must be a numeric vector of abundances, got NULL"),
    list(quote(loglik_ewens(c(3, 2), 0)), "theta", "`theta`: theta must be a finite number above 0, got 0"),
    list(quote(loglik_etienne(c(3, 2), c(1, Inf), 0.5)), "theta",
         "`theta`: theta must be a finite number above 0, got inf (value 2)"),
    list(quote(loglik_etienne(c(3, 2), 2, 0)), "m", "`m`: m must be above 0 and at most 1, got 0"),
    list(quote(loglik_etienne(c(3, 2), 2, c(0.5, NaN))), "m", "`m`: m must be above 0 and at most 1, got nan (value 2)"),
    list(quote(loglik_etienne(c(3, 2), NA, 0.5)), "theta",
         "`theta` must be a numeric vector without missing values, got a logical value NA"),
    list(quote(loglik_etienne(c(3, 2), 1, numeric())), "m",
         "`m` must be a numeric vector without missing values, got a double vector of length 0"),
    list(quote(loglik_etienne(c(3, 2), c(1, 2), c(0.5, 0.2, 0.1))), "m",
         "`theta` and `m` must have the same length or length 1, got lengths 2 and 3"),
    list(quote(confint(fit_ewens(c(3, 2, 1)), level = 1)), "level",
         "`level` must be one number above 0 and below 1, got 1"),
    list(quote(fit_etienne(c(3, 2, 1), level = c(0.9, 0.95))), "level",
         "`level` must be one number above 0 and below 1, got a numeric vector of length 2"),
    list(quote(fit_etienne(c(3, 2, 1), bootstrap = -1)), "bootstrap", NULL),
    list(quote(confint(fit_ewens(c(3, 2, 1)), "m")), "parm", "`parm` must name parameters of the fit (theta), got \"m\"")
  )
  for (c in cases) {
    condition <- condition_of(eval(c[[1L]]))
    expect_s3_class(condition, "neutralsim_argument_error")
    expect_identical(condition$argument, c[[2L]], info = deparse(c[[1L]]))
    if (!is.null(c[[3L]])) expect_identical(conditionMessage(condition), c[[3L]], info = deparse(c[[1L]]))
  }
})

test_that("the bootstrap comparison with Ewens repeats for a seed and is labelled apart from the approximate p", {
  x <- c(120, 64, 41, 30, 22, 15, 11, 9, 6, 4, 3, 2, 2, 1, 1, 1)
  fit <- fit_etienne(x, bootstrap = 39, seed = 5)
  again <- fit_etienne(x, bootstrap = 39, seed = -5)
  expect_identical(fit$p_value_bootstrap, again$p_value_bootstrap)
  expect_identical(fit$p_value_bootstrap, (1 + fit$bootstrap$as_large) / 40)
  expect_null(fit_etienne(x)$p_value_bootstrap)
  shown <- capture.output(print(fit))
  expect_true(any(grepl("(approximate: half the chi-square tail", shown, fixed = TRUE)))
  expect_true(any(grepl("parametric bootstrap: p = ", shown, fixed = TRUE)))
  # The tool's number for the same community and seed.
  tool <- file.path(repository(), "build", "bin", "neutralfit")
  skip_if_not(file.exists(tool), "build/bin/neutralfit is not built")
  file <- tempfile(fileext = ".txt")
  writeLines(as.character(x), file)
  out <- system2(tool, c(shQuote(file), "--bootstrap", 39, "--seed", 5), stdout = TRUE)
  line <- grep("parametric bootstrap:", out, value = TRUE)
  expect_identical(sub(".*; p = ([^ ]+) .*", "\\1", line), sprintf("%.4g", fit$p_value_bootstrap))
})
