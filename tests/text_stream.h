// Text in and out of the readers and writers: a stream that holds exactly the given text
// (NUL bytes included), the text a stream or a file holds, and what a writer wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace neutralsim {

inline std::FILE* stream_of(const std::string& text) {
    std::FILE* in = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), in);
    std::rewind(in);
    return in;
}

// Everything a stream holds, from its start.
inline std::string text_of(std::FILE* file) {
    std::rewind(file);
    std::string text;
    for (int c = std::getc(file); c != EOF; c = std::getc(file)) text.push_back(static_cast<char>(c));
    return text;
}

inline std::string contents_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What `write` (a callable on a FILE* that says whether its writes succeeded) wrote; a
// failed write fails the test.
template <class Write>
std::string written_by(Write write) {
    std::FILE* out = std::tmpfile();
    EXPECT_TRUE(write(out));
    std::string text = text_of(out);
    std::fclose(out);
    return text;
}

}  // namespace neutralsim
