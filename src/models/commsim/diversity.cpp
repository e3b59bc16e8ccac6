#include "models/commsim/diversity.h"

#include <cmath>
#include <limits>

namespace neutralsim {

DiversityIndices diversity_indices(std::span<const float> abundance) {
    DiversityIndices indices;
    double individuals = 0.0, largest = 0.0;
    for (const float n : abundance) {
        if (n <= 0.0f) continue;
        ++indices.richness;
        individuals += n;
        if (n > largest) largest = n;
    }
    if (individuals == 0.0) {
        const double none = std::numeric_limits<double>::quiet_NaN();
        return {0, none, none, none};
    }
    double entropy = 0.0, concentration = 0.0;
    for (const float n : abundance) {
        if (n <= 0.0f) continue;
        const double p = n / individuals;
        entropy -= p * std::log(p);
        concentration += p * p;
    }
    indices.shannon = entropy;
    indices.simpson = 1.0 - concentration;
    indices.rank1_share = largest / individuals;
    return indices;
}

}  // namespace neutralsim
