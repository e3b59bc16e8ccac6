// Is an observed community neutral? It is compared with N communities of the same size
// drawn at the neutral equilibrium (equilibrium.h) for given parameters:
// - the envelope: per rank of the rank-abundance curve, the 2.5% and 97.5% quantiles
//   of the simulated abundance at that rank (0 where a community has fewer species),
//   and where the observed curve lies against them;
// - one overall statistic with a Monte Carlo p-value: the squared distance of a curve
//   from the mean curve on the log scale,
//       T = sum over ranks r of (log(1 + x_r) - mean_r)^2,
//   where x_r is the abundance at rank r (0 beyond the community's richness, so that
//   log(1 + 0) = 0 counts a missing species like any other difference) and mean_r is
//   the mean of log(1 + x_r) over all N + 1 curves, the observed one included. Every
//   curve is measured against the same mean, so under the null the N + 1 values of T are
//   exchangeable and p = (1 + #{simulated T >= observed T}) / (N + 1) is a valid p-value
//   (exactly uniform on its grid when there are no ties, conservative with ties);
// - the species richness and the number of singletons against their simulated
//   distributions, with two-sided p-values
//       p = min(1, 2 min(1 + #{sim <= obs}, 1 + #{sim >= obs}) / (N + 1)).
// Quantiles are those of Hyndman and Fan's definition 7 (R's default): for the sorted
// values x_0 <= ... <= x_{N-1} and h = (N - 1) p, x_floor(h) + (h - floor(h))
// (x_floor(h)+1 - x_floor(h)). With N = 999 the 2.5% quantile lies between the 25th and
// the 26th smallest value.
//
// Everything is a plain function of its inputs: errors are ParameterError exceptions
// with one-line messages, and a long run can be watched and stopped through the poll
// hook of Observers (one unit of work per community drawn).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "neutralsim/neutrality.h"
#include "neutralsim/observers.h"
#include "models/equilibrium.h"

namespace neutralsim {

// The p-quantile (0 <= p <= 1) of values sorted in increasing order (at least one), by
// definition 7.
double sorted_quantile(std::span<const double> sorted, double p);

inline constexpr double envelope_lower_p = 0.025;
inline constexpr double envelope_upper_p = 0.975;

// Where an observed value lies against the envelope of its rank.
// "below", "inside" or "above", as the envelope's tables write it.
const char* envelope_side_name(EnvelopeSide side);

struct EnvelopeRow {
    int32_t rank;     // from 1
    int32_t observed;  // the observed abundance at this rank; 0 beyond its richness
    double lower;     // 2.5% quantile of the simulated abundances at this rank
    double upper;     // 97.5% quantile
    double mean;      // mean simulated abundance
    EnvelopeSide side;
};

// A community's rank-abundance curve: the abundances above 0, largest first.
std::vector<int32_t> ranked_curve(std::span<const int32_t> abundances);

// The simulated abundances at each rank r = 1..ranks (0 where a curve holds fewer
// species): their p-quantiles for each p of probs (0 <= p <= 1), and their mean.
struct RankQuantiles {
    int32_t rank;  // from 1
    std::vector<double> quantiles;
    double mean;
};
// Throws ParameterError without simulated curves.
std::vector<RankQuantiles> rank_quantiles(std::span<const std::vector<int32_t>> simulated,
                                          std::span<const double> probs, std::size_t ranks);

// The number of ranks of the longest of the curves.
std::size_t longest_curve(std::span<const int32_t> observed, std::span<const std::vector<int32_t>> simulated);

// Ranked curves (abundances largest first, zeros left out) in, envelope rows out: one
// per rank up to the largest richness among the observed and the simulated curves.
// Throws ParameterError without simulated curves.
std::vector<EnvelopeRow> rank_envelope(std::span<const int32_t> observed,
                                       std::span<const std::vector<int32_t>> simulated);

CurveDeviation curve_deviation(std::span<const int32_t> observed, std::span<const std::vector<int32_t>> simulated);

// An observed count (the richness, the singletons) against its simulated distribution.
struct CountComparison {
    int32_t observed;
    double mean, sd;      // of the simulated counts (sd with divisor N - 1; 0 for N = 1)
    double lower, upper;  // their 2.5% and 97.5% quantiles
    double p_value;       // two-sided
};
CountComparison compare_count(int32_t observed, std::span<const int32_t> simulated);

struct NeutralityTestOptions {
    int32_t sims = 999;  // communities drawn under the null, 1 or more
    int32_t seed = 1;    // as typed: s and -s give the same stream
};

struct NeutralityTest {
    int32_t J = 0;        // individuals observed
    int32_t species = 0;  // species observed
    int32_t sims = 0;
    std::vector<EnvelopeRow> envelope;
    int32_t ranks_below = 0, ranks_above = 0;  // ranks where the observed curve leaves the envelope
    CurveDeviation deviation{};
    CountComparison richness{}, singletons{};
};

// The observed abundances (species in any order; zeros are species absent and are left
// out) against sims communities drawn by `model`, whose J must be the observed total.
// Throws ParameterError for negative abundances, no individual at all, a total other
// than model.J or sims below 1; Cancelled when the poll hook says stop;
// std::bad_alloc when the curves do not fit in memory (they take about
// sims x richness x 4 bytes).
NeutralityTest neutrality_test(std::span<const int32_t> abundances, const EquilibriumModel& model,
                               const NeutralityTestOptions& options = {}, const Observers& observers = {});

// The observed abundances against null communities already at hand, as ranked curves
// (for instance the final communities of forward simulations): each must hold the
// observed total J. Throws ParameterError as neutrality_test does, and for a null
// community of another size or none at all.
NeutralityTest neutrality_test_against(std::span<const int32_t> abundances,
                                       std::span<const std::vector<int32_t>> simulated);

// The same against an infinite neutral metacommunity of diversity theta, with
// immigration m and J the observed total.
NeutralityTest neutrality_test(std::span<const int32_t> abundances, double theta, double m,
                               const NeutralityTestOptions& options = {}, const Observers& observers = {});

// The observed total J of abundances, checked as neutrality_test checks them.
int32_t observed_individuals(std::span<const int32_t> abundances);

}  // namespace neutralsim
