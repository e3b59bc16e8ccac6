# What a call into the library gave back (see src/job_control.h): its value, or the
# fault it stands for, raised as a classed condition:
#   neutralsim_parameter_error, neutralsim_data_error  a refused argument; both also
#       carry the class neutralsim_argument_error and the field `argument`, the R
#       argument the fault concerns, named at the start of the message;
#   neutralsim_file_error      a file that cannot be opened, read or written;
#   neutralsim_memory_error    work or memory beyond what fits;
# each also of class neutralsim_error, with the fields `subject` (what the library
# says the fault concerns) and `value` (the offending value or entry). An interrupt seen
# while the library ran (its poll hook stopped the job and every C++ frame unwound) is
# raised here as R would have raised it.
#
# arguments: the R argument for each subject the library may name, c(J = "J", ...);
# a subject not listed is the argument of the same name. data: the argument that holds
# the data of the call, which every fault of the data concerns (the library names the
# part at fault, an entry or a site, as its subject).
job_outcome <- function(outcome, call, arguments = character(), data = NULL) {
  status <- outcome$status
  if (identical(status, "ok")) return(outcome$value)
  if (identical(status, "interrupted")) raise_interrupt()
  subject <- outcome$subject
  argument <- if (subject %in% names(arguments)) {
    arguments[[subject]]
  } else if (identical(status, "data") && !is.null(data)) {
    data  # a fault of the data names a part of it (a site, an entry): the argument is the data
  } else if (nzchar(subject)) {
    subject
  } else {
    data
  }
  message <- outcome$message
  kinds <- switch(status,
    parameter = c("neutralsim_parameter_error", "neutralsim_argument_error"),
    data = c("neutralsim_data_error", "neutralsim_argument_error"),
    file = "neutralsim_file_error",
    resource = ,
    memory = "neutralsim_memory_error",
    stop("unknown outcome ", status)
  )
  if ("neutralsim_argument_error" %in% kinds && length(argument)) {
    message <- sprintf("`%s`: %s", argument, message)
  }
  stop(errorCondition(message, class = c(kinds, "neutralsim_error"), call = call,
                      argument = argument, subject = subject, value = outcome$value))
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
