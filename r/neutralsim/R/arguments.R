# Checks of the kind of each argument (a single whole number, a number, a flag, a file
# name). The value's range is the engine's to check, with the programs' rules and
# messages; what it refuses comes back through job_outcome().

argument_error <- function(argument, message, call) {
  stop(errorCondition(message, class = "neutralsim_argument_error", call = call, argument = argument))
}

# A whole number that the engine's 32-bit counts can hold.
check_whole <- function(x, argument, call, lowest = -2147483648, highest = 2147483647) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x != trunc(x) || x < lowest || x > highest) {
    argument_error(argument, sprintf("`%s` must be a single whole number from %.0f to %.0f, got %s",
                                     argument, lowest, highest, shown(x)), call)
  }
  as.double(x)
}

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
