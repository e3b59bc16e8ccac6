# Results enter data frames in tidy form, and summaries show their key numbers.

test_that("a metacommunity is a column of a data frame and has a tidy form", {
  meta <- metagen(theta = 10, J = 500, nruns = 3, seed = 1)
  frame <- data.frame(rank = seq_along(meta), pct = meta)
  expect_identical(names(frame), c("rank", "pct"))
  expect_identical(frame$pct, as.vector(meta))
  tidy <- as.data.frame(meta)
  expect_identical(names(tidy), c("rank", "percent"))
  expect_identical(tidy$percent, as.vector(meta))
  expect_identical(tidy$rank, seq_along(meta))
})

test_that("a result's tables, kept communities and series come as tidy data frames", {
  meta <- metagen(theta = 10, J = 500, nruns = 3, seed = 1)
  result <- commsim(meta, nruns = 3, icycles = 100, J = 60, D = 2, m = 0.3, seed = 1, keep = "abundances",
                    every = 50)
  tables <- as.data.frame(result)
  expect_identical(names(tables), c("table", "x", "mean", "var", "sd"))
  for (name in c("rank", "class", "octave")) {
    rows <- tables[tables$table == name, ]
    expect_identical(rows$x, as.double(result[[name]][[1L]]), info = name)
    expect_identical(rows$mean, result[[name]]$mean, info = name)
  }
  long <- as.data.frame(result, which = "abundances")
  expect_identical(names(long), c("run", "species", "abundance"))
  expect_identical(as.vector(tapply(long$abundance, long$run, sum)), rep(60L, 3))
  expect_identical(long$abundance[long$run == 2L], unname(result$abundances[2L, result$abundances[2L, ] > 0]))
  expect_identical(nrow(as.data.frame(result, which = "series")), nrow(result$series))
  plain <- commsim(meta, nruns = 1, icycles = 10, J = 60, D = 2, m = 0.3, seed = 1)
  expect_error(as.data.frame(plain, which = "abundances"), "keep = \"abundances\"", fixed = TRUE)
})

test_that("a test's envelope is its data frame", {
  test <- neutrality_test(c(40, 20, 10, 8, 5, 3, 2, 1, 1), theta = 3, m = 0.5, sims = 19)
  expect_identical(as.data.frame(test), test$envelope)
})

test_that("summaries show the numbers of the tables", {
  meta <- metagen(theta = 10, J = 500, nruns = 3, seed = 1)
  result <- commsim(meta, nruns = 4, icycles = 400, J = 60, D = 2, m = 0.3, seed = 1, keep = "abundances",
                    every = 20)
  s <- summary(result)
  expect_s3_class(s, "summary.neutralsim_result")
  expect_equal(s$table$mean[[1L]], sum(result$class$mean))
  expect_equal(s$table$mean[[1L]], mean(rowSums(result$abundances > 0)), tolerance = 1e-6)
  expect_identical(s$table$mean[[2L]], result$rank$mean[[1L]])
  # tau = J / (2 D (m + (1 - m)/(J - 1))), single-precision m as the engine holds it.
  m <- result$parameters$m
  expect_equal(s$relaxation_cycles, 60 / (4 * (m + (1 - m) / 59)), tolerance = 1e-12)
  expect_output(print(s), "relaxation times")
  sm <- summary(meta)
  expect_identical(sm$table$value[[1L]], as.double(length(meta)))
  expect_output(print(sm), "drawn with theta = 10")
  test <- neutrality_test(c(40, 20, 10, 8, 5, 3, 2, 1, 1), theta = 3, m = 0.5, sims = 19)
  st <- summary(test)
  expect_identical(st$table$p_value, c(test$p_value, test$richness$p_value, test$singletons$p_value))
  expect_output(print(st), "envelope")
})
