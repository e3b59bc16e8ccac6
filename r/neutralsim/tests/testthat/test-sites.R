# Several sites from one metacommunity from R: tables as matrices and data frames, the
# library's numbers, the methods, and tables refused naming the site or species.

test_that("a matrix, a data frame and the tool's CSV give one fit", {
  x <- simulate_sites(J = c(150, 200, 250), m = c(0.1, 0.3, 0.5), theta = 10, seed = 3)
  expect_equal(dim(x)[1], 3L)
  expect_equal(rowSums(x), c(site1 = 150, site2 = 200, site3 = 250))
  by_matrix <- fit_sites(x, sims = 0)
  by_frame <- fit_sites(as.data.frame(x), sims = 0)
  expect_identical(coef(by_matrix), coef(by_frame))
  expect_named(coef(by_matrix), c("theta", "m.site1", "m.site2", "m.site3"))
  repository <- Sys.getenv("NEUTRALSIM_REPOSITORY")
  tool <- Sys.getenv("NEUTRALSITES", if (nzchar(repository)) file.path(repository, "build", "bin", "neutralsites") else "")
  skip_if(!nzchar(tool) || !file.exists(tool), "no neutralsites program (build it, or name it in NEUTRALSITES)")
  file <- tempfile(fileext = ".csv")
  write.csv(x, file)
  csv <- read.csv(text = system2(tool, c("fit", file, "--sims", "0", "--format", "csv"), stdout = TRUE))
  expect_equal(csv$estimate, unname(coef(by_matrix)), tolerance = 1e-9)
})

test_that("the fit's methods and data frame forms", {
  x <- simulate_sites(J = rep(200, 4), m = 0.2, theta = 15, seed = 8)
  fit <- fit_sites(x, sims = 30, seed = 2)
  expect_s3_class(fit, "neutralsim_sites_fit")
  d <- as.data.frame(fit)
  expect_named(d, c("parameter", "site", "estimate", "se", "lower", "upper", "boundary"))
  expect_equal(d$parameter, c("theta", rep("m", 4)))
  expect_true(all(d$lower <= d$estimate & d$estimate <= d$upper))
  expect_equal(unname(confint(fit)[1, ]), c(fit$theta$lower, fit$theta$upper))
  expect_output(print(fit), "theta = ")
  shared <- fit_sites(x, m = "shared")
  expect_equal(length(unique(shared$sites$m)), 1L)
  expect_output(print(shared), "one m for all sites")
  pdf(NULL)
  on.exit(dev.off())
  expect_identical(plot(fit), fit)
})

test_that("a site without individuals is left out with a message; one site left is refused", {
  x <- simulate_sites(J = c(300, 300, 300), m = 0.1, theta = 30, seed = 4)
  x[2, ] <- 0
  expect_message(fit <- fit_sites(x, sims = 0), "site \"site2\" holds no individual and was left out")
  expect_equal(fit$sites$site, c("site1", "site3"))
  expect_identical(fit$notes, "site \"site2\" holds no individual and was left out")
  x[3, ] <- 0
  expect_error(suppressMessages(fit_sites(x, sims = 0)), "single site with individuals (\"site1\")", fixed = TRUE,
               class = "neutralsim_argument_error")
})

test_that("the test across sites gives p-values, an envelope and its plot", {
  x <- simulate_sites(J = rep(100, 4), m = 0.3, theta = 10, seed = 5)
  test <- sites_test(x, sims = 9, inner_sims = 9)
  expect_s3_class(test, "neutralsim_sites_test")
  expect_named(test$occupancy, c("sites", "observed", "lower", "upper", "mean"))
  expect_equal(nrow(test$occupancy), 4L)
  d <- as.data.frame(test)
  expect_equal(d$statistic, c("bray_curtis", "occupancy_deviation"))
  expect_true(all(d$p_value > 0 & d$p_value <= 1))
  expect_output(print(test), "Bray-Curtis")
  pdf(NULL)
  on.exit(dev.off())
  expect_identical(plot(test), test)
})

test_that("bad tables and arguments are refused naming the site, species or argument", {
  good <- matrix(c(1, 2, 3, 4), 2, dimnames = list(c("a", "b"), c("x", "y")))
  cases <- list(
    list(x = matrix(c(1, -1, 3, 4), 2, dimnames = list(c("a", "b"), c("x", "y"))),
         message = "`x`: site \"b\", species \"x\": \"-1\" is negative"),
    list(x = matrix(c(1, 2.5, 3, 4), 2, dimnames = list(c("a", "b"), c("x", "y"))),
         message = "`x`: site \"b\", species \"x\": \"2.5\" is not a whole number"),
    list(x = matrix(c(1, 2, 3, 4), 2, dimnames = list(c("a", "a"), c("x", "y"))),
         message = "`x`: site \"a\" appears twice"),
    list(x = matrix(c(1, 0, 3, 0), 2, dimnames = list(c("a", "b"), c("x", "y"))),
         message = "single site with individuals"),
    list(x = data.frame(x = c(1, 2), y = c("a", "b")), message = "`x`: species column \"y\" is not numeric"),
    list(x = c(1, 2, 3), message = "`x` must be a sites x species matrix")
  )
  for (case in cases) {
    expect_error(fit_sites(case$x, sims = 0), case$message, fixed = TRUE, class = "neutralsim_argument_error")
  }
  expect_error(fit_sites(good, sims = -1), "`sims`", class = "neutralsim_argument_error")
  expect_error(simulate_sites(J = c(10, 10), m = 1.5, theta = 1), "`m`", class = "neutralsim_argument_error")
  expect_error(simulate_sites(J = c(10, 10), m = 0.1), "give one of `theta` and `meta`")
  expect_error(simulate_sites(J = c(10, 10), m = 0.1, meta = c(0, 0)), "`meta`", class = "neutralsim_argument_error")
})
