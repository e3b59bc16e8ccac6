// Species-abundance distributions beside the neutral fits: what the neutral model
// expects a community of J individuals to look like (the expected number of species
// with each abundance, the expected richness, the expected Preston octaves, the expected
// rank-abundance curve with its 2.5-97.5% band), and the non-neutral species-abundance
// models fitted by maximum likelihood to the same abundances, all scored on one event so
// that their log-likelihoods and AICs can be compared.
//
// Promises:
// - expected_sad: E[phi_n] for n = 1..J, each to better than 1e-9 relative (checked
//   against an exact sum; a quadrature whose own error bound is far below that, see
//   src/analyses/sad/expected.cpp), in about O(J) work. Ewens (m = 1) is the closed form.
// - expected_richness: exact up to rounding (a sum over the number of immigrant ancestors).
// - expected_ranks: no closed form exists for the rank-abundance curve; it is the mean and
//   quantiles over communities drawn by the exact equilibrium sampler, from a seed.
// - compare_sad_models: each non-neutral model's maximum-likelihood parameters, and the
//   neutral ones at their sampling formulas' estimates, with log-likelihoods and AICs.
// Every refusal is a ParameterError naming the parameter (J, theta, m, draws, ...) or a
// DataError naming the data or the model; no result ever holds a NaN it did not promise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace neutralsim {

// The neutral model of a local community: J individuals, the metacommunity's diversity
// theta, the immigration probability m (m = 1: Ewens' formula, no dispersal limitation).
struct SadParameters {
    int64_t J = 1;
    double theta = 1.0;
    double m = 1.0;
};

// The largest J the expected curves take: the classes are J numbers in memory.
inline constexpr int64_t largest_expected_individuals = int64_t{1} << 24;

struct ExpectedSad {
    SadParameters parameters;
    double I = 0.0;               // m (J - 1)/(1 - m); infinite at m = 1
    std::vector<double> classes;  // classes[n - 1] = E[number of species with n individuals]
    double richness = 0.0;        // E[S], the sum of the classes
};

// Throws ParameterError for J outside 1..largest_expected_individuals, theta below 0 or
// not finite, m outside [0, 1] or not a number.
ExpectedSad expected_sad(const SadParameters& parameters);

// E[S] alone: sum over the number A of immigrant ancestors, P(A) theta (psi(theta + A) -
// psi(theta)); work of order J times the spread of A.
double expected_richness(const SadParameters& parameters);

// The programs' Preston octaves: class k (k = 0, 1, ...) has the upper bound 2^k; a species
// with 2^(k-1) < n < 2^k counts 1 in class k, one whose abundance is exactly 2^k counts
// half in class k and half in class k + 1 (a singleton: half in class 0, half in class 1).
struct Octave {
    int32_t k;
    double bound;     // 2^k
    double species;   // expected (or observed) species in the class
};
std::vector<Octave> expected_octaves(const ExpectedSad& expected);
// The same rule on observed abundances (each >= 1).
std::vector<Octave> observed_octaves(const std::vector<int32_t>& abundances);

// The expected rank-abundance curve: over `draws` communities from the exact equilibrium
// sampler, the mean abundance at each rank (0 where a community has fewer species) and the
// lower and upper quantiles (R's type 7). Ranks run to the most species any draw had.
struct RankOptions {
    int32_t draws = 999;
    int32_t seed = 1;
    double lower = 0.025;
    double upper = 0.975;
};
struct ExpectedRanks {
    std::vector<double> mean, lower, upper;  // entry r - 1 for rank r
};
// Also throws ParameterError for J above 2^24 (the sampler's limit), draws outside
// 1..100000, quantiles outside [0, 1] or lower above upper, and ResourceError (subject
// "draws") when the draws would keep more than 2^28 abundances.
ExpectedRanks expected_ranks(const SadParameters& parameters, const RankOptions& options = {});

// --- Models fitted to one abundance vector -------------------------------------------
//
// The event every model is scored on: the abundances of the S species observed, as S
// independent draws from the model's species-abundance distribution f(n), n >= 1 (the
// distribution of a species' abundance given that it is present). The log-likelihood is
// sum_i log f(n_i). Models:
//   ewens         f(n) = E[phi_n]/E[S] under Ewens' formula, theta of the Ewens fit
//   etienne       the same under Etienne's formula, theta and m of the Etienne fit
//   logseries     Fisher's log-series, f(n) = -x^n/(n log(1 - x)); reported as alpha
//   lognormal     Poisson-lognormal, zero-truncated: mu, sigma of log abundance
//   negbin        zero-truncated negative binomial: size k, mean mu (before truncation)
//   geometric     Motomura's geometric series: species r holds share k (1-k)^(r-1)/C;
//                 a species' abundance is binomial(J, share of a random rank), present
//   brokenstick   MacArthur's broken stick: shares uniform on the simplex, so a species'
//                 abundance is beta-binomial(J, 1, S - 1), present; no free parameter
struct ModelParameter {
    std::string name;
    double value;
};
struct ModelFit {
    std::string model;
    std::vector<ModelParameter> parameters;
    int32_t df = 0;      // parameters fitted to the data
    double loglik = 0.0; // sum_i log f(n_i) at the estimate
    double aic = 0.0;    // 2 df - 2 loglik
};

// The neutral models' parameters come from their own sampling-formula fits (the caller
// passes them: theta_ewens, and theta, m of Etienne's fit).
struct NeutralEstimates {
    double theta_ewens = 0.0;
    double theta = 0.0;
    double m = 1.0;
};

// Needs at least two species, every abundance >= 1 (DataError otherwise). A model that
// cannot be fitted to these data (for instance every species a singleton, where the
// log-series' alpha is infinite) throws DataError naming the model.
std::vector<ModelFit> compare_sad_models(const std::vector<int32_t>& abundances,
                                         const NeutralEstimates& neutral);

// One model alone (names as above, except ewens and etienne, which need their estimates:
// use compare_sad_models). Throws ParameterError naming `model` for an unknown name.
ModelFit fit_sad_model(const std::string& model, const std::vector<int32_t>& abundances);

}  // namespace neutralsim
