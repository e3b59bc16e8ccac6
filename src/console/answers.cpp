#include "console/answers.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/failure.h"
#include "core/precision.h"

namespace neutralsim::console {

namespace {
// True while the last prompt left its line open ("Type output file name "), so that
// a message about its answer starts on a line of its own.
bool prompt_line_open = false;

void close_prompt_line() {
    if (prompt_line_open) std::fputc('\n', stdout);
    prompt_line_open = false;
}

// The answer's token, or the end of the program with a line saying why there is none.
std::string read_answer(std::FILE* in, const char* name, const char* range, std::size_t longest) {
    std::string token;
    const TokenRead read = read_token(in, token, longest);
    if (read.status == TokenRead::found) return token;
    close_prompt_line();
    switch (read.status) {
    case TokenRead::end:
        fail("%s: expected %s, got end of input", name, range);
    case TokenRead::unreadable:
        fail("%s: the answers cannot be read: %s", name, std::strerror(read.error));
    default:
        fail("%s: expected %s, got %s (more than %zu characters)", name, range,
             quoted_for_message(token).c_str(), longest);
    }
}
}  // namespace

void prompt(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
    const std::size_t length = std::strlen(text);
    prompt_line_open = length > 0 && text[length - 1] != '\n';
}

void reject_answer(const char* name, const char* range, std::string_view token) {
    refuse_answer(answer_fault(name, range, token));
}

void refuse_answer(const std::string& message) {
    close_prompt_line();
    fail("%s", message.c_str());
}

int32_t answer_int32(std::FILE* in, const char* name, int32_t lowest, int32_t highest) {
    const std::string range = whole_number_range(lowest, highest);
    const std::string token = read_answer(in, name, range.c_str(), longest_number);
    const std::optional<int32_t> value = parse_int32(token);
    if (!value || *value < lowest || *value > highest) reject_answer(name, range.c_str(), token);
    return *value;
}

float answer_float(std::FILE* in, const char* name, const char* range, bool (*accept)(float)) {
    const std::string token = read_answer(in, name, range, longest_number);
    const std::optional<float> value = parse_finite_float(token);
    if (!value || (accept != nullptr && !accept(*value))) reject_answer(name, range, token);
    return *value;
}

int32_t answer_seed(std::FILE* in) {
    const int32_t seed = answer_int32(in, "seed", INT32_MIN, INT32_MAX);
    return seed > 0 ? -seed : seed;
}

std::string answer_file_name(std::FILE* in, const char* name) {
    const std::string token = read_answer(in, name, "a file name", longest_file_name);
    if (const std::optional<std::string> fault = file_name_fault(token)) {
        close_prompt_line();
        fail("%s: %s %s", name, quoted_for_message(token).c_str(), fault->c_str());
    }
    prompt_line_open = false;  // the echo that follows starts with a line feed
    return token;
}

}  // namespace neutralsim::console
