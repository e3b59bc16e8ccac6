// The report's tables between the engine and R: each table goes to R as a list of
// columns x, mean, var, sd (doubles), and comes back the same way to be written.
#pragma once

#include <vector>

#include <cpp11/doubles.hpp>
#include <cpp11/list.hpp>
#include <cpp11/strings.hpp>  // the names of a list

#include "neutralsim/report.h"

using neutralsim::TableRow;

cpp11::writable::doubles doubles_of(const std::vector<double>& values);
cpp11::writable::list columns_of(const std::vector<TableRow>& rows);
std::vector<TableRow> rows_of(const cpp11::list& columns);
