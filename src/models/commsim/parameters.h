// The parameters of a local community simulation, and the rules that say which ones
// the model can simulate. The program checks each answer as soon as it is read; the
// library checks them all at once; a fault gives the same message either way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/precision.h"
#include "neutralsim/commsim.h"

namespace neutralsim {

// Preston octave classes 0..24: an abundance n, at most J < 2^24, lies in class
// ceil(log2 n) <= 24, a power of two 2^23 in classes 23 and 24.
inline constexpr int32_t octave_classes = 25;

// The answers as messages name them.
namespace commsim_answer {
inline constexpr const char* nruns = "number of independent simulations";
inline constexpr const char* icycles = "number of birth_death cycles";
inline constexpr const char* J = "size of the community";
inline constexpr const char* D = "number of deaths per cycle";
inline constexpr const char* m = "probability of immigration";
inline constexpr const char* m_range = "a finite number (below 0 acts as 0, above 1 as 1)";
}  // namespace commsim_answer

// Each rule throws ParameterError (subject: the parameter's letter, "J", "D", "m") with
// the program's message for the same answer.
// Each death needs a living individual: more deaths than individuals never end.
void check_deaths(int32_t D, int32_t J);
// With D = J nobody survives to be a parent, so only an m above every draw
// (1 - 2^-23; in practice m = 1) lets the refill end.
void check_parent(int32_t D, int32_t J, float m);
// The first fault of a whole set of parameters, in the order the program asks for them.
void check_commsim_parameters(const CommsimParameters& parameters);

}  // namespace neutralsim
