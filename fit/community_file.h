// What the command-line tools share around the fitting library: reading a community file
// by name, ending the program with one line when it cannot be used, and showing numbers.
#pragma once

#include <string>

#include "fit/abundances.h"

// Reads the community file NAME, or ends the program with "error opening file NAME",
// "error reading file NAME: reason" or "community file NAME" and the reader's phrase,
// on one line, exit status 1.
ObservedCommunity read_community_file(const std::string& name);

// A number as the text output shows it: four significant digits.
std::string shown(double value);

// A number in neutralfit's CSV: 17 significant digits, which read back as the same
// double; NaN, Inf and -Inf as R reads them.
std::string csv_number(double value);
