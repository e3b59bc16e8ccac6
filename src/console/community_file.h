// What the command-line tools share around the fitting library: reading a community file
// by name, ending the program with one line when it cannot be used, and showing numbers.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "neutralsim/fit.h"

namespace neutralsim::console {

// The command line of a tool that reads one community file. `--help` calls `help` and
// ends the program with status 0. Any other argument of two or more characters that
// starts with '-' is an option: `option` gets it with its position in argv (advancing
// the position past a value it takes) and returns false for one the tool does not
// know. Anything else names the community file. An unknown option, a second file or
// none at all ends the program with one line naming the tool, with its usage, status 1.
// Returns the file's name.
std::string community_file_argument(int argc, char** argv, const char* tool, const char* usage, void (*help)(),
                                    const std::function<bool(std::string_view option, int& k)>& option);

// Reads the community file NAME in any layout the library's reader takes (numbers,
// a header and numbers, a species,count table, a census; see
// analyses/community_input/community_input.h), or ends the program with "error opening
// file NAME", "error reading file NAME: reason" or "community file NAME" and the
// reader's phrase, on one line, exit status 1. `layout`, when given, receives the
// layout found, as a phrase; `column` names a table's count column (a heading or a
// position from 1), empty to find it.
ObservedCommunity read_community_file(const std::string& name, std::string* layout = nullptr,
                                      const std::string& column = {});

// A number as the text output shows it: four significant digits.
std::string shown(double value);

// A number in neutralfit's CSV: 17 significant digits, which read back as the same
// double; NaN, Inf and -Inf as R reads them.
std::string csv_number(double value);

}  // namespace neutralsim::console
