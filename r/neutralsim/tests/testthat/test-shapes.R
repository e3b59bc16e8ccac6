# One community where one is expected, and objects edited by hand: refused with a
# message naming the argument (and saying how to pass one site), never flattened into
# one community nor left to the bindings' type errors.

test_that("a matrix or a data frame is refused where one community is expected", {
  meta <- metagen(theta = 5, J = 2000, nruns = 1, seed = 1)
  runs <- commsim(meta, nruns = 5, icycles = 200, J = 100, D = 5, m = 0.2, seed = 1, keep = "abundances")
  sites <- as.data.frame(runs$abundances)
  calls <- list(
    fit_ewens = function(x) fit_ewens(x),
    fit_etienne = function(x) fit_etienne(x),
    neutrality_test = function(x) neutrality_test(x, theta = 5, m = 0.2, sims = 9),
    loglik_etienne = function(x) loglik_etienne(x, theta = 5, m = 0.2),
    loglik_ewens = function(x) loglik_ewens(x, theta = 5)
  )
  shapes <- list(list(x = runs$abundances, shown = sprintf("a 5 x %d matrix", ncol(runs$abundances))),
                 list(x = sites, shown = sprintf("a 5 x %d data frame", ncol(runs$abundances))),
                 list(x = table(c(1, 1, 2), c(3, 4, 4)), shown = "a 2 x 2 matrix"))
  for (name in names(calls)) {
    for (shape in shapes) {
      condition <- condition_of(calls[[name]](shape$x))
      expect_s3_class(condition, "neutralsim_argument_error")
      expect_identical(condition$argument, "x")
      expect_match(conditionMessage(condition), paste0("`x` must hold one community, a vector of abundances, got ",
                                                       shape$shown), fixed = TRUE, info = name)
      expect_match(conditionMessage(condition), "`x[1, ]`", fixed = TRUE)
      expect_match(conditionMessage(condition), "fit_sites()", fixed = TRUE)
    }
  }
  # One site of the same matrix is one community, as it always was.
  expect_s3_class(fit_ewens(runs$abundances[1, ]), "neutralsim_fit")
  expect_s3_class(fit_ewens(table(c(1, 1, 2))), "neutralsim_fit")
})

test_that("the kept communities of a null are whole numbers >= 0, and edited ones are named", {
  meta <- metagen(theta = 5, J = 2000, nruns = 1, seed = 1)
  runs <- commsim(meta, nruns = 20, icycles = 2000, J = 60, D = 5, m = 0.3, seed = 1, keep = "abundances")
  x <- runs$abundances[1, ]
  # Kept abundances are runs x species: run 2, species 1.
  edited <- function(value, row = 2L, column = 1L) {
    null <- runs
    null$abundances[row, column] <- value
    null
  }
  cases <- list(
    list(null = edited(NA), got = "NA"),
    list(null = edited(-5L), got = "-5"),
    list(null = edited(2.5), got = "2.5"),
    list(null = edited(Inf), got = "Inf")
  )
  for (c in cases) {
    for (call in list(function(null) neutrality_test(x, null = null), function(null) envelope(null))) {
      condition <- condition_of(call(c$null))
      expect_s3_class(condition, "neutralsim_argument_error")
      expect_match(conditionMessage(condition), paste0("$abundances` must hold whole numbers >= 0 (individuals of each species), got ",
                                                       c$got, " for species 1 of run 2"), fixed = TRUE)
    }
  }
  frame <- runs
  frame$abundances <- as.data.frame(runs$abundances)
  condition <- condition_of(neutrality_test(x, null = frame))
  expect_s3_class(condition, "neutralsim_argument_error")
  expect_identical(condition$argument, "null")
  # Whole numbers stored as doubles (an edit such as `* 1`) are the same communities.
  doubled <- runs
  doubled$abundances <- runs$abundances * 1
  expect_identical(neutrality_test(x, null = doubled)$statistic, neutrality_test(x, null = runs)$statistic)
  expect_identical(envelope(doubled), envelope(runs))
})

test_that("a series that cannot fit in memory is refused before the first cycle, naming `every`", {
  meta <- metagen(theta = 5, J = 2000, nruns = 1, seed = 1)
  started <- proc.time()[["elapsed"]]
  condition <- condition_of(commsim(meta, nruns = 10, icycles = 2e9, J = 10, D = 1, m = 0.1, seed = 1, every = 1))
  expect_lt(proc.time()[["elapsed"]] - started, 2)
  expect_s3_class(condition, "neutralsim_argument_error")
  expect_identical(condition$argument, "every")
  expect_match(conditionMessage(condition),
               "`every`: a series every 1 cycles of 10 runs of 2000000000 cycles holds 20000000020 rows, about",
               fixed = TRUE)
  expect_match(conditionMessage(condition), "record less often (a larger `every`)", fixed = TRUE)
})
