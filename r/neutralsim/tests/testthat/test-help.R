# Help pages render as text (no raw markdown: links as [f()], bullets as "* "; no page
# cut short at an unescaped %), and ?neutralsim mentions every exported function.

rendered_help <- function() {
  db <- tools::Rd_db("neutralsim")
  lapply(db, function(rd) paste(utils::capture.output(tools::Rd2txt(rd, options = list(underline_titles = FALSE))),
                                collapse = "\n"))
}

test_that("every help page renders without raw markdown", {
  pages <- rendered_help()
  expect_gt(length(pages), 10L)
  for (name in names(pages)) {
    text <- pages[[name]]
    expect_false(grepl("\\[[A-Za-z_.]+\\(\\)\\]", text), info = name)
    expect_false(grepl("(^|\n) *\\* ", text), info = name)
    expect_true(grepl("Description:", text, fixed = TRUE), info = name)
  }
  expect_match(pages[["envelope.Rd"]], "\"97.5%\"", fixed = TRUE)
  expect_match(pages[["envelope.Rd"]], "See Also:", fixed = TRUE)
})

test_that("?neutralsim names every exported function", {
  text <- gsub("\\s+", " ", rendered_help()[["neutralsim-package.Rd"]])
  for (name in getNamespaceExports("neutralsim")) expect_match(text, paste0(name, "()"), fixed = TRUE, info = name)
})
