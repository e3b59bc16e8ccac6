# Expected curves, the model comparison and the pictures of a fit, from R.

test_that("expected richness is the checked value and the classes add up", {
  cases <- list(
    list(J = 500, theta = 20, m = 0.1, richness = 40.4597472259663),
    list(J = 2000, theta = 50, m = 0.1, richness = 121.40460801351),
    list(J = 21457, theta = 47.674319994976003, m = 0.093424812973807558, richness = 224.999992517246)
  )
  for (c in cases) {
    e <- expected_sad(c$J, c$theta, c$m)
    expect_equal(attr(e, "richness"), c$richness, tolerance = 1e-10)
    expect_equal(sum(e$n * e$expected), c$J, tolerance = 1e-10)
    o <- expected_sad(c$J, c$theta, c$m, curve = "octave")
    expect_equal(sum(o$expected), c$richness, tolerance = 1e-10)
    expect_identical(o$bound, 2^o$octave)
  }
  # Ewens' closed form.
  e <- expected_sad(50, 4)
  n <- 1:50
  expect_equal(e$expected, exp(log(4) - log(n) + lgamma(51) - lgamma(51 - n) + lgamma(54 - n) - lgamma(54)),
               tolerance = 1e-11)
})

test_that("the rank curve comes from the sampler, with its band", {
  r <- expected_sad(300, 15, 0.2, curve = "rank", draws = 199, seed = 3)
  expect_named(r, c("rank", "expected", "lower", "upper"))
  expect_equal(sum(r$expected), 300, tolerance = 1e-12)
  expect_true(all(r$lower <= r$upper))
  expect_identical(r, expected_sad(300, 15, 0.2, curve = "rank", draws = 199, seed = 3))
})

test_that("bad arguments are refused naming them", {
  cases <- list(
    list(call = quote(expected_sad(0, 1, 0.5)), argument = "J"),
    list(call = quote(expected_sad(2.5, 1, 0.5)), argument = "J"),
    list(call = quote(expected_sad(1e9, 1, 0.5)), argument = "J"),
    list(call = quote(expected_sad(10, -1, 0.5)), argument = "theta"),
    list(call = quote(expected_sad(10, Inf, 0.5)), argument = "theta"),
    list(call = quote(expected_sad(10, 1, 1.5)), argument = "m"),
    list(call = quote(expected_sad(10, 1, NaN)), argument = "m"),
    list(call = quote(expected_sad(10, 1, "a")), argument = "m"),
    list(call = quote(expected_sad(10, 1, 0.5, curve = "rank", draws = 0)), argument = "draws"),
    list(call = quote(compare_sad(c(7))), argument = "x"),
    list(call = quote(compare_sad(c(2.5, 3))), argument = "x")
  )
  for (c in cases) {
    condition <- tryCatch(eval(c$call), neutralsim_argument_error = function(e) e)
    expect_s3_class(condition, "neutralsim_argument_error")
    expect_identical(condition$argument, c$argument)
    expect_false(grepl("\n", conditionMessage(condition)))
  }
})

test_that("the comparison holds every model on one scale, and the log-series alpha is vegan's", {
  x <- scan(file.path(Sys.getenv("NEUTRALSIM_REPOSITORY", "../../../.."), "examples", "community.txt"),
            quiet = TRUE)[-1]
  table <- compare_sad(x)
  expect_setequal(table$model, c("ewens", "etienne", "logseries", "lognormal", "negbin", "geometric",
                                 "brokenstick"))
  expect_true(all(is.finite(table$loglik)))
  expect_equal(table$aic, 2 * table$df - 2 * table$loglik)
  expect_identical(table$delta_aic[[1L]], 0)
  skip_if_not_installed("vegan")
  alpha <- subset(attr(table, "parameters"), model == "logseries" & parameter == "alpha")$estimate
  expect_equal(alpha, unname(vegan::fisherfit(x)$estimate), tolerance = 1e-4)
  bci <- colSums(get(utils::data("BCI", package = "vegan", envir = environment())))
  alpha <- subset(attr(compare_sad(bci), "parameters"), model == "logseries" & parameter == "alpha")$estimate
  expect_equal(alpha, unname(vegan::fisherfit(bci)$estimate), tolerance = 1e-4)
})

test_that("a fit predicts and plots its expected curves", {
  x <- c(120, 64, 41, 30, 22, 15, 11, 9, 6, 4, 3, 2, 2, 1, 1, 1)
  fit <- fit_etienne(x)
  p <- coef(fit)
  expect_identical(predict(fit), expected_sad(sum(x), p[["theta"]], p[["m"]]))
  f <- fitted(fit)
  expect_equal(sum(f$observed), length(x))
  expect_equal(sum(f$expected), attr(predict(fit), "richness"), tolerance = 1e-12)
  expect_identical(predict(fit$ewens, type = "octave"), expected_sad(sum(x), coef(fit$ewens)[["theta"]],
                                                                    curve = "octave"))
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  on.exit({
    grDevices::dev.off()
    unlink(file)
  })
  expect_identical(plot(fit, draws = 99), fit)
  expect_identical(plot(fit$ewens, draws = 99), fit$ewens)
})

test_that("whole numbers of either type are taken", {
  expect_identical(expected_sad(50L, 4L, 1L), expected_sad(50, 4, 1))
  expect_identical(expected_sad(30L, 2, 0.5, curve = "rank", draws = 9L, probs = c(0L, 1L)),
                   expected_sad(30, 2, 0.5, curve = "rank", draws = 9, probs = c(0, 1)))
})
