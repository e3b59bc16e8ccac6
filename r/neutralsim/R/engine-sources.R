# The engine's C++ sources that the package compiles, and the record of what was
# staged. The package never keeps copies of them: tools/stage-engine.R copies them from
# the repository's folders (listed in inst/engine-folders) into src/staged/ when the
# package is built, configure checks the copies against the record before compiling,
# and a test compares the record with the repository, so the package's engine and the
# programs' engine cannot drift apart unnoticed.

# The files of `folders` under `root` that the engine consists of: every header and
# source file except the programs' own (`main.cpp`, or `NAME_main.cpp` for a tool that
# shares its folder with a library), as paths relative to `root`, sorted.
engine_files <- function(root, folders) {
  files <- unlist(lapply(folders, function(folder) {
    file.path(folder, list.files(file.path(root, folder), pattern = "[.](h|cpp)$"))
  }))
  sort(files[!grepl("(^|_)main[.]cpp$", basename(files))], method = "radix")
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
