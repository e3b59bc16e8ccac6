#include "console/notes.h"

#include <cstdio>

namespace neutralsim::console {

void print_note(const std::optional<std::string>& note) {
    if (note) std::fprintf(stderr, "%s\n", note->c_str());
}

}  // namespace neutralsim::console
