// The calibrated tests (neutralsim/neutrality.h) on the library's own null models, and
// the streams of their drawn communities.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "neutralsim/neutrality.h"
#include "neutralsim/observers.h"
#include "neutralsim/fit.h"
#include "analyses/fit/etienne_fit.h"
#include "models/equilibrium.h"
#include "analyses/neutrality/neutrality_test.h"

namespace neutralsim {

// The seed of stream `index` of family `family` under `seed` (s and -s alike): a mix
// of the three (splitmix64), folded to 1..2^31 - 1, so that neighbouring indices give
// unrelated streams.
int32_t derived_seed(int32_t seed, int32_t family, int64_t index);

// The same on a null model of the equilibrium sampler (its size must be the observed
// community's).
CalibratedNeutralityTest calibrated_neutrality_test(std::span<const int32_t> abundances,
                                                    const EquilibriumModel& model,
                                                    const CalibratedTestOptions& options = {},
                                                    const Observers& observers = {});

}  // namespace neutralsim
