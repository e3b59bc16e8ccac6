// The parameters of the two programs' models, as the library takes them: a metacommunity
// draw (metagen.h) and local community simulations (commsim.h, report.h), with the
// largest sizes each model can draw.
#pragma once

#include <cstdint>

namespace neutralsim {

// Counts of individuals and j are exact in single precision up to 2^24.
inline constexpr int32_t urn_max_individuals = 1 << 24;

struct MetagenParameters {
    float theta = 0.0f;  // fundamental diversity number; from -1 (below 0 acts as 0)
    int32_t J = 0;       // individuals per urn sample, 1..urn_max_individuals
    int32_t nruns = 0;   // samples averaged; 0 or fewer give an empty curve
};

// The largest community: 3 x 2^22 - 1 individuals, the largest size at which every
// slot can be drawn. A slot try takes slot (int)(J u), the product rounded to single
// precision; with the largest draw u = 1 - 2^-23 the product is J - J/2^23, which
// rounds up to J - 1 (the last slot) only while J/2^23 < 1.5.
inline constexpr int32_t commsim_max_individuals = 3 * (1 << 22) - 1;

struct CommsimParameters {
    int32_t nruns = 0;    // independent simulations; 0 or fewer run nothing
    int32_t icycles = 0;  // birth-death cycles per simulation; 0 or fewer run none
    int32_t J = 0;        // individuals in the local community, 1..commsim_max_individuals
    int32_t D = 0;        // deaths per cycle, at most J; 0 or fewer change nothing
    float m = 0.0f;       // immigration probability; below 0 acts as 0, above 1 as 1
};

}  // namespace neutralsim
