# configure: stages the engine's sources when the package sits in the repository (or
# NEUTRALSIM_ENGINE_ROOT names a checkout), checks the staged copies against their
# record, checks that the compiler keeps every float step on its own, and writes
# src/Makevars.
fail <- function(...) {
  message("configure: ", ...)
  quit(status = 1)
}

root <- Sys.getenv("NEUTRALSIM_ENGINE_ROOT")
if (!nzchar(root) && file.exists(file.path("..", "..", "src", "library-sources.txt"))) root <- file.path("..", "..")
if (nzchar(root)) {
  sys.source(file.path("tools", "stage-engine.R"), envir = environment())
  stage_engine(root)
  # Freshly staged sources, fresh objects: make does not know which headers the
  # package's own objects were compiled against.
  unlink(Sys.glob(file.path("src", c("*.o", "*.so"))))
}

sources <- new.env()
sys.source(file.path("R", "engine-sources.R"), envir = sources)
manifest_file <- file.path("inst", "engine-manifest")
if (!file.exists(manifest_file) || !dir.exists(file.path("src", "staged"))) {
  fail("the engine's sources are not staged; install the package from its folder in the repository, ",
       "or run tools/stage-engine.R before R CMD build")
}
manifest <- sources$read_engine_manifest(manifest_file)
staged <- sort(list.files(file.path("src", "staged"), pattern = "[.](h|cpp)$", recursive = TRUE), method = "radix")
if (!identical(staged, manifest$file)) {
  fail("src/staged holds other files than inst/engine-manifest records: ",
       paste(setdiff(union(staged, manifest$file), intersect(staged, manifest$file)), collapse = ", "))
}
changed <- manifest$file[sources$engine_checksums(file.path("src", "staged"), manifest$file) != manifest$md5]
if (length(changed)) {
  fail("staged engine files differ from the sources they were staged from: ", paste(changed, collapse = ", "),
       "; stage them again")
}

# The compiler: R's own flags come after the package's, so they must not relax floating
# point; the package's flags must be accepted.
r_config <- function(name) {
  system2(file.path(R.home("bin"), "R"), c("CMD", "config", name), stdout = TRUE)
}
cxx <- r_config("CXX20")
cxx_std <- r_config("CXX20STD")
cxx_flags <- paste(r_config("CXX20FLAGS"), r_config("CXX20PICFLAGS"))
if (!nzchar(cxx)) fail("R has no C++20 compiler (R CMD config CXX20 is empty)")
if (grepl("fast-math|-Ofast|-ffp-contract=(fast|on)", cxx_flags)) {
  fail("R's CXX20FLAGS relax floating point (", cxx_flags, "); the engine's results would change")
}
compiles <- function(flags, link = FALSE) {
  dir <- tempfile("neutralsim-configure")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  source_file <- file.path(dir, "probe.cpp")
  writeLines(c("float product_sum(float a, float b, float c) { return a * b + c; }",
               "int main() { return product_sum(1, 2, 3) == 5 ? 0 : 1; }"), source_file)
  command <- paste(cxx, cxx_std, cxx_flags, paste(flags, collapse = " "),
                   if (link) "-shared" else "-c", shQuote(source_file), "-o", shQuote(file.path(dir, "probe.o")))
  system(paste(command, ">/dev/null 2>&1")) == 0
}
exact_flags <- c("-ffp-contract=off", "-fno-fast-math")
if (!compiles(exact_flags)) fail(cxx, " does not accept ", paste(exact_flags, collapse = " "))
cxx_flags_used <- exact_flags
# The programs are built with -O3. R's own -O level (usually -O2) comes last on the
# command line, but optimizations named one by one hold whatever the level, so the
# optimizations -O3 adds to -O2 (GCC 12) are named here, each one the compiler accepts.
# Without them the simulations run about 15% slower than the programs.
o3 <- c("-fgcse-after-reload", "-fipa-cp-clone", "-floop-interchange", "-floop-unroll-and-jam", "-fpeel-loops",
        "-fpredictive-commoning", "-fsplit-loops", "-fsplit-paths", "-ftree-loop-distribution",
        "-ftree-partial-pre", "-funswitch-loops", "-fvect-cost-model=dynamic", "-fversion-loops-for-strides")
if (compiles(c(exact_flags, o3))) {
  cxx_flags_used <- c(cxx_flags_used, o3)
} else {
  for (flag in o3) if (compiles(c(exact_flags, flag))) cxx_flags_used <- c(cxx_flags_used, flag)
}
libs <- character()

# R compiles with -g: the debugging information is kept, compressed, since in full it
# is over 5 MB (fifteen times the code), which R CMD check notes as a large package.
if (compiles(c(exact_flags, "-gz"), link = TRUE)) {
  cxx_flags_used <- c(cxx_flags_used, "-gz")
  libs <- c(libs, "-gz")
}

binding <- sort(list.files("src", pattern = "[.]cpp$"), method = "radix")
engine <- manifest$file[grepl("[.]cpp$", manifest$file)]
objects <- sub("[.]cpp$", ".o", c(binding, file.path("staged", engine)))
makevars <- readLines(file.path("src", "Makevars.in"))
makevars <- sub("@ENGINE_CXXFLAGS@", paste(cxx_flags_used, collapse = " "), makevars, fixed = TRUE)
makevars <- sub("@ENGINE_LIBS@", paste(libs, collapse = " "), makevars, fixed = TRUE)
makevars <- sub("@OBJECTS@", paste(objects, collapse = " "), makevars, fixed = TRUE)
writeLines(makevars, file.path("src", "Makevars"))
message("configure: ", length(engine), " engine sources, flags ", paste(cxx_flags_used, collapse = " "))
