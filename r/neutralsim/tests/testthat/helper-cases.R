# The repository's end-to-end cases of the two programs: their answers, the files they
# were given and the files and lines they are expected to write.

repository <- function() {
  root <- Sys.getenv("NEUTRALSIM_REPOSITORY")
  # Run from the package's folder in the repository (r/neutralsim/tests/testthat).
  if (!nzchar(root)) root <- file.path("..", "..", "..", "..")
  if (!file.exists(file.path(root, "tests", "e2e", "run-case"))) {
    if (nzchar(Sys.getenv("CI"))) stop("NEUTRALSIM_REPOSITORY must name the repository's checkout")
    skip("the repository's end-to-end cases are not at hand: set NEUTRALSIM_REPOSITORY to its checkout")
  }
  normalizePath(root)
}

e2e_case <- function(program, name) {
  dir <- file.path(repository(), "tests", "e2e", program, name)
  stdout <- readLines(file.path(dir, "stdout"))
  list(dir = dir, answers = scan(file.path(dir, "answers"), what = "", quiet = TRUE),
       last_line = stdout[[length(stdout)]])
}

# The answers of a commsim case as commsim()'s arguments, without the metacommunity.
commsim_answers <- function(answers) {
  list(nruns = as.numeric(answers[[1L]]), icycles = as.numeric(answers[[2L]]), J = as.numeric(answers[[3L]]),
       D = as.numeric(answers[[4L]]), m = as.numeric(answers[[5L]]), seed = as.numeric(answers[[6L]]))
}

bytes_of <- function(file) readBin(file, "raw", file.size(file))

# The condition a call signals, or NULL.
condition_of <- function(expr) tryCatch({
  expr
  NULL
}, condition = function(condition) condition)
