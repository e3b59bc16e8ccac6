# Time of commsim() from R against the commsim program on the README's example
# workload (examples/commsim.answers on the examples/metagen.answers metacommunity),
# and the cost of each observer. Each time is the processor time of the best of
# `repeats` rounds through all the jobs.
#   cmake --build build && bash tests/r/run --no-check
#   Rscript r/bench.R [repeats]      (from the repository's root)
args <- commandArgs(trailingOnly = TRUE)
repeats <- if (length(args)) as.integer(args[[1L]]) else 7L
library(neutralsim, lib.loc = "build/r-lib")

work <- file.path("build", "bench-r")
dir.create(work, showWarnings = FALSE, recursive = TRUE)
old <- setwd(work)
program <- function(name, answers) {
  status <- system2(file.path("..", "bin", name), stdin = file.path("..", "..", "examples", answers),
                    stdout = FALSE, stderr = FALSE)
  if (status != 0) stop(name, " failed")
}
program("metagen", "metagen.answers")
a <- scan(file.path("..", "..", "examples", "commsim.answers"), what = "", quiet = TRUE)
meta <- read_metacommunity(a[[7L]])

simulate <- function(...) {
  commsim(meta, nruns = as.numeric(a[[1L]]), icycles = as.numeric(a[[2L]]), J = as.numeric(a[[3L]]),
          D = as.numeric(a[[4L]]), m = as.numeric(a[[5L]]), seed = as.numeric(a[[6L]]), ...)
}
# The same report as the program's, first.
program("commsim", "commsim.answers")
write_report(simulate(progress = FALSE), "report-from-r.txt", input_file = a[[7L]])
stopifnot(identical(readLines("report-from-r.txt"), readLines(a[[8L]])))

jobs <- list(
  "commsim program" = function() program("commsim", "commsim.answers"),
  "commsim() from R" = function() simulate(progress = FALSE),
  "keep = \"abundances\"" = function() simulate(progress = FALSE, keep = "abundances"),
  "every = 1000" = function() simulate(progress = FALSE, every = 1000),
  "every = 100" = function() simulate(progress = FALSE, every = 100),
  "every = 10" = function() simulate(progress = FALSE, every = 10),
  "double_sums = TRUE" = function() simulate(progress = FALSE, double_sums = TRUE),
  "progress = TRUE" = function() simulate(progress = TRUE)
)
# Rounds through all the jobs, so that a busy moment of the machine falls on each alike.
# Processor time (user and system, of R and of the program it starts) is less disturbed
# than wall time when other work shares the machine.
cpu_time <- function(job) sum(system.time(job())[c("user.self", "sys.self", "user.child", "sys.child")], na.rm = TRUE)
seconds <- replicate(repeats, vapply(jobs, cpu_time, numeric(1)))
times <- apply(seconds, 1L, min)
setwd(old)
reference <- times[["commsim() from R"]]
cat(sprintf("%-22s %8.3f s  %+6.1f%%\n", names(times), times, 100 * (times / reference - 1)), sep = "")
