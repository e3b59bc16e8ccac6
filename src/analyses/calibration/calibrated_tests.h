// Tests of neutrality whose p-values mean what they say, with theta and m given or
// fitted, and the comparison of Etienne's model with Ewens' by parametric bootstrap.
//
// The neutrality test compares the observed rank-abundance curve with N curves drawn
// at the neutral equilibrium by the global envelope test of global_envelope.h (extreme
// rank length): one p-value that sees a departure at a few ranks as well as a diffuse
// one, and a band that the observed curve leaves somewhere exactly when p <= alpha.
// - Given theta and m, the curves are the rank curves themselves: the N + 1 curves are
//   exchangeable under the null, so the test is exact (its size at most alpha, and
//   alpha up to the grid 1/(N + 1) when rank vectors do not tie).
// - Fitted theta and m (Etienne's formula, joint maximum likelihood), by parametric
//   bootstrap: N communities are drawn at the estimates and every one is fitted again,
//   as the observed one was. Each community's curve is then measured against its own
//   fitted model: d(r) = log(1 + x_r) - mean_r, mean_r the mean of log(1 + abundance at
//   rank r) over `reference_draws` communities drawn at that community's estimates.
//   The observed community and the drawn ones go through the same steps, fit included,
//   so the fit's pull of a curve toward its model is in the null distribution too;
//   comparing raw curves with the fitted model's instead never rejects (0 of 1,000
//   neutral communities at 0.05). The reference draws use the same streams for every
//   community (common random numbers), so the reference is a fixed function of the
//   estimates. The band is drawn on the abundance scale around the observed
//   community's reference.
// - Richness and singletons stay as companions, each against its simulated
//   distribution (given), or as its departure from the community's own fitted model
//   (fitted), with the two-sided p = min(1, 2 min(1 + #{sim <= obs}, 1 + #{sim >= obs})
//   / (N + 1)).
//
// Etienne against Ewens: the likelihood ratio 2 (log L_Etienne - log L_Ewens) of the
// observed community against those of N communities drawn from Ewens' model at the
// observed Ewens estimate, both models fitted again to each; p = (1 + #{drawn >=
// observed}) / (N + 1). The half chi-square tail is too small here (8-10% of Ewens
// communities below 0.05), because Ewens' model is reached twice in Etienne's.
//
// Reproducible for a seed whatever the number of threads: drawn community i takes its
// own stream, seeded from the seed and i alone (`derived_seed`), and its results land
// in its own slot. The poll hook of Observers is called from the calling thread, one
// unit of work per drawn community; returning false throws JobCancelled.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/observers.h"
#include "fit/abundances.h"
#include "fit/etienne_fit.h"
#include "neutrality/equilibrium.h"
#include "neutrality/neutrality_test.h"

namespace neutralsim {

// The seed of stream `index` of family `family` under `seed`: a mix of the three
// (splitmix64), folded to 1..2^31 - 1, so that neighbouring indices give unrelated
// streams.
int32_t derived_seed(int32_t seed, int32_t family, int64_t index);

struct CalibratedTestOptions {
    int32_t sims = 999;  // communities drawn under the null, 1 or more
    int32_t seed = 1;
    double alpha = 0.05;  // of the global envelope, above 0 and below 1
    // Fitted parameters: communities drawn at each community's estimates for its
    // reference curve, 1 or more.
    int32_t reference_draws = 20;
    int32_t threads = 0;  // 0: as many as the machine has; results do not depend on it
};

// One rank of the curve against the bands.
struct BandRow {
    int32_t rank;      // from 1
    int32_t observed;  // abundance at this rank; 0 beyond the richness
    double lower, upper;  // the global (simultaneous) band
    double pointwise_lower, pointwise_upper;  // the 2.5% and 97.5% band of each rank alone
    double mean;  // the neutral mean abundance at this rank (under the observed community's model)
    EnvelopeSide side;            // against the global band
    EnvelopeSide pointwise_side;  // against the pointwise band
};

// A count against its null distribution. Given parameters: the count itself; fitted:
// its difference from the mean count under the community's own estimates.
struct CompanionCount {
    int32_t observed = 0;
    double expected = 0.0;              // mean under the observed community's model
    double difference = 0.0;            // observed - expected
    double lower = 0.0, upper = 0.0;    // 2.5% and 97.5% of the simulated differences
    double p_value = 1.0;               // two-sided
};

struct CalibratedNeutralityTest {
    int32_t J = 0, species = 0, sims = 0;
    bool fitted = false;
    double theta = 0.0, m = 0.0;  // the observed community's null (given or fitted)
    double alpha = 0.05;
    double p_value = 1.0;  // global envelope test, extreme rank length
    std::vector<BandRow> bands;
    int32_t ranks_below = 0, ranks_above = 0;                      // global band
    int32_t pointwise_ranks_below = 0, pointwise_ranks_above = 0;  // pointwise band
    CompanionCount richness, singletons;
    // Fitted: drawn communities whose fit was refused (one species) or infinite; each
    // is measured against the observed community's model instead.
    int32_t refits_failed = 0;
};

// Given theta and m (or a metacommunity): exact Monte Carlo test. Throws ParameterError
// (engine/errors.h) as neutrality_test does.
CalibratedNeutralityTest calibrated_neutrality_test(std::span<const int32_t> abundances,
                                                    const EquilibriumModel& model,
                                                    const CalibratedTestOptions& options = {},
                                                    const Observers& observers = {});

// theta and m fitted under Etienne's formula, by parametric bootstrap. Throws FitError
// when the observed community cannot be fitted (one species) and
// neutralsim::DataError when its estimate of theta is infinite (every individual of its
// own species or nearly: no neutral community to draw).
CalibratedNeutralityTest fitted_neutrality_test(std::span<const int32_t> abundances,
                                                const CalibratedTestOptions& options = {},
                                                const Observers& observers = {});

struct LikelihoodRatioBootstrap {
    double statistic = 0.0;    // observed 2 (log L_Etienne - log L_Ewens)
    double ewens_theta = 0.0;  // the Ewens estimate the communities were drawn at
    int32_t sims = 0;
    int32_t as_large = 0;  // drawn statistics >= observed
    double p_value = 1.0;  // (1 + as_large) / (sims + 1)
};

// The observed community (two species or more, else FitError) is fitted by the same
// estimator as every drawn one (fit_etienne with walk_step 1 and no intervals), so
// its statistic can differ from a full fit's in the last digits. Throws
// neutralsim::ParameterError for bad options, neutralsim::DataError when the Ewens
// estimate is infinite (every individual of its own species: the statistic is 0 and
// there is nothing to draw). reference_draws and alpha play no part.
LikelihoodRatioBootstrap bootstrap_ewens_against_etienne(const ObservedCommunity& community,
                                                         const CalibratedTestOptions& options = {},
                                                         const Observers& observers = {});

}  // namespace neutralsim
