# The library's C++ sources that the package compiles, and the record of what was
# staged. The package never keeps copies of them: tools/stage-engine.R copies them from
# the repository into src/staged/ when the package is built, configure checks the copies
# against the record before compiling, and a test compares the record with the
# repository, so the package's library and the programs' library cannot drift apart
# unnoticed.
#
# Which files make the library is said once, in the repository's
# src/library-sources.txt, which the C++ build reads too: its sources, and the headers
# of its layers and its public headers. The console layer and the programs are not part
# of it.

library_layers <- c("core", "stream", "models", "analyses")

# The library's files under `root`, as paths relative to `root`, sorted.
engine_files <- function(root) {
  listed <- trimws(readLines(file.path(root, "src", "library-sources.txt")))
  sources <- file.path("src", listed[nzchar(listed) & !startsWith(listed, "#")])
  headers <- c(
    file.path("src", list.files(file.path(root, "src"), pattern = "[.]h$", recursive = TRUE)),
    file.path("include", list.files(file.path(root, "include"), pattern = "[.]h$", recursive = TRUE)))
  layer <- sub("^src/([^/]+)/.*$", "\\1", headers)
  headers <- headers[startsWith(headers, "include/") | layer %in% library_layers]
  sort(c(sources, headers), method = "radix")
}

engine_checksums <- function(root, files) {
  unname(tools::md5sum(file.path(root, files)))
}

# The record: one line per file, "<md5>  <path>" (the layout md5sum writes).
write_engine_manifest <- function(root, files, manifest) {
  writeLines(paste0(engine_checksums(root, files), "  ", files), manifest)
}

read_engine_manifest <- function(manifest) {
  lines <- readLines(manifest)
  data.frame(file = sub("^[0-9a-f]+  ", "", lines), md5 = sub("  .*$", "", lines))
}
