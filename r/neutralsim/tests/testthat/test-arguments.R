# Arguments outside what the model can simulate are refused with an error that names
# the argument and carries the programs' own line for the same answer; arguments of the
# wrong kind are refused before the engine sees them.

argument_condition <- function(expr) {
  condition <- condition_of(expr)
  expect_s3_class(condition, "neutralsim_argument_error")
  condition
}

test_that("refused values give the programs' messages, naming the argument", {
  meta <- c(40, 30, 20, 10)
  cases <- list(
    list(program = "commsim", name = "size-zero", argument = "J"),
    list(program = "commsim", name = "size-above-limit", argument = "J"),
    list(program = "commsim", name = "more-deaths-than-individuals", argument = "D"),
    list(program = "commsim", name = "all-die-without-immigrants", argument = "D"),
    list(program = "commsim", name = "m-not-finite", argument = "m"),
    list(program = "metagen", name = "individuals-zero", argument = "J"),
    list(program = "metagen", name = "individuals-above-2-to-24", argument = "J"),
    list(program = "metagen", name = "theta-below-minus-1", argument = "theta")
  )
  # (theta-too-large is left out: the program shows the answer as typed, "2e7", and R
  # has only the number, which the engine shows as "2e+07".)
  for (c in cases) {
    case <- e2e_case(c$program, c$name)
    condition <- argument_condition(if (c$program == "commsim") {
      do.call(commsim, c(list(meta), commsim_answers(case$answers)))
    } else {
      a <- as.numeric(case$answers[1:4])
      metagen(theta = a[[1L]], J = a[[2L]], nruns = a[[3L]], seed = a[[4L]])
    })
    expect_identical(conditionMessage(condition), sprintf("`%s`: %s", c$argument, case$last_line), info = c$name)
    expect_identical(condition$argument, c$argument, info = c$name)
  }
})

test_that("metacommunities commsim cannot use are refused with the reader's words", {
  cases <- list(
    list(meta = numeric(), message = "metacommunity has no values; it needs at least one species"),
    list(meta = c(1, -1, 2), message = "metacommunity has value 2 \"-1\", which is negative"),
    list(meta = c(1, Inf), message = "metacommunity has value 2 \"inf\", which is not finite"),
    list(meta = c(1e39), message = "metacommunity has value 1 \"inf\", which is not finite"),
    list(meta = c(0, 0), message = "metacommunity has values that add up to 0; at least one must be above 0"),
    list(meta = c(3e38, 3e38),
         message = "metacommunity has values whose total is too large for single precision (above 3.4e38)")
  )
  for (c in cases) {
    condition <- argument_condition(commsim(c$meta, nruns = 2, icycles = 10, J = 20, D = 2, m = 0.1, seed = 1))
    expect_identical(conditionMessage(condition), paste0("`meta`: ", c$message))
  }
})

test_that("arguments of the wrong kind are refused before the engine sees them", {
  good <- list(meta = c(3, 2, 1), nruns = 2, icycles = 10, J = 20, D = 2, m = 0.1, seed = 1)
  whole <- "must be a single whole number from -2147483648 to 2147483647,"
  J_range <- "`J` must be a single whole number from 1 to 12582911 (3 x 2^22 - 1),"
  cases <- list(
    list(J = "20", message = paste(J_range, "got \"20\"")),
    list(J = 20.5, message = paste(J_range, "got 20.5")),
    list(J = c(20, 30), message = paste(J_range, "got a numeric vector of length 2")),
    list(J = 2^40, message = paste(J_range, "got", format(2^40))),
    list(nruns = NA, message = paste("`nruns`", whole, "got NA")),
    list(icycles = 2^31, message = paste("`icycles`", whole, "got 2147483648")),
    list(seed = NULL, message = paste("`seed`", whole, "got NULL")),
    list(D = Inf, message = paste("`D`", whole, "got Inf")),
    list(m = "0.1", message = "`m` must be a single number, got \"0.1\""),
    list(m = NA_real_, message = "`m` must be a single number, got NA"),
    list(meta = c(1, NA), message = "`meta` must be a numeric vector without missing values, got a numeric vector of length 2"),
    list(meta = letters, message = "`meta` must be a numeric vector without missing values, got a character vector of length 26"),
    list(keep = "all", message = "`keep` must be \"none\" or \"abundances\", got \"all\""),
    list(every = -1, message = "`every` must be a single whole number from 0 to 2147483647, got -1"),
    list(double_sums = NA, message = "`double_sums` must be TRUE or FALSE, got NA"),
    list(progress = "yes", message = "`progress` must be TRUE or FALSE, got \"yes\"")
  )
  for (c in cases) {
    arguments <- modifyList(good, c[names(c) != "message"])
    if ("seed" %in% names(c) && is.null(c$seed)) arguments["seed"] <- list(NULL)
    condition <- argument_condition(do.call(commsim, arguments))
    expect_identical(conditionMessage(condition), c$message)
    expect_identical(condition$argument, setdiff(names(c), "message"))
  }
  condition <- argument_condition(metagen(theta = "5", J = 10, nruns = 1, seed = 1))
  expect_identical(conditionMessage(condition), "`theta` must be a single number, got \"5\"")
})

test_that("the whole 32-bit range of seeds is accepted, and s and -s give the same stream", {
  lowest <- commsim(c(3, 2, 1), nruns = 2, icycles = 10, J = 20, D = 2, m = 0.1, seed = -2^31)
  expect_s3_class(lowest, "neutralsim_result")
  expect_identical(metagen(5, 100, 3, seed = 2^31 - 1), metagen(5, 100, 3, seed = -(2^31 - 1)),
                   ignore_attr = TRUE)
})

test_that("arguments left out are named, the seed with what it is", {
  seed <- paste0("`seed` is missing: give the seed of the random stream, any 32-bit whole number ",
                 "(the same seed repeats a result)")
  cases <- list(
    list(quote(commsim(c(3, 2, 1), nruns = 2, icycles = 10, J = 20, D = 2, m = 0.1)), "seed", seed),
    list(quote(metagen(theta = 5, J = 100, nruns = 2)), "seed", seed),
    list(quote(commsim(c(3, 2, 1), nruns = 2, icycles = 10, D = 2, m = 0.1, seed = 1)), "J",
         "`J` is missing, with no default"),
    list(quote(metagen(J = 100, nruns = 2, seed = 1)), "theta", "`theta` is missing, with no default")
  )
  for (c in cases) {
    condition <- argument_condition(eval(c[[1L]]))
    expect_identical(condition$argument, c[[2L]], info = deparse(c[[1L]]))
    expect_identical(conditionMessage(condition), c[[3L]], info = deparse(c[[1L]]))
  }
  condition <- argument_condition(metagen(theta = 5, J = 100.5, nruns = 1, seed = 1))
  expect_identical(conditionMessage(condition), "`J` must be a single whole number from 1 to 16777216 (2^24), got 100.5")
})

test_that("write_report() names where a metacommunity drawn in R came from", {
  meta <- metagen(theta = 5, J = 100, nruns = 2, seed = 1)
  cases <- list(
    list(meta = meta, first = "input file metagen(theta = 5, J = 100, nruns = 2, seed = 1) "),
    list(meta = c(3, 2, 1), first = "input file metacommunity given in R ")
  )
  for (c in cases) {
    result <- commsim(c$meta, nruns = 2, icycles = 10, J = 20, D = 2, m = 0.1, seed = 1)
    file <- tempfile()
    expect_identical(write_report(result, file), file)
    expect_identical(readLines(file, n = 1L), c$first)
    expect_identical(read_report(file)$parameters$input_file, sub("^input file (.*) $", "\\1", c$first))
  }
  file <- tempfile()
  write_report(commsim(meta, nruns = 2, icycles = 10, J = 20, D = 2, m = 0.1, seed = 1), file, input_file = "meta.txt")
  expect_identical(readLines(file, n = 1L), "input file meta.txt ")
})
