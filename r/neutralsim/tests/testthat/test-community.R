# Observed communities in the shapes field data come in: files read by the tools' own
# reader, one-row data frames, vectors read with scan() from a counted file.

write_text <- function(text) {
  file <- tempfile()
  writeBin(charToRaw(text), file)
  file
}

test_that("read_community() reads every layout the tools read, and names it", {
  cases <- list(
    list(text = "3\n12 6\n3\n", x = c(12L, 6L, 3L), layout = "a count of species, then their abundances"),
    list(text = "abundance\n12\n6\n3\n", x = c(12L, 6L, 3L),
         layout = "a header line \"abundance\", then 3 abundances, one per line"),
    list(text = "12,\n6,\n3,\n0,\n", x = c(12L, 6L, 3L), layout = "4 abundances, one per line"),
    list(text = "species,count\r\nAcer,12\r\nBetula,6\r\nCarya,3\r\n", x = c(Acer = 12L, Betula = 6L, Carya = 3L),
         layout = "a table with a header line, 3 rows, counts in column 2 (\"count\")"),
    list(text = "plot;n;species\n1;12;Acer\n1;6;Betula\n1;3;Carya\n", x = c(Acer = 12L, Betula = 6L, Carya = 3L),
         layout = "a table with a header line, 3 rows, counts in column 2 (\"n\")"),
    list(text = paste0("species\n", strrep("Acer\n", 12), strrep("Betula\n", 6), strrep("Carya\n", 3)),
         x = c(Acer = 12L, Betula = 6L, Carya = 3L),
         layout = "a census with a header line \"species\", one individual per line: 21 individuals of 3 species")
  )
  for (c in cases) {
    file <- write_text(c$text)
    expect_message(x <- read_community(file), c$layout, fixed = TRUE)
    expect_identical(as.vector(x), as.vector(c$x), info = c$text)
    expect_identical(names(x), names(c$x), info = c$text)
    expect_identical(attr(x, "layout"), c$layout, info = c$text)
    # What the tools fit is what R fits.
    expect_identical(coef(fit_ewens(x)), coef(fit_ewens(c(12, 6, 3))), info = c$text)
  }
})

test_that("the count column is chosen by name or position", {
  file <- write_text("id,dbh,stems\n1,30,5\n2,12,2\n")
  expect_error(read_community(file, quiet = TRUE), "several columns of numbers (1, 2, 3)", fixed = TRUE)
  expect_identical(as.vector(read_community(file, column = "stems", quiet = TRUE)), c(5L, 2L))
  expect_identical(as.vector(read_community(file, column = 2, quiet = TRUE)), c(30L, 12L))
  expect_error(read_community(file, column = "trees", quiet = TRUE), "has no column named \"trees\"", fixed = TRUE)
  condition <- condition_of(read_community(file, column = 0))
  expect_identical(condition$argument, "column")
  expect_identical(conditionMessage(condition), "`column` must be a column's name or its position from 1, got 0")
})

test_that("files that no layout explains are refused saying what was expected; missing files say why", {
  cases <- list(
    list(text = "3\n5\nseven\n1\n", message = "line 3 \"seven\" is not a number; expected whole numbers"),
    list(text = "species,count\nAcer,2.5\n", message = "line 2, column 2 (\"count\"), \"2.5\" is not a whole number"),
    list(text = "species,count\nAcer,5\nAcer,3\n", message = "line 3 names species \"Acer\" again")
  )
  for (c in cases) {
    file <- write_text(c$text)
    condition <- condition_of(read_community(file, quiet = TRUE))
    expect_s3_class(condition, "neutralsim_file_error")
    expect_match(conditionMessage(condition), paste("community file", file, c$message), fixed = TRUE, info = c$text)
  }
  missing <- file.path(tempdir(), "no-such-community.txt")
  expect_error(read_community(missing), paste0("error opening file ", missing, ": No such file or directory"),
               fixed = TRUE, class = "neutralsim_file_error")
})

test_that("a one-row data frame is one site's community; other frames are refused with a hint", {
  site <- data.frame(Acer = 12, Betula = 6, Carya = 3, Dalbergia = 0)
  expect_identical(coef(fit_etienne(site)), coef(fit_etienne(c(12, 6, 3))))
  expect_identical(neutrality_test(site, theta = 2, m = 0.5, sims = 19)$S, 3)
  cases <- list(
    list(x = data.frame(n = c(12, 6, 3)), message = "`x` is a one-column data frame; give the column itself: x$n"),
    list(x = rbind(site, site), message = paste0("`x` must hold one community, a vector of abundances, got a 2 x 4 ",
                                                 "data frame: pass one site, for instance `x[1, ]` (a row, as in commsim()'s ",
                                                 "kept abundances) or `x[, 1]` (a column); for a sites x species ",
                                                 "table, fit_sites() fits every site")),
    list(x = data.frame(a = 1, b = "x"), message = "`x`: column `b` of the one-row data frame is not numeric")
  )
  for (c in cases) {
    condition <- condition_of(fit_etienne(c$x))
    expect_s3_class(condition, "neutralsim_argument_error")
    expect_identical(conditionMessage(condition), c$message)
  }
})

test_that("a vector that starts with the count of its other values draws a warning", {
  counted <- c(12, 9, 7, 5, 4, 3, 3, 2, 1, 1)
  cases <- list(
    list(x = c(10, counted), warns = TRUE),          # scan() of a counted file
    list(x = counted, warns = FALSE),
    list(x = c(9, counted), warns = FALSE),
    list(x = c(3, 2, 1, 1), warns = FALSE)           # too few values to tell a count
  )
  for (c in cases) {
    warned <- FALSE
    withCallingHandlers(fit_ewens(c$x), neutralsim_count_warning = function(w) {
      warned <<- TRUE
      invokeRestart("muffleWarning")
    })
    expect_identical(warned, c$warns, info = paste(c$x, collapse = " "))
  }
  file <- write_text(paste0(paste(c(10, counted), collapse = "\n"), "\n"))
  expect_warning(fit_ewens(scan(file, quiet = TRUE)), "read_community()", fixed = TRUE)
  expect_identical(as.vector(read_community(file, quiet = TRUE)), as.integer(counted))
})

test_that("draw_community() gives whole communities of J, repeatable by seed, with the test's distribution", {
  x <- draw_community(J = 500, theta = 10, m = 0.2, seed = 4)
  expect_true(is.integer(x))
  expect_identical(sum(x), 500L)
  expect_false(is.unsorted(rev(x)))
  expect_identical(draw_community(J = 500, theta = 10, m = 0.2, seed = -4), x)
  several <- draw_community(J = 200, theta = 10, m = 1, seed = 1, n = 400)
  expect_length(several, 400L)
  expect_identical(unique(vapply(several, sum, 0L)), 200L)
  # m = 1 is Ewens' formula: mean richness sum_{j < J} theta / (theta + j); the mean of
  # 400 richnesses lies within 4 standard errors of it.
  expected <- sum(10 / (10 + 0:199))
  richness <- lengths(several)
  expect_lt(abs(mean(richness) - expected), 4 * sd(richness) / sqrt(400))
  cases <- list(
    list(quote(draw_community(J = 0, theta = 1, m = 0.5, seed = 1)), "J"),
    list(quote(draw_community(J = 10, theta = -1, m = 0.5, seed = 1)), "theta"),
    list(quote(draw_community(J = 10, theta = 1, m = 1.5, seed = 1)), "m"),
    list(quote(draw_community(J = 10, theta = 1, m = 0.5)), "seed")
  )
  for (c in cases) expect_identical(condition_of(eval(c[[1L]]))$argument, c[[2L]], info = deparse(c[[1L]]))
})

test_that("preston() counts octaves by the report's rule", {
  cases <- list(
    list(x = 1, species = c(0.5, 0.5)),
    list(x = c(2, 3), species = c(0, 0.5, 1.5)),
    list(x = c(0, 5, 8, 9), species = c(0, 0, 0, 1.5, 1.5)),
    list(x = numeric(), species = numeric())
  )
  for (c in cases) {
    octaves <- preston(c$x)
    expect_identical(octaves$species, c$species, info = paste(c$x, collapse = " "))
    expect_identical(octaves$bound, 2^(seq_along(c$species) - 1), info = paste(c$x, collapse = " "))
  }
  # The report's octave table of a one-run simulation is preston() of its final community.
  run <- commsim(c(5, 3, 2, 1, 1), nruns = 1, icycles = 200, J = 100, D = 2, m = 0.1, seed = 2, keep = "abundances")
  octaves <- preston(run$abundances[1L, ])
  shown <- octaves[octaves$species > 0, ]
  expect_identical(shown$bound, run$octave$bound)
  expect_identical(shown$species, run$octave$mean)
  expect_identical(conditionMessage(condition_of(preston(c(1, 2.5)))),
                   "`x`: value 2 (2.5) is not a whole number from 0 to 12582911")
})
