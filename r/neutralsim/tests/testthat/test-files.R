# The programs' files from R: read with the programs' reader and refused with its
# words, written with the programs' writers, and stable when read and written again.

in_folder <- function(dir, expr) {
  old <- setwd(dir)
  on.exit(setwd(old))
  expr
}

test_that("metacommunity files the programs wrote read and write back unchanged", {
  files <- c(file.path(e2e_case("metagen", "typical-seed-12345")$dir, "expected", "meta.txt"),
             file.path(e2e_case("commsim", "basic")$dir, "given", "meta.txt"),
             file.path(e2e_case("metagen", "theta-zero")$dir, "expected", "meta.txt"))
  for (file in files) {
    meta <- read_metacommunity(file)
    expect_s3_class(meta, "neutralsim_metacommunity")
    expect_identical(attr(meta, "file"), file)
    written <- tempfile()
    expect_identical(write_metacommunity(meta, written), written)
    expect_identical(bytes_of(written), bytes_of(file), info = file)
  }
})

test_that("any layout the reader accepts gives the same values", {
  layouts <- c("3\n1.5\n2\n0.25\n", "3 1.5 2 0.25", "3\r\n1.5\r\n2\r\n0.25\r\n", "\n\n3\n1.5 2\n\n0.25\nrest is never read")
  for (text in layouts) {
    file <- tempfile()
    writeBin(charToRaw(text), file)
    expect_identical(as.vector(read_metacommunity(file)), c(1.5, 2, 0.25), info = text)
  }
})

test_that("metacommunity files commsim cannot use are refused with the program's line", {
  for (name in c("meta-missing", "meta-too-few-values")) {
    case <- e2e_case("commsim", name)
    condition <- in_folder(file.path(case$dir, if (dir.exists(file.path(case$dir, "given"))) "given" else "."),
                           condition_of(read_metacommunity(case$answers[[7L]])))
    expect_s3_class(condition, "neutralsim_file_error")
    # The program's line, and where the program gives the system's reason on a line of
    # its own, R gives it after a colon.
    reason <- if (file.exists(file.path(case$dir, "stderr"))) sub("^cannot open [^:]*: ", "", readLines(file.path(case$dir, "stderr"))[[1L]])
    expected <- if (is.null(reason)) case$last_line else paste0(case$last_line, ": ", reason)
    expect_identical(conditionMessage(condition), expected, info = name)
  }
  file <- tempfile()
  cases <- list(
    list(text = "", fault = "is empty; it must start with the count of species"),
    list(text = "2\n1\n-3\n", fault = "has value 2 \"-3\", which is negative"),
    list(text = "1\nabc\n", fault = "has value 1 \"abc\", which is not a number"),
    list(text = "2\n0\n0\n", fault = "has values that add up to 0; at least one must be above 0")
  )
  for (c in cases) {
    writeBin(charToRaw(c$text), file)
    expect_error(read_metacommunity(file), paste("metacommunity file", file, c$fault), fixed = TRUE,
                 class = "neutralsim_file_error")
  }
})

test_that("a file that cannot be written is an error naming it", {
  missing_folder <- file.path(tempfile(), "meta.txt")
  expect_error(write_metacommunity(c(1, 2), missing_folder), paste("error opening file", missing_folder),
               fixed = TRUE, class = "neutralsim_file_error")
  skip_if_not(file.exists("/dev/full"))
  expect_error(write_metacommunity(c(1, 2), "/dev/full"), "error writing file /dev/full: No space left on device",
               fixed = TRUE, class = "neutralsim_file_error")
})

test_that("reports read and write back unchanged, not-a-number signs included", {
  for (name in c("basic", "one-run", "no-runs", "one-species")) {
    case <- e2e_case("commsim", name)
    file <- file.path(case$dir, "expected", case$answers[[8L]])
    report <- read_report(file)
    expect_s3_class(report, "neutralsim_result")
    expected <- commsim_answers(case$answers)
    for (parameter in c("nruns", "icycles", "J", "D", "m")) {
      expect_identical(report$parameters[[parameter]], expected[[parameter]], info = paste(name, parameter))
    }
    expect_identical(report$parameters$input_file, case$answers[[7L]])
    written <- tempfile()
    write_report(report, written)
    expect_identical(bytes_of(written), bytes_of(file), info = name)
  }
})

test_that("files that are not reports are refused with one line", {
  report <- readLines(file.path(e2e_case("commsim", "basic")$dir, "expected", "report.txt"))
  file <- tempfile()
  cases <- list(
    list(lines = c("3", "1", "2", "3"), fault = "it must start with \"input file\""),
    list(lines = report[report != "abund_cls Mean Var SD"], fault = "it has no table headed \"abund_cls Mean Var SD\""),
    list(lines = sub("^nruns= 3 $", "nruns= x ", report), fault = "its header has no number after \"nruns=\""),
    list(lines = sub("^1 ", "1 2 ", report), fault = "a row of the table \"Rank Mean Var SD\" does not hold 4 numbers"),
    list(lines = sub("^2 ", "two ", report), fault = "the table \"Rank Mean Var SD\" holds a word that is not a number")
  )
  for (c in cases) {
    writeLines(c$lines, file)
    expect_error(read_report(file), sprintf("%s is not a commsim report: %s", file, c$fault), fixed = TRUE,
                 class = "neutralsim_file_error")
  }
  expect_error(read_report(file.path(tempfile(), "none.txt")), "error opening file", class = "neutralsim_file_error")
  folder <- tempfile()
  dir.create(folder)
  expect_error(read_report(folder), paste0("error reading file ", folder, ": Is a directory"), fixed = TRUE,
               class = "neutralsim_file_error")
})

test_that("a report needs a name for the metacommunity: given, or where it came from", {
  result <- commsim(c(2, 1), nruns = 2, icycles = 10, J = 5, D = 1, m = 0.1, seed = 1)
  expect_error(write_report(result, tempfile(), input_file = NA_character_), "`input_file` must be a single file name",
               class = "neutralsim_argument_error")
  file <- tempfile()
  write_report(result, file)
  expect_identical(readLines(file, n = 1L), "input file metacommunity given in R ")
})

test_that("a result a report cannot hold is refused, and nothing is written", {
  result <- commsim(c(2, 1), nruns = 2, icycles = 10, J = 5, D = 1, m = 0.1, seed = 1)
  edited <- function(change) {
    x <- result
    change(x)
  }
  cases <- list(
    list(x = edited(function(x) { x$parameters$J <- 2^31; x }), argument = "x",
         message = "`x$parameters$J` must be a single 32-bit whole number, got 2147483648"),
    list(x = edited(function(x) { x$parameters$nruns <- NA; x }), argument = "x",
         message = "`x$parameters$nruns` must be a single 32-bit whole number, got NA"),
    list(x = edited(function(x) { x$parameters$m <- 1e39; x }), argument = "x",
         message = "`x$parameters$m` must be a single finite number that single precision holds, got 1e+39"),
    list(x = edited(function(x) { x$rank$rank[[1L]] <- NA; x }), argument = "x",
         message = "`x$rank$rank` must hold whole numbers from 1 to 2147483647"),
    list(x = edited(function(x) { x$class$individuals[[1L]] <- 0L; x }), argument = "x",
         message = "`x$class$individuals` must hold whole numbers from 1 to 2147483647"),
    list(x = result, input_file = "meta\ntxt", argument = "input_file",
         message = "`input_file`: \"meta\\x0Atxt\" contains the control character \\x0A, which would act on the terminal when the name is shown")
  )
  for (c in cases) {
    file <- tempfile()
    condition <- condition_of(write_report(c$x, file, input_file = if (is.null(c$input_file)) "meta.txt" else c$input_file))
    expect_s3_class(condition, "neutralsim_argument_error")
    expect_identical(condition$argument, c$argument)
    expect_identical(conditionMessage(condition), c$message)
    expect_false(file.exists(file))
  }
})

test_that("values the readers would refuse are never written", {
  file <- tempfile()
  writeLines("previous", file)
  cases <- list(
    list(meta = c(1, -1), message = "`meta`: value 2 (-1) is negative"),
    list(meta = c(1, NaN), message = "`meta`: value 2 (NaN) is not a number"),
    list(meta = c(1, Inf), message = "`meta`: value 2 (Inf) is not finite"),
    list(meta = c(1, 1e300), message = "`meta`: value 2 (1e+300) is beyond single precision (above 3.4e38), which the file holds"),
    list(meta = c(0, 0), message = "`meta`: metacommunity has values that add up to 0")
  )
  for (c in cases) {
    condition <- condition_of(write_metacommunity(c$meta, file))
    expect_s3_class(condition, "neutralsim_argument_error")
    expect_identical(condition$argument, "meta")
    expect_match(conditionMessage(condition), c$message, fixed = TRUE)
    expect_identical(readLines(file), "previous")
  }
})

test_that("a file is written whole or not at all: a full disk leaves the previous one", {
  rscript <- file.path(R.home("bin"), "Rscript")
  skip_if_not(nzchar(Sys.which("bash")))
  folder <- tempfile()
  dir.create(folder)
  meta_file <- file.path(folder, "meta.txt")
  report_file <- file.path(folder, "report.txt")
  writeLines("previous", meta_file)
  writeLines("previous", report_file)
  # A file size limit of 4 kB, its signal ignored: writes past it fail as on a full disk.
  script <- tempfile(fileext = ".R")
  writeLines(c(
    "library(neutralsim)",
    "args <- commandArgs(TRUE)",
    "meta <- metagen(theta = 500, J = 10000, nruns = 1, seed = 1)",
    "e1 <- tryCatch(write_metacommunity(meta, args[[1]]), error = conditionMessage)",
    "result <- suppressWarnings(commsim(meta, nruns = 2, icycles = 100, J = 2000, D = 10, m = 0.1, seed = 1))",
    "e2 <- tryCatch(write_report(result, args[[2]], input_file = 'meta.txt'), error = conditionMessage)",
    "writeLines(c(e1, e2))"), script)
  output <- system2("bash", c("-c", shQuote(paste("trap '' XFSZ; ulimit -f 4; exec", shQuote(rscript), "--vanilla",
                                                  shQuote(script), shQuote(meta_file), shQuote(report_file)))),
                    stdout = TRUE, stderr = TRUE, env = paste0("R_LIBS=", paste(.libPaths(), collapse = ":")))
  expect_identical(output, c(sprintf("error writing file %s: File too large", meta_file),
                             sprintf("error writing file %s: File too large", report_file)))
  expect_identical(readLines(meta_file), "previous")
  expect_identical(readLines(report_file), "previous")
  expect_identical(sort(list.files(folder)), c("meta.txt", "report.txt"))
})

test_that("a result whose tables were edited by hand is written or named, never a type error", {
  result <- commsim(c(2, 1), nruns = 2, icycles = 10, J = 5, D = 1, m = 0.1, seed = 1)
  whole_means <- result
  whole_means$rank$mean <- as.integer(round(whole_means$rank$mean))
  file <- tempfile()
  write_report(whole_means, file, input_file = "meta.txt")
  expect_identical(read_report(file)$rank$mean, as.double(whole_means$rank$mean))
  words <- result
  words$class$mean <- as.character(words$class$mean)
  condition <- condition_of(write_report(words, tempfile(), input_file = "meta.txt"))
  expect_s3_class(condition, "neutralsim_argument_error")
  expect_identical(conditionMessage(condition),
                   "`x$class` must be a data frame with a numeric first column and numeric columns mean, var and sd")
})
