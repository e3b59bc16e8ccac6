# The package compiles the engine's own sources, staged from the repository when it
# was built: the record of what was staged must match the repository file for file,
# or the package's engine and the programs' engine have drifted apart.
test_that("the package's engine is the programs' engine", {
  root <- repository()
  manifest <- neutralsim:::read_engine_manifest(system.file("engine-manifest", package = "neutralsim"))
  files <- neutralsim:::engine_files(root)
  expect_identical(manifest$file, files)
  expect_identical(manifest$md5, neutralsim:::engine_checksums(root, manifest$file))
})
