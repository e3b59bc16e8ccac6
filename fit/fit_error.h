// How the fitting library reports what it cannot do: one exception type whose message is
// a single line, a phrase that follows the name of the data ("holds no species"), so
// that a command-line tool or an R binding can put its own name for the data in front.
// Nothing in the library ends the program.
#pragma once

#include <stdexcept>
#include <string>

class FitError : public std::runtime_error {
public:
    explicit FitError(const std::string& phrase) : std::runtime_error(phrase) {}
};
