# What a call into the engine gave back: its value, or the condition it stands for.
# A refused argument is an error naming the argument with the programs' message; an
# interrupt seen while the engine ran (its poll hook stopped the job and every C++
# frame unwound) is raised here as R would have raised it.
job_outcome <- function(outcome, call) {
  switch(outcome$status,
    ok = outcome$value,
    argument = {
      argument <- outcome$argument
      message <- if (nzchar(argument)) sprintf("`%s`: %s", argument, outcome$message) else outcome$message
      argument_error(argument, message, call)
    },
    file = stop(errorCondition(outcome$message, class = "neutralsim_file_error", call = call)),
    memory = stop(errorCondition(outcome$message, class = "neutralsim_memory_error", call = call)),
    interrupted = raise_interrupt(),
    stop("unknown outcome ", outcome$status)
  )
}

# As a user interrupt does: handlers for "interrupt" run, and without one the
# evaluation returns to the top level.
raise_interrupt <- function() {
  signalCondition(structure(class = c("interrupt", "condition"), list(message = "", call = NULL)))
  invokeRestart("abort")
}

# Tests reach the interrupt path by setting this option to a poll number: at that poll
# the job raises SIGINT itself, as Ctrl-C would.
interrupt_at_poll <- function() {
  as.integer(getOption("neutralsim.interrupt_at_poll", 0L))
}
