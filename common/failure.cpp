#include "common/failure.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <cstdlib>

namespace {
std::FILE* failures = stdout;
}  // namespace

void send_failures_to_standard_error() { failures = stderr; }

void fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(failures, format, args);
    va_end(args);
    std::fputc('\n', failures);
    std::fflush(failures);
    std::exit(1);
}

void fail_opening(const char* name, const std::string& why) {
    std::fprintf(failures, "error opening file %s\n", shown_name(name).c_str());
    std::fflush(failures);
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(1);
}

std::string cannot_open(const char* name, int error) {
    return "cannot open " + shown_name(name) + ": " + std::strerror(error);
}

void close_written_file(std::FILE* file, bool written, const char* name) {
    const int write_error = errno;  // set by the write that failed
    if (std::fclose(file) != 0 && written) fail("error writing file %s: %s", name, std::strerror(errno));
    if (!written) fail("error writing file %s: %s", name, std::strerror(write_error));
}

std::string shown_name(std::string_view name) {
    const auto control = [](unsigned char c) { return c < 0x20 || c == 0x7f; };
    bool plain = !name.empty();
    for (const char c : name) plain = plain && !control(static_cast<unsigned char>(c));
    if (plain) return std::string(name);
    std::string out = "\"";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (control(byte) || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string quoted_for_message(std::string_view token) {
    constexpr std::size_t shown = 40;
    std::string out = "\"";
    for (std::size_t i = 0; i < token.size() && i < shown; ++i) {
        const auto c = static_cast<unsigned char>(token[i]);
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    if (token.size() > shown) out += "...";
    out += "\"";
    return out;
}
