// The metacommunity file as the programs read it: checked whole, or the program ends
// with "metacommunity file NAME" and the fault on one line, exit status 1.
#pragma once

#include <cstdio>

#include "neutralsim/metacommunity.h"

namespace neutralsim::console {

// Reads the metacommunity file `in`, opened under `name`.
Metacommunity read_metacommunity_file(std::FILE* in, const char* name);

}  // namespace neutralsim::console
