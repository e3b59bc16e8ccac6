# The programs' notes reach R as warnings, in the programs' words: every end-to-end case
# of commsim and metagen that writes a note to standard error gives the same note as a
# warning of class neutralsim_note, and a case without a note gives none.

notes_of <- function(expr) {
  notes <- character()
  withCallingHandlers(expr, neutralsim_note = function(w) {
    notes <<- c(notes, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  notes
}

program_notes <- function(dir) {
  lines <- if (file.exists(file.path(dir, "stderr"))) readLines(file.path(dir, "stderr")) else character()
  sub("^note: ", "", grep("^note: ", lines, value = TRUE))
}

test_that("commsim() warns with the program's notes, case by case", {
  names <- c("basic", "basic-seed-minus-7", "cycles-enough-for-equilibrium", "cycles-one-short-of-equilibrium",
             "many-runs", "no-deaths-no-cycles", "no-runs", "one-run", "one-species", "one-species-2-to-20",
             "all-die-all-immigrants", "zero-weight-and-crlf")
  for (name in names) {
    case <- e2e_case("commsim", name)
    meta <- read_metacommunity(file.path(case$dir, "given", case$answers[[7L]]))
    notes <- notes_of(do.call(commsim, c(list(meta), commsim_answers(case$answers))))
    expect_identical(notes, program_notes(case$dir), info = name)
  }
})

test_that("the short-run note follows 5 relaxation times, tau = J / (2 D (m + (1 - m)/(J - 1)))", {
  cases <- list(
    # A short run of a large community: tau = 2000 / (2 (0.1 + 0.9/1999)) = 9955.2 cycles.
    list(J = 2000, D = 1, m = 0.1, icycles = 100, note = TRUE),
    list(J = 2000, D = 1, m = 0.1, icycles = 49776, note = FALSE),
    list(J = 2000, D = 1, m = 0.1, icycles = 49775, note = TRUE),
    list(J = 200, D = 10, m = 1, icycles = 50, note = FALSE),
    list(J = 1, D = 1, m = 1, icycles = 1, note = FALSE),
    list(J = 50, D = 0, m = 0.1, icycles = 1, note = FALSE)
  )
  for (c in cases) {
    notes <- notes_of(commsim(c(3, 2, 1), nruns = 1, icycles = c$icycles, J = c$J, D = c$D, m = c$m, seed = 1))
    info <- sprintf("J = %g, D = %g, m = %g, icycles = %g", c$J, c$D, c$m, c$icycles)
    expect_identical(length(notes) == 1L, c$note, info = info)
    if (c$note) {
      tau <- c$J / (2 * c$D * (c$m + (1 - c$m) / (c$J - 1)))
      expect_match(notes, sprintf("fewer than 5 relaxation times of this community (%.1f cycles each)", tau),
                   fixed = TRUE, info = info)
    }
  }
})

test_that("metagen() warns for more than 10^5 runs; commsim() with double sums does not", {
  case <- e2e_case("metagen", "many-runs")
  a <- as.numeric(case$answers[1:4])
  expect_identical(notes_of(metagen(theta = a[[1L]], J = a[[2L]], nruns = a[[3L]], seed = a[[4L]])),
                   program_notes(case$dir))
  expect_identical(notes_of(metagen(theta = 5, J = 1, nruns = 100000, seed = 3)), character())
  expect_identical(notes_of(commsim(c(2, 1), nruns = 100001, icycles = 0, J = 2, D = 0, m = 0.1, seed = 3,
                                    double_sums = TRUE)), character())
})
