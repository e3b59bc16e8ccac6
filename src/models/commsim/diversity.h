// Diversity indices of a community at one moment, for callers that follow a community
// through time (the R package's time series). They are not part of the report, so every
// step is in double precision; the abundances themselves are exact whole numbers.
//
// With p_s = n_s / N, N the individuals present:
// - richness: the species with at least one individual;
// - Shannon: H = -sum p_s ln p_s (natural logarithm; 0 for a single species);
// - Simpson: 1 - sum p_s^2, the chance that two individuals drawn with replacement
//   belong to different species (vegan's "simpson");
// - rank-1 share: the largest p_s, the share (not percent) of the commonest species.
#pragma once

#include <cstdint>
#include <span>

namespace neutralsim {

struct DiversityIndices {
    int32_t richness = 0;
    double shannon = 0.0;
    double simpson = 0.0;
    double rank1_share = 0.0;
};

// The indices of a community given by its abundances, one entry per species (absent
// species hold 0). A community without individuals has richness 0 and the other
// indices not a number: there are no shares to take.
DiversityIndices diversity_indices(std::span<const float> abundance);

}  // namespace neutralsim
