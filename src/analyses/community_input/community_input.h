// Reading an observed community from a file: the one reader behind neutralfit,
// neutraltest and the R package's read_community().
//
// Field data come in several layouts, each accepted and named in the result:
//   - whole numbers separated by any white space: the abundances, optionally after a
//     count of them (the metacommunity file's layout; see fit/abundances.h for the rule
//     that tells a count from an abundance);
//   - a header line, then one abundance per line ("abundance", then numbers), a
//     trailing comma after each number allowed;
//   - a table, one species per row, in columns separated by commas, semicolons, tabs
//     or (with the species' name first and the count last) blanks, with or without a
//     header line: "species,count". The count column is the one named, or the one at
//     the given position, or the one whose header is a count's name ("count",
//     "abundance", "n", ...), or else the only column of numbers;
//   - a census: one individual per line, each line the name of its species, with or
//     without a header line ("species").
// Anything else is refused with a phrase that says what was found and what was
// expected. Every count is a whole number >= 0; zeros are species absent from the plot
// and are left out, as the fit leaves them out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "neutralsim/fit.h"

namespace neutralsim {

struct CommunityInputOptions {
    // The count column of a table: a header's name (compared without regard to case) or
    // a position from 1 as text ("2"); empty to find it as described above.
    std::string count_column;
    // The most individuals the file may hold in all (the fit's limit by default).
    int64_t largest_total = largest_fit_total;
};

struct CommunityInput {
    ObservedCommunity community;     // the abundances of the species present, in the file's order
    std::vector<std::string> names;  // their names, where the file names them (tables, censuses)
    std::string layout;              // the layout found, as a phrase: "a census of 30 individuals ..."
};

// Reads a community from a stream. Throws DataError, whose message is a phrase that
// follows the data's name ("line 3 \"x\" is not a number; expected ...").
CommunityInput read_community_input(std::FILE* in, const CommunityInputOptions& options = {});

// Reads the community file `name`. Throws FileError ("error opening file NAME: reason",
// subject the name, value the system's reason) when it cannot be opened or read, and
// DataError with "community file NAME " before the phrase when it cannot be used.
CommunityInput read_community_input_file(const std::string& name, const CommunityInputOptions& options = {});

// What the layouts are, for a message or a help text.
extern const char* const expected_community_layouts;

}  // namespace neutralsim
