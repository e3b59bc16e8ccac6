# For the answers of the programs' end-to-end cases, the package gives the programs'
# numbers: written by the engine's writers, its results are the expected files byte
# for byte; the values it hands to R are single-precision values widened exactly; and
# read back from the programs' files they are the numbers the files show.

commsim_cases <- c("basic", "basic-seed-minus-7", "basic-meta-times-4", "one-run", "all-die-all-immigrants",
                   "no-deaths-no-cycles", "one-species", "zero-weight-and-crlf", "no-runs")

test_that("commsim() gives the program's reports", {
  for (name in commsim_cases) {
    case <- e2e_case("commsim", name)
    meta_name <- case$answers[[7L]]
    meta <- read_metacommunity(file.path(case$dir, "given", meta_name))
    result <- do.call(commsim, c(list(meta), commsim_answers(case$answers)))
    expected <- file.path(case$dir, "expected", case$answers[[8L]])

    written <- tempfile()
    write_report(result, written, input_file = meta_name)
    expect_identical(bytes_of(written), bytes_of(expected), info = name)

    for (table in c("rank", "class", "octave")) {
      values <- unlist(result[[table]][c("mean", "var")], use.names = FALSE)
      expect_identical(values, neutralsim:::single(values), info = paste(name, table))
      from_file <- read_report(expected)[[table]]
      expect_identical(from_file[[1L]], result[[table]][[1L]], info = paste(name, table))
      for (column in c("mean", "var", "sd")) {
        expect_identical(from_file[[column]], as.numeric(sprintf("%f", result[[table]][[column]])),
                         info = paste(name, table, column))
      }
    }
  }
})

metagen_cases <- c("typical-seed-12345", "typical-seed-minus-12345", "theta-zero", "one-individual",
                   "two-individuals-seed-minus-1", "theta-minus-half-as-zero", "no-runs")

test_that("metagen() gives the program's metacommunity files", {
  for (name in metagen_cases) {
    case <- e2e_case("metagen", name)
    a <- as.numeric(case$answers[1:4])
    meta <- metagen(theta = a[[1L]], J = a[[2L]], nruns = a[[3L]], seed = a[[4L]])
    expect_identical(as.vector(meta), neutralsim:::single(meta), info = name)
    written <- tempfile()
    write_metacommunity(meta, written)
    expect_identical(bytes_of(written), bytes_of(file.path(case$dir, "expected", case$answers[[5L]])), info = name)
  }
})

test_that("double sums give the single sums' rows with means within single precision", {
  case <- e2e_case("commsim", "basic")
  meta <- read_metacommunity(file.path(case$dir, "given", "meta.txt"))
  single_sums <- do.call(commsim, c(list(meta), commsim_answers(case$answers)))
  double_sums <- do.call(commsim, c(list(meta), commsim_answers(case$answers), double_sums = TRUE))
  expect_true(double_sums$parameters$double_sums)
  for (table in c("rank", "class", "octave")) {
    expect_identical(double_sums[[table]][[1L]], single_sums[[table]][[1L]])
    # 3 runs: a sum of three single roundings, then a single division
    expect_equal(double_sums[[table]]$mean, single_sums[[table]]$mean, tolerance = 4 * 2^-24)
  }
})
