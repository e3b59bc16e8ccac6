// Console answers: both programs read their parameters as white-space-separated tokens
// from standard input, so answers can be typed ahead or piped in from a file.
//
// A token must be a number of the required kind as a whole: "12abc" is not an integer
// and "3.5" is not one either. Integers are 32-bit signed decimal numbers with an
// optional sign. Reals are converted straight from their decimal text to the nearest
// float (never through a double, which would round twice) and must be finite.
//
// A token is never read into memory beyond the longest that a valid answer can be, so
// an endless word (standard input or a file that is /dev/zero) is refused after a few
// hundred bytes instead of filling memory.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

// The longest number worth reading: every float is written exactly in fewer than 160
// characters (the smallest, 2^-149, in fixed notation), and writers that pad or print
// more digits than a float holds stay well below this.
inline constexpr std::size_t longest_number = 400;
// The longest file name the system opens: a path of PATH_MAX bytes with its final NUL.
inline constexpr std::size_t longest_file_name = PATH_MAX - 1;

// White space between tokens: blank, tab, line feed, vertical tab, form feed, carriage
// return (the characters formatted input skips).
bool is_token_space(int c);

struct TokenRead {
    enum Status {
        found,      // `token` holds the whole token
        end,        // end of input before any token
        too_long,   // `token` holds its first `longest` + 1 bytes; the rest is not read
        unreadable  // the stream failed (a directory, an I/O error); `error` says why
    } status;
    int error = 0;  // errno of the failed read, for `unreadable`
};

// Reads the next token from the stream, of at most `longest` bytes.
TokenRead read_token(std::FILE* in, std::string& token, std::size_t longest);

// What follows a quoted token cut at longest_number: " (more than 400 characters),
// longer than any number".
std::string beyond_any_number();

std::optional<int32_t> parse_int32(std::string_view token);
std::optional<float> parse_finite_float(std::string_view token);
// The same to the nearest double (for parameters the analysis tools take in double).
std::optional<double> parse_finite_double(std::string_view token);

// Why a token cannot serve as a file name, as a phrase that follows the quoted name
// ("contains a NUL byte, ..."), or nothing when it can. Names are echoed to the
// terminal and written into reports, so control characters (C0, DEL, and C1 in UTF-8,
// which terminals take as commands) are refused like NUL, which no name can hold.
std::optional<std::string> file_name_fault(std::string_view token);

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

// The message for an answer outside what the program accepts: "NAME: expected RANGE,
// got TOKEN", the token quoted as quoted_for_message shows it. The library gives the
// same message for a parameter, with the value's text as the token.
std::string answer_fault(const char* name, const char* range, std::string_view token);
// "a whole number from LOWEST to HIGHEST"
std::string whole_number_range(int32_t lowest, int32_t highest);
// The shortest text that reads back as the same float ("0.1", "nan", "inf").
std::string number_text(float value);
// The shortest text that reads back as the same double, without an exponent where that
// is as short ("160", "0.1", "1e+300", "nan", "-inf").
std::string number_text(double value);

// Ends the program for an answer that was read but is outside what the program accepts.
[[noreturn]] void reject_answer(const char* name, const char* range, std::string_view token);
// Ends the program with a message about an answer (from answer_fault or a rule of
// its own), on a line of its own.
[[noreturn]] void refuse_answer(const std::string& message);

// Prints a prompt and makes sure it is visible before the answer is read.
void prompt(const char* text);
