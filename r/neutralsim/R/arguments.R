# Checks of the kind of each argument (a single whole number, a number, a flag, a file
# name). The value's range is the engine's to check, with the programs' rules and
# messages; what it refuses comes back through job_outcome().

argument_error <- function(argument, message, call) {
  stop(errorCondition(message, class = "neutralsim_argument_error", call = call, argument = argument))
}

# A whole number that the engine's 32-bit counts can hold. `range`, when given, is the
# argument's own range in words ("from 1 to 12582911"), shown in place of the 32-bit
# range; a 32-bit whole number outside it is the engine's to refuse, with the programs'
# message.
check_whole <- function(x, argument, call, lowest = -2147483648, highest = 2147483647, range = NULL) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x != trunc(x) || x < lowest || x > highest) {
    if (is.null(range)) range <- sprintf("from %.0f to %.0f", lowest, highest)
    argument_error(argument, sprintf("`%s` must be a single whole number %s, got %s", argument, range, shown(x)),
                   call)
  }
  as.double(x)
}

# Arguments without a default that the call left out, named before anything uses them.
# `what` says in words what a missing one is, where a bare name says too little.
check_given <- function(arguments, env, call, what = character()) {
  for (name in arguments) {
    if (eval(call("missing", as.name(name)), env)) {
      hint <- if (name %in% names(what)) paste0(": give ", what[[name]]) else ", with no default"
      argument_error(name, sprintf("`%s` is missing%s", name, hint), call)
    }
  }
}

# What a missing seed is, for every function that draws.
seed_words <- c(seed = "the seed of the random stream, any 32-bit whole number (the same seed repeats a result)")

# A number; not-a-number and infinities are left for the engine, which names them.
check_number <- function(x, argument, call) {
  if (!is.numeric(x) || length(x) != 1L || (is.na(x) && !is.nan(x))) {
    argument_error(argument, sprintf("`%s` must be a single number, got %s", argument, shown(x)), call)
  }
  as.double(x)
}

check_flag <- function(x, argument, call) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    argument_error(argument, sprintf("`%s` must be TRUE or FALSE, got %s", argument, shown(x)), call)
  }
  x
}

# Numbers for a metacommunity: missing values are refused here, everything else (not
# finite, negative, no positive value) by the engine's own check.
check_values <- function(x, argument, call) {
  if (!is.numeric(x) || anyNA(x[!is.nan(x)])) {
    argument_error(argument, sprintf("`%s` must be a numeric vector without missing values, got %s",
                                     argument, shown(x)), call)
  }
  as.double(x)
}

check_file <- function(x, argument, call) {
  if (!is.character(x) || length(x) != 1L || is.na(x) || !nzchar(x)) {
    argument_error(argument, sprintf("`%s` must be a single file name, got %s", argument, shown(x)), call)
  }
  path.expand(x)
}

# A value as a message shows it: its class and length when it is not a single value.
shown <- function(x) {
  if (is.null(x)) return("NULL")
  if (length(x) != 1L) return(sprintf("a %s vector of length %d", class(x)[1L], length(x)))
  if (is.character(x)) return(encodeString(x, quote = "\""))
  format(x)
}
