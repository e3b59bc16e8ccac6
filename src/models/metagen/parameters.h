// The parameters of a metacommunity draw, and the rules that say which ones the urn can
// draw. The program checks each answer as soon as it is read; the library checks them
// all at once; a fault gives the same message either way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/precision.h"
#include "neutralsim/metagen.h"

namespace neutralsim {

namespace metagen_answer {
inline constexpr const char* theta = "theta";
inline constexpr const char* theta_range =
    "a number from -1 to about 1.68e7 (theta/(1 + theta) must stay below 1 in single precision)";
inline constexpr const char* J = "number of individuals";
inline constexpr const char* nruns = "number of runs";
}  // namespace metagen_answer

// Accepted theta: not below -1 (p > 1 at j = 1), and small enough that p at j = 1 stays
// below 1 in single precision; p is largest at j = 1, so then it stays below 1 for all j.
bool theta_is_valid(float theta);

// The first fault of a whole set of parameters, in the order the program asks for them:
// throws ParameterError (subject "theta" or "J") with the program's message.
void check_metagen_parameters(const MetagenParameters& parameters);

}  // namespace neutralsim
