#include "console/failure.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <cstdlib>

namespace neutralsim::console {

void fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    std::exit(1);
}

void fail_opening(const char* name, const std::string& why) {
    std::printf("error opening file %s\n", name);
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(1);
}

std::string cannot_open(const char* name, int error) {
    return std::string("cannot open ") + name + ": " + std::strerror(error);
}

void close_written_file(std::FILE* file, bool written, const char* name) {
    const int write_error = errno;  // set by the write that failed
    if (std::fclose(file) != 0 && written) fail("error writing file %s: %s", name, std::strerror(errno));
    if (!written) fail("error writing file %s: %s", name, std::strerror(write_error));
}

}  // namespace neutralsim::console
