// The programs' notes on answers whose results may mislead, for R to raise as
// warnings: the same computation and the same words as the programs print.
#include <cstdint>
#include <optional>
#include <string>

#include <cpp11/strings.hpp>

#include "models/notes.h"

using namespace neutralsim;

namespace {
cpp11::writable::strings strings_of(const std::optional<std::string>& note) {
    cpp11::writable::strings out;
    if (note) out.push_back(*note);
    return out;
}
}  // namespace

// The note on runs too short to settle, or none (a character vector of length 0).
[[cpp11::register]] cpp11::strings engine_short_run_note(double nruns, double icycles, double J, double D, double m) {
    return strings_of(short_run_note(static_cast<int32_t>(nruns), static_cast<int32_t>(icycles),
                                     static_cast<int32_t>(J), static_cast<int32_t>(D), static_cast<float>(m)));
}

// The note on more runs than single-precision sums add up accurately, or none.
[[cpp11::register]] cpp11::strings engine_many_runs_note(double nruns) {
    return strings_of(many_runs_note(static_cast<int32_t>(nruns)));
}

// The relaxation time of the community in cycles (NA where it has none: J < 2 or no
// deaths).
[[cpp11::register]] double engine_relaxation_cycles(double J, double D, double m) {
    if (J < 2 || D < 1) return NA_REAL;
    return relaxation_cycles(static_cast<int32_t>(J), static_cast<int32_t>(D), static_cast<float>(m));
}
