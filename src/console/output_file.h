// The programs' output file, replaced whole or not at all (core/output_file.h), with the
// temporary removed on a stop signal or at exit, and a failure ending the program with
// its line.
#pragma once

#include <string>

#include "core/output_file.h"

namespace neutralsim::console {

// Opens NAME for writing (the point at which the programs have always opened their
// output). When that fails, ends the program with "error opening file NAME" on standard
// output and the system's reason on standard error.
OutputFile open_output_file(const std::string& name);

// Puts the output in place; `written` says that every write succeeded. A failed write,
// flush or close ends the program with "error writing file NAME: reason", the previous
// file as it was and the temporary removed.
void commit_output_file(OutputFile& output, bool written);

}  // namespace neutralsim::console
