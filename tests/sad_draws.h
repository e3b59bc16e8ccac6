// Communities drawn from each species-abundance model, for the recovery and confusion
// checks: the neutral ones by the exact equilibrium sampler (J fixed), the others as S
// independent species (log-series, Poisson-lognormal, negative binomial: J near its
// target) or as a multinomial sample of J over the species' shares (geometric series,
// broken stick). Fixed seeds through std::mt19937_64.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "models/equilibrium.h"

namespace sad_draws {

using namespace neutralsim;

inline std::vector<int32_t> present(const std::vector<int32_t>& counts) {
    std::vector<int32_t> n;
    for (const int32_t c : counts)
        if (c > 0) n.push_back(c);
    return n;
}

inline std::vector<int32_t> multinomial(int32_t J, const std::vector<double>& shares, std::mt19937_64& random) {
    std::vector<int32_t> counts(shares.size(), 0);
    double left = 1.0;
    int32_t remaining = J;
    for (std::size_t i = 0; i < shares.size() && remaining > 0; ++i) {
        const double p = i + 1 == shares.size() ? 1.0 : std::min(1.0, shares[i] / left);
        std::binomial_distribution<int32_t> binomial(remaining, p);
        counts[i] = binomial(random);
        remaining -= counts[i];
        left -= shares[i];
    }
    return present(counts);
}

inline std::vector<int32_t> neutral(int32_t J, double theta, double m, std::mt19937_64& random) {
    EquilibriumSampler sampler(equilibrium_with_theta(J, m, theta), static_cast<int32_t>(random() % 2000000000) + 1);
    return ranked_abundances(sampler.next());
}

inline std::vector<int32_t> logseries(double alpha, double J_target, std::mt19937_64& random) {
    const double x = J_target / (J_target + alpha);
    const int S = static_cast<int>(std::lround(alpha * std::log1p(J_target / alpha)));
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<int32_t> n(static_cast<std::size_t>(S));
    const double norm = -std::log1p(-x);
    for (int i = 0; i < S; ++i) {
        // Inversion: walk the probabilities x^k/(k norm).
        double u = uniform(random), p = x / norm, k = 1;
        while (u > p && k < 1e8) u -= p, p *= x * k / (k + 1), ++k;
        n[static_cast<std::size_t>(i)] = static_cast<int32_t>(k);
    }
    return n;
}

inline std::vector<int32_t> lognormal(double mu, double sigma, int S, std::mt19937_64& random) {
    std::normal_distribution<double> normal(mu, sigma);
    std::vector<int32_t> n;
    while (static_cast<int>(n.size()) < S) {
        std::poisson_distribution<int32_t> poisson(std::exp(normal(random)));
        const int32_t k = poisson(random);
        if (k > 0) n.push_back(k);
    }
    return n;
}

inline std::vector<int32_t> negbin(double size, double mu, int S, std::mt19937_64& random) {
    std::vector<int32_t> n;
    while (static_cast<int>(n.size()) < S) {
        std::gamma_distribution<double> gamma(size, mu / size);
        std::poisson_distribution<int32_t> poisson(gamma(random));
        const int32_t k = poisson(random);
        if (k > 0) n.push_back(k);
    }
    return n;
}

inline std::vector<int32_t> geometric(double k, int S, int32_t J, std::mt19937_64& random) {
    std::vector<double> shares(static_cast<std::size_t>(S));
    const double norm = 1.0 - std::pow(1.0 - k, S);
    for (int r = 0; r < S; ++r) shares[static_cast<std::size_t>(r)] = k * std::pow(1.0 - k, r) / norm;
    return multinomial(J, shares, random);
}

inline std::vector<int32_t> brokenstick(int S, int32_t J, std::mt19937_64& random) {
    std::exponential_distribution<double> exponential(1.0);
    std::vector<double> shares(static_cast<std::size_t>(S));
    double sum = 0.0;
    for (double& s : shares) sum += s = exponential(random);
    for (double& s : shares) s /= sum;
    return multinomial(J, shares, random);
}

// The generating models of the confusion table, at J = 5000 (or near it).
inline const std::vector<std::string>& generators() {
    static const std::vector<std::string> names{"ewens",    "etienne",  "logseries",  "lognormal",
                                                "negbin",   "geometric", "brokenstick"};
    return names;
}

inline std::vector<int32_t> draw(const std::string& model, std::mt19937_64& random) {
    if (model == "ewens") return neutral(5000, 30.0, 1.0, random);
    if (model == "etienne") return neutral(5000, 50.0, 0.1, random);
    if (model == "logseries") return logseries(30.0, 5000.0, random);
    if (model == "lognormal") return lognormal(std::log(5000.0 / 150.0) - 1.125, 1.5, 150, random);
    if (model == "negbin") return negbin(0.5, 29.0, 150, random);
    if (model == "geometric") return geometric(0.05, 100, 5000, random);
    return brokenstick(150, 5000, random);
}

}  // namespace sad_draws
