// The programs' notes on standard error: one line each, about answers they accept but
// whose results may mislead (models/notes.h words them). Nothing of them reaches
// standard output or the files.
#pragma once

#include <optional>
#include <string>

namespace neutralsim::console {

// Writes a note, if there is one, as a line on standard error.
void print_note(const std::optional<std::string>& note);

}  // namespace neutralsim::console
