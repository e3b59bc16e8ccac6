// Null and alternative communities for the checks of the calibrated tests, drawn by a
// construction independent of the equilibrium sampler: a stick-breaking metacommunity
// (the (k+1)-th species takes a Beta(1, theta) share of what is left), a Dirichlet
// local community with parameters I times the metacommunity shares (gamma variables
// normalised), and a multinomial sample of J from it; at m = 1 the multinomial sample
// is drawn from the metacommunity itself (Ewens' formula).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace calibration_support {

using namespace neutralsim;

inline std::vector<int32_t> independent_neutral_community(double theta, double m, int32_t J, std::mt19937_64& engine) {
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    // Shares until what is left could not hold one individual in 10^9 samples.
    std::vector<double> shares;
    double left = 1.0;
    while (left > 1e-12 / J) {
        const double piece = 1.0 - std::pow(1.0 - uniform(engine), 1.0 / theta);  // Beta(1, theta)
        shares.push_back(left * piece);
        left -= shares.back();
    }
    if (m < 1.0) {
        const double I = m * (J - 1) / (1.0 - m);
        double total = 0.0;
        for (double& share : shares) {
            std::gamma_distribution<double> gamma(I * share, 1.0);
            share = I * share > 0.0 ? gamma(engine) : 0.0;
            total += share;
        }
        for (double& share : shares) share /= total;
    }
    // The multinomial as a chain of binomials.
    std::vector<int32_t> abundances;
    int32_t remaining = J;
    double mass_left = 1.0;
    for (const double share : shares) {
        if (remaining == 0) break;
        const double p = std::min(1.0, share / mass_left);
        std::binomial_distribution<int32_t> binomial(remaining, p);
        const int32_t n = binomial(engine);
        if (n > 0) abundances.push_back(n);
        remaining -= n;
        mass_left -= share;
        if (mass_left <= 0.0) break;
    }
    if (remaining > 0) abundances.push_back(remaining);  // the rounding's few, at most
    return abundances;
}

// One species holding `dominant` of J individuals, the other J - dominant a neutral
// community.
inline std::vector<int32_t> dominated_community(double theta, double m, int32_t J, int32_t dominant,
                                                std::mt19937_64& engine) {
    std::vector<int32_t> abundances = independent_neutral_community(theta, m, J - dominant, engine);
    abundances.push_back(dominant);
    return abundances;
}

}  // namespace calibration_support
