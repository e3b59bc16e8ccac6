#' Read an observed community from a file
#'
#' Reads the abundances of one plot with the reader of the `neutralfit` and
#' `neutraltest` tools, which takes the layouts field data come in and says which one it
#' found:
#' * whole numbers separated by any white space: the abundances, optionally after the
#'   count of them (the first number is the count exactly when it equals the number of
#'   entries after it);
#' * a header line (`abundance`), then one abundance per line, a trailing comma after
#'   each allowed;
#' * a table with one row per species, its columns separated by commas, semicolons, tabs
#'   or, with the name first and the count last, blanks (`species,count`, with or
#'   without a header line). The count column is `column` when given (a name from the
#'   header line or a position), else the one headed `count`, `abundance`, `n`,
#'   `individuals`, `frequency` or `number`, else the only column of numbers;
#' * a census: one line per individual naming its species, with or without a header
#'   line `species`.
#'
#' Anything else is refused with a line saying what was found and what was expected.
#' Zeros (species absent from the plot) are left out, as the fits leave them out; a file
#' may hold at most 250,000 individuals, the most the fits handle.
#'
#' @param file The file's name.
#' @param column The count column of a table: its name in the header line (any case) or
#'   its position from 1; `NULL` to find it.
#' @param quiet `FALSE` to report the layout found as a message.
#' @return A named integer vector of abundances (names: the species, where the file names
#'   them), with attributes `layout` (the layout found, in words) and `file`. It can be
#'   given as it is to [fit_etienne()], [fit_ewens()], [neutrality_test()] and
#'   [preston()].
#' @seealso [fit_etienne()], [neutrality_test()]
#' @examples
#' file <- tempfile(fileext = ".csv")
#' writeLines(c("species,count", "Acer,120", "Betula,64", "Carya,41", "Fagus,9", "Ilex,1"), file)
#' x <- read_community(file)
#' x
#' attr(x, "layout")
#'
#' census <- tempfile()
#' writeLines(c("species", rep(c("Acer", "Betula", "Carya"), c(12, 6, 3))), census)
#' read_community(census)
#' @export
read_community <- function(file, column = NULL, quiet = FALSE) {
  call <- match.call()
  file <- check_file(file, "file", call)
  if (is.null(column)) {
    column <- ""
  } else if ((is.numeric(column) && length(column) == 1L && !is.na(column) && column >= 1 && column == trunc(column) &&
              column < 1e9)) {
    column <- format(column, scientific = FALSE)
  } else if (!is.character(column) || length(column) != 1L || is.na(column) || !nzchar(column)) {
    argument_error("column", sprintf("`column` must be a column's name or its position from 1, got %s", shown(column)),
                   call)
  }
  outcome <- engine_read_community(file, column)
  if (outcome$status %in% c("data", "file")) {
    # A file that cannot be used is a fault of the file, whichever part of it: the
    # library's line names the file and the line.
    stop(errorCondition(outcome$message, class = c("neutralsim_file_error", "neutralsim_error"), call = call,
                        subject = outcome$subject, value = outcome$value))
  }
  read <- job_outcome(outcome, call)
  x <- as.integer(read$abundances)
  if (length(read$names)) names(x) <- read$names
  if (!isTRUE(quiet)) message(sprintf("read %s: %s", file, read$layout))
  structure(x, layout = read$layout, file = file)
}

#' Draw neutral communities
#'
#' Draws local communities of `J` individuals exactly at the equilibrium of the neutral
#' model, receiving immigrants with probability `m` from an infinite neutral
#' metacommunity of diversity `theta`: the communities [neutrality_test()] compares an
#' observed one with (Etienne's sampling formula; `m = 1` gives Ewens'), each in O(J)
#' and without cycles. Unlike [metagen()], which averages percentages over samples, each
#' community is a vector of whole abundances, as a plot would count them.
#'
#' @param J Individuals in each community, from 1 to 2^24.
#' @param theta The fundamental diversity number, finite and >= 0.
#' @param m The immigration probability, from 0 to 1.
#' @param seed The seed of the random stream, any 32-bit whole number (`s` and `-s` give
#'   the same stream).
#' @param n The number of communities.
#' @return With `n = 1`, an integer vector: the abundances of the species present,
#'   largest first, adding up to `J`. Otherwise a list of `n` such vectors (species are
#'   labelled anew in each community, so they form no common table).
#' @seealso [neutrality_test()], [fit_etienne()], [preston()]
#' @examples
#' x <- draw_community(J = 1000, theta = 20, m = 0.1, seed = 1)
#' head(x)
#' sum(x)
#' fit_etienne(x)
#' lengths(draw_community(J = 500, theta = 20, m = 0.1, seed = 1, n = 5))  # richness
#' @export
draw_community <- function(J, theta, m, seed, n = 1) {
  call <- match.call()
  check_given(c("J", "theta", "m", "seed"), environment(), call, seed_words)
  J <- check_whole(J, "J", call, range = "from 1 to 16777216 (2^24)")
  theta <- check_number(theta, "theta", call)
  m <- check_number(m, "m", call)
  seed <- check_whole(seed, "seed", call)
  n <- check_whole(n, "n", call, lowest = 1, highest = 1e6)
  communities <- job_outcome(engine_draw_communities(J, theta, m, n, seed), call)
  if (n == 1) communities[[1L]] else communities
}

#' Preston octaves of observed abundances
#'
#' Counts the species of a community in Preston's octaves by the rule of the `commsim`
#' report: octave k holds the species of more than 2^(k-1) and fewer than 2^k
#' individuals, and a species of exactly 2^k individuals counts half in octave k and
#' half in octave k + 1 (so a singleton counts half in the octave of bound 1 and half in
#' that of bound 2). The octaves are labelled by their upper bound 2^k, as the report's
#' octave table is.
#'
#' @param x Abundances: whole numbers from 0 to 12,582,911 (zeros are absent species).
#' @return A data frame, one row per octave up to the last that holds a species: `octave`
#'   (k, from 0), `bound` (2^k) and `species` (the count, in halves).
#' @seealso [commsim()], whose `octave` table is the mean of these counts over runs.
#' @examples
#' preston(c(1, 1, 2, 3, 5, 8, 13, 21, 64))
#' @export
preston <- function(x) {
  call <- match.call()
  x <- check_abundances(x, call)
  bad <- which(x < 0 | x != trunc(x) | x > 12582911 | is.nan(x))
  if (length(bad)) {
    argument_error("x", sprintf("`x`: value %d (%s) is not a whole number from 0 to 12582911", bad[[1L]],
                                format(x[[bad[[1L]]]])), call)
  }
  counts <- engine_preston(x)
  last <- max(c(0L, which(counts > 0)))
  k <- seq_len(last) - 1L
  data.frame(octave = k, bound = 2^k, species = counts[seq_len(last)])
}

# Abundances handed over in the shapes field data come in: a one-row data frame (one
# site of a sites x species table such as vegan's BCI) is that site's abundances. A
# vector whose first value equals the number of values after it looks like a
# community file's count read with scan(): it is fitted as given, with a warning. (In
# fewer than 10 values such a first value is as likely an abundance.)
community_values <- function(x, call) {
  if (is.data.frame(x)) {
    if (nrow(x) != 1L && ncol(x) == 1L) {
      argument_error("x", sprintf("`x` is a one-column data frame; give the column itself: x$%s", names(x)), call)
    }
    # Several sites: refused by check_one_community(), which says how to pass one.
    if (nrow(x) != 1L) return(x)
    numeric <- vapply(x, is.numeric, logical(1L))
    if (!all(numeric)) {
      argument_error("x", sprintf("`x`: column %s of the one-row data frame is not numeric",
                                  encodeString(names(x)[!numeric][[1L]], quote = "`")), call)
    }
    x <- unlist(x, use.names = TRUE)
  }
  if (is.numeric(x) && !is.object(x) && length(x) >= 10L && isTRUE(x[[1L]] == length(x) - 1L)) {
    warning(warningCondition(sprintf(paste0(
      "`x`: its first value, %d, equals the number of values after it: it looks like the count at the head of a ",
      "community file read with scan(); it is fitted as an abundance. Drop it (x[-1]) or read the file with ",
      "read_community()"), as.integer(x[[1L]])), class = "neutralsim_count_warning", call = call))
  }
  x
}
