# Error bars span mean - SD to mean + SD; an end beyond the axis is cut at the axis and
# never moved elsewhere; a row without an SD gets no bar.
test_that("bars are cut at the axis, never invented", {
  cases <- list(
    list(mean = 5, sd = 2, bottom = 0.1, top = 100, lower = 3, upper = 7),
    list(mean = 1, sd = 2, bottom = 0.5, top = 100, lower = 0.5, upper = 3),
    list(mean = 1, sd = 1, bottom = 0.01, top = 100, lower = 0.01, upper = 2),
    list(mean = 9, sd = 3, bottom = 0, top = 10, lower = 6, upper = 10),
    list(mean = 1, sd = NaN, bottom = 0, top = 10, lower = NA, upper = NA)
  )
  for (c in cases) {
    ends <- neutralsim:::bar_ends(c$mean, c$sd, c$bottom, c$top)
    expect_identical(ends$lower, c$lower)
    expect_identical(ends$upper, c$upper)
  }
})

test_that("metacommunities, results and series plot", {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  meta <- metagen(theta = 20, J = 2000, nruns = 3, seed = 1)
  result <- commsim(meta, nruns = 2, icycles = 200, J = 100, D = 5, m = 0.1, seed = 1, every = 50)
  expect_identical(plot(meta), meta)
  expect_identical(plot(result), result)
  expect_identical(plot(result, which = "series"), result)
  expect_identical(plot(result$series), result$series)
  expect_error(plot(commsim(meta, nruns = 2, icycles = 20, J = 100, D = 5, m = 0.1, seed = 1), which = "series"),
               "holds no time series")
  one_run <- commsim(meta, nruns = 1, icycles = 20, J = 100, D = 5, m = 0.1, seed = 1)
  expect_identical(plot(one_run), one_run)
})

# Figures at the default device and at a journal's single column (8 cm square): each
# draws without error on both, the neutrality plot on 1 + abundance from 1 up.
test_that("every figure draws at 480 x 480 pixels and at 8 cm", {
  meta <- metagen(theta = 20, J = 2000, nruns = 3, seed = 1)
  result <- commsim(meta, nruns = 3, icycles = 200, J = 100, D = 5, m = 0.1, seed = 1, every = 50)
  many <- commsim(meta, nruns = 12, icycles = 100, J = 100, D = 5, m = 0.1, seed = 1, every = 50)
  test <- neutrality_test(c(60, 20, 10, 8, 5, 3, 2, 1, 1), theta = 3, m = 0.5, sims = 39)
  devices <- list(png = function(file) grDevices::png(file, width = 480, height = 480),
                  pdf = function(file) grDevices::pdf(file, width = 8 / 2.54, height = 8 / 2.54))
  for (device in names(devices)) {
    file <- tempfile(fileext = paste0(".", device))
    devices[[device]](file)
    expect_identical(plot(result), result)
    expect_identical(plot(result$series), result$series)
    expect_identical(plot(many$series), many$series)
    expect_identical(plot(test), test)
    # 1 + abundance: the axis starts at 1 or just below, never at a thousandth.
    expect_gt(10^graphics::par("usr")[[3L]], 0.8)
    expect_identical(plot(meta), meta)
    grDevices::dev.off()
    expect_gt(file.size(file), 0)
  }
  expect_error(plot(many$series, runs = "each"), "at most 8", fixed = TRUE)
  expect_identical(getOption("scipen"), 0)
})
