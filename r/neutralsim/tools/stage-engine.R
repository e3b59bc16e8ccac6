# Copies the library's sources (src/library-sources.txt) from a checkout of the repository into src/staged/ and
# records their checksums in inst/engine-manifest. Run from the package's folder:
#   Rscript tools/stage-engine.R REPOSITORY
# configure runs it itself when the package sits in its place in the repository.
stage_engine <- function(root) {
  sources <- new.env()
  sys.source(file.path("R", "engine-sources.R"), envir = sources)
  if (!file.exists(file.path(root, "src", "library-sources.txt"))) {
    stop("stage-engine: ", root, " has no src/library-sources.txt; give the root of the repository",
         call. = FALSE)
  }
  files <- sources$engine_files(root)
  unlink(file.path("src", "staged"), recursive = TRUE)
  for (dir in unique(dirname(files))) dir.create(file.path("src", "staged", dir), recursive = TRUE, showWarnings = FALSE)
  copied <- file.copy(file.path(root, files), file.path("src", "staged", files))
  if (!all(copied)) stop("stage-engine: could not copy ", paste(files[!copied], collapse = ", "), call. = FALSE)
  dir.create("inst", showWarnings = FALSE)
  sources$write_engine_manifest(root, files, file.path("inst", "engine-manifest"))
  message("staged ", length(files), " engine files from ", normalizePath(root))
}

if (!interactive() && sys.nframe() == 0L) {
  args <- commandArgs(trailingOnly = TRUE)
  if (length(args) != 1L) stop("usage: Rscript tools/stage-engine.R REPOSITORY", call. = FALSE)
  stage_engine(args[[1L]])
}
