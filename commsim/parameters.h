// The parameters of a local community simulation, and the rules that say which ones
// the model can simulate. The program checks each answer as soon as it is read; the
// library checks them all at once; a fault gives the same message either way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/precision.h"

// The largest community: 3 x 2^22 - 1 individuals, the largest size at which every
// slot can be drawn. A slot try takes slot (int)(J u), the product rounded to single
// precision; with the largest draw u = 1 - 2^-23 the product is J - J/2^23, which
// rounds up to J - 1 (the last slot) only while J/2^23 < 1.5.
inline constexpr int32_t commsim_max_individuals = 3 * (1 << 22) - 1;
// Preston octave classes 0..24: an abundance n, at most J < 2^24, lies in class
// ceil(log2 n) <= 24, a power of two 2^23 in classes 23 and 24.
inline constexpr int32_t octave_classes = 25;

struct CommsimParameters {
    int32_t nruns = 0;    // independent simulations; 0 or fewer run nothing
    int32_t icycles = 0;  // birth-death cycles per simulation; 0 or fewer run none
    int32_t J = 0;        // individuals in the local community, 1..commsim_max_individuals
    int32_t D = 0;        // deaths per cycle; 0 or fewer change nothing
    float m = 0.0f;       // immigration probability; below 0 acts as 0, above 1 as 1
};

// The answers as messages name them.
namespace commsim_answer {
inline constexpr const char* nruns = "number of independent simulations";
inline constexpr const char* icycles = "number of birth_death cycles";
inline constexpr const char* J = "size of the community";
inline constexpr const char* D = "number of deaths per cycle";
inline constexpr const char* m = "probability of immigration";
inline constexpr const char* m_range = "a finite number (below 0 acts as 0, above 1 as 1)";
}  // namespace commsim_answer

// Each death needs a living individual: more deaths than individuals never end.
std::optional<std::string> deaths_fault(int32_t D, int32_t J);
// With D = J nobody survives to be a parent, so only an m above every draw
// (1 - 2^-23; in practice m = 1) lets the refill end.
std::optional<std::string> no_parent_fault(int32_t D, int32_t J, float m);
// The first fault of a whole set of parameters, in the order the program asks for them.
std::optional<std::string> commsim_parameters_fault(const CommsimParameters& parameters);
