// How both programs end on a detected failure: one line on standard output, exit
// status 1. Callers check answers and files before opening anything for writing, so a
// failure leaves every file the user did not ask to be written as it was.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "core/text.h"

namespace neutralsim::console {

[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// For a program whose standard output is data (a CSV a user redirects to a file): from
// now on fail() and fail_opening() write their line on standard error, so that a
// refusal reaches the terminal and never lands inside the data.
void send_failures_to_standard_error();

// A file that cannot be opened: "error opening file NAME" on standard output, as both
// programs have always said it, then `why` (the system's reason, with what was being
// opened) on a line of its own on standard error; exit status 1.
[[noreturn]] void fail_opening(const char* name, const std::string& why);

// Closes a file the program wrote; when a write failed (`written` false) or the close
// does, ends the program with "error writing file NAME: reason".
void close_written_file(std::FILE* file, bool written, const char* name);

}  // namespace neutralsim::console
