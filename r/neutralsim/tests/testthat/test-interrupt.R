# An interrupt stops a job between cycles: the engine's poll hook sees it without
# unwinding C++ frames, the job ends, and R raises the interrupt once the call has
# returned. R stays usable, and the next job gives its own results.

interrupted <- function(expr) {
  tryCatch({
    expr
    FALSE
  }, interrupt = function(condition) TRUE)
}

test_that("an interrupt during a job stops it and leaves R usable", {
  meta <- c(5, 4, 3, 2, 1)
  reference <- commsim(meta, nruns = 3, icycles = 200, J = 50, D = 5, m = 0.1, seed = 9)
  jobs <- list(
    commsim = function() commsim(meta, nruns = 1000, icycles = 1e9, J = 1000, D = 10, m = 0.1, seed = 3),
    metagen = function() metagen(theta = 50, J = 2^20, nruns = 1e6, seed = 3),
    # A series that fits in memory (every 10 cycles of these runs would not, and is
    # refused before the first cycle).
    observed = function() commsim(meta, nruns = 1000, icycles = 1e9, J = 1000, D = 10, m = 0.1, seed = 3,
                                  keep = "abundances", every = 1e7),
    neutrality = function() neutrality_test(c(200000, 50000), theta = 5, m = 0.1, sims = 1e6, seed = 3)
  )
  for (name in names(jobs)) {
    old <- options(neutralsim.interrupt_at_poll = 3L)
    stopped <- interrupted(jobs[[name]]())
    options(old)
    expect_true(stopped, info = name)
    expect_identical(commsim(meta, nruns = 3, icycles = 200, J = 50, D = 5, m = 0.1, seed = 9), reference,
                     info = name)
  }
})

test_that("Ctrl-C from outside stops a job", {
  skip_on_cran()
  skip_on_os("windows")
  # SIGINT, as a terminal sends it on Ctrl-C, one second into a job that would run
  # for hours.
  system2("sh", c("-c", shQuote(sprintf("sleep 1; kill -INT %d", Sys.getpid()))), wait = FALSE)
  expect_true(interrupted(commsim(c(5, 4, 3, 2, 1), nruns = 1000, icycles = 1e9, J = 1000, D = 10, m = 0.1,
                                  seed = 3)))
})
