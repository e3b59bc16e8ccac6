// A metacommunity and its file, the only thing that passes from metagen to commsim: the
// relative weights of the species that immigrants come from.
//
// Layout: the count n of species, then n values, as text in the POSIX locale. The writer
// puts the count on the first line with "%d" and each value on a line of its own with
// "%f" (the float widened to double). The reader takes the same numbers separated by any
// white space, so several values per line, blank lines and CR LF line ends all read the
// same; whatever follows the n-th value is never read.
//
// The values are relative weights: the reader's user divides each by their total.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace neutralsim {

// Writes the count and the values. False if any write failed; the caller closes the
// stream and must check that too.
[[nodiscard]] bool write_metacommunity(std::FILE* out, int32_t count, const float* values);

struct Metacommunity {
    std::vector<float> values;  // the file's values in file order, species 0 first
    float total = 0.0f;         // their sum, added in file order in single precision
};

// Reads a metacommunity and checks what its users rely on: a count of at least 1, that
// many values, each a finite number >= 0, and a total above 0 that is finite in single
// precision. A fault throws DataError whose message is a phrase that follows the file's
// name ("holds 2 values but its count of species says 3"; value(): the entry, counted
// from 1, when one is at fault); ResourceError when the values do not fit in memory.
// Memory grows with the values actually present, so a count far beyond the file's
// contents is refused without allocating for it.
Metacommunity read_metacommunity(std::FILE* in);

// The same checks on values that come from elsewhere (a library caller): at least one
// value, each finite and >= 0, a positive total finite in single precision. A fault
// throws DataError with subject "metacommunity" and the reader's words ("metacommunity
// has value 3 \"-1\", which is negative").
Metacommunity check_metacommunity(const std::vector<float>& values);

}  // namespace neutralsim
