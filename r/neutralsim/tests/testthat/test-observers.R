# What the observers keep is what the statistics saw, and keeping it changes nothing.

basic_meta <- function() read_metacommunity(file.path(e2e_case("commsim", "basic")$dir, "given", "meta.txt"))

test_that("kept abundances are the final communities the tables describe", {
  meta <- basic_meta()
  nruns <- 6
  J <- 50
  plain <- commsim(meta, nruns = nruns, icycles = 300, J = J, D = 5, m = 0.1, seed = 4)
  kept <- commsim(meta, nruns = nruns, icycles = 300, J = J, D = 5, m = 0.1, seed = 4, keep = "abundances")
  for (table in c("rank", "class", "octave")) expect_identical(kept[[table]], plain[[table]])

  # Kept runs x species, as vegan keeps sites x species, with the runs and species named.
  expect_identical(dim(kept$abundances), c(as.integer(nruns), length(meta)))
  expect_identical(dimnames(kept$abundances),
                   list(run = paste0("run", seq_len(nruns)), species = paste0("sp", seq_along(meta))))
  abundances <- unname(t(kept$abundances))
  expect_true(is.integer(abundances))
  expect_identical(colSums(abundances), rep(J, nruns))

  # The tables again from the kept communities, in double: the engine's single sums of
  # nruns values are within about nruns single roundings of these.
  within <- nruns * 2^-23
  classes <- sapply(seq_len(J), function(n) mean(colSums(abundances == n)))
  expect_identical(which(classes > 0), kept$class$individuals)
  expect_equal(kept$class$mean, classes[classes > 0], tolerance = within)
  richness <- colSums(abundances > 0)
  ranked <- sapply(seq_len(nruns), function(run) {
    c(sort(abundances[, run], decreasing = TRUE), rep(0, max(richness)))[seq_len(max(richness))]
  })
  expect_equal(kept$rank$mean, rowMeans(100 * ranked / J), tolerance = within)
})

test_that("the series has a row after the fill, every k cycles and at the last cycle of each run", {
  meta <- basic_meta()
  cases <- list(
    list(icycles = 300, every = 100, cycles = c(0, 100, 200, 300)),
    list(icycles = 250, every = 100, cycles = c(0, 100, 200, 250)),
    list(icycles = 50, every = 100, cycles = c(0, 50)),
    list(icycles = 0, every = 7, cycles = 0),
    list(icycles = 3, every = 1, cycles = 0:3)
  )
  for (c in cases) {
    result <- commsim(meta, nruns = 3, icycles = c$icycles, J = 50, D = 5, m = 0.1, seed = 2,
                      keep = "abundances", every = c$every)
    info <- sprintf("icycles = %d, every = %d", c$icycles, c$every)
    series <- result$series
    expect_s3_class(series, "neutralsim_series")
    expect_identical(names(series), c("run", "cycle", "richness", "shannon", "simpson", "rank1_share"))
    expect_identical(series$run, rep(1:3, each = length(c$cycles)), info = info)
    expect_identical(series$cycle, rep(as.integer(c$cycles), 3), info = info)

    # Each run's last row is its final community, the one kept.
    last <- series[series$cycle == max(c$cycles), ]
    for (run in 1:3) {
      n <- unname(result$abundances[run, ])
      p <- n[n > 0] / sum(n)
      expect_identical(last$richness[[run]], sum(n > 0), info = info)
      expect_equal(last$shannon[[run]], -sum(p * log(p)), tolerance = 1e-12, info = info)
      expect_equal(last$simpson[[run]], 1 - sum(p^2), tolerance = 1e-12, info = info)
      expect_identical(last$rank1_share[[run]], max(n) / sum(n), info = info)
    }
    plain <- commsim(meta, nruns = 3, icycles = c$icycles, J = 50, D = 5, m = 0.1, seed = 2)
    for (table in c("rank", "class", "octave")) expect_identical(result[[table]], plain[[table]], info = info)
  }
})

test_that("no runs keep nothing", {
  result <- commsim(c(2, 1), nruns = 0, icycles = 10, J = 5, D = 1, m = 0.1, seed = 1, keep = "abundances",
                    every = 2)
  expect_null(result$abundances)
  expect_identical(nrow(result$series), 0L)
  expect_identical(nrow(result$rank), 0L)
})
