library(testthat)
library(neutralsim)

test_check("neutralsim")
