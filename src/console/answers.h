// Console answers: both programs read their parameters as white-space-separated tokens
// from standard input, so answers can be typed ahead or piped in from a file. The
// tokens and numbers are read as core/text.h says.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"

namespace neutralsim::console {

// One prompted answer of each kind. Each prints nothing itself: the program prints the
// prompt, flushes, and then calls these. On a missing, malformed or out-of-range answer
// they end the program with a line naming the answer and what it accepts.
//   name:  the answer as the user knows it ("number of individuals")
//   range: the accepted values in words ("a whole number from 1 to 16777216")
int32_t answer_int32(std::FILE* in, const char* name, int32_t lowest, int32_t highest);
// A finite number; when `accept` is given it must also hold for the value.
float answer_float(std::FILE* in, const char* name, const char* range,
                   bool (*accept)(float) = nullptr);
std::string answer_file_name(std::FILE* in, const char* name);
// The seed: any 32-bit whole number. A positive seed is replaced by its negation at
// once (the seeding convention of both programs), so s and -s give the same stream.
int32_t answer_seed(std::FILE* in);

// Ends the program for an answer that was read but is outside what the program accepts.
[[noreturn]] void reject_answer(const char* name, const char* range, std::string_view token);
// Ends the program with a message about an answer (from answer_fault or a rule of
// its own), on a line of its own.
[[noreturn]] void refuse_answer(const std::string& message);

// Runs a library check of answers already read (a rule across answers, such as D <= J);
// the ParameterError it throws ends the program with its message, as an answer out of
// range does.
template <class Check>
void check_answers(Check check) {
    try {
        check();
    } catch (const ParameterError& fault) {
        refuse_answer(fault.what());
    }
}

// Prints a prompt and makes sure it is visible before the answer is read.
void prompt(const char* text);

}  // namespace neutralsim::console
