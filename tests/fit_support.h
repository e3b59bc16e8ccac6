// Shared by the tests and the benchmark of the fit: communities drawn exactly from
// Etienne's model, every partition of a small J, and the sampling formulas evaluated
// straight from their definitions in long double.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "neutralsim/fit.h"
#include "models/equilibrium.h"

namespace neutralsim {

namespace fit_support {

// Uniform doubles in [0, 1) from the standard 64-bit Mersenne twister (its sequence is
// fixed by the C++ standard, so a seed gives the same communities everywhere): the top
// 53 bits of each output.
class UniformStream {
public:
    explicit UniformStream(uint64_t seed) : engine_(seed) {}
    double next() { return static_cast<double>(engine_() >> 11) * 0x1p-53; }
    // A whole number in [0, n), n >= 1.
    int64_t below(int64_t n) { return static_cast<int64_t>(next() * static_cast<double>(n)); }

private:
    std::mt19937_64 engine_;
};

inline ObservedCommunity community_from(const std::vector<int32_t>& abundances) {
    ObservedCommunity community;
    for (const int32_t n : abundances) {
        community.abundances.push_back(n);
        community.individuals += n;
    }
    return community;
}

// The equilibrium local community of J individuals under immigration m from an infinite
// neutral metacommunity of diversity theta, drawn exactly by the project's equilibrium
// sampler (models/equilibrium.h) on a stream seeded from `uniform`.
inline ObservedCommunity sample_etienne(double theta, double m, int64_t J, UniformStream& uniform) {
    const auto seed = -static_cast<int32_t>(1 + uniform.below(int64_t{2147483000}));
    EquilibriumSampler sampler(equilibrium_with_theta(static_cast<int32_t>(J), m, theta), seed);
    return community_from(ranked_abundances(sampler.next()));
}

// Calls `visit` with every partition of J (abundances in non-increasing order).
inline void for_each_partition(int32_t J, const std::function<void(const std::vector<int32_t>&)>& visit) {
    std::vector<int32_t> parts;
    std::function<void(int32_t, int32_t)> extend = [&](int32_t left, int32_t largest) {
        if (left == 0) {
            visit(parts);
            return;
        }
        for (int32_t n = std::min(left, largest); n >= 1; --n) {
            parts.push_back(n);
            extend(left - n, n);
            parts.pop_back();
        }
    };
    extend(J, J);
}

// Unsigned Stirling numbers of the first kind s(n, a), exact in 64 bits for n <= 20.
inline std::vector<std::vector<uint64_t>> stirling_table(int32_t largest) {
    std::vector<std::vector<uint64_t>> s(largest + 1, std::vector<uint64_t>(largest + 1, 0));
    s[0][0] = 1;
    for (int32_t n = 0; n < largest; ++n)
        for (int32_t a = 1; a <= n + 1; ++a) s[n + 1][a] = s[n][a - 1] + static_cast<uint64_t>(n) * s[n][a];
    return s;
}

// Etienne's P(D | theta, m) straight from its definition, in long double: K(D, A) summed
// over every choice of a_i ancestors (1 <= a_i <= n_i) of each species. For small J only.
inline long double etienne_probability_direct(const std::vector<int32_t>& abundances, long double theta,
                                              long double m) {
    int32_t J = 0;
    for (const int32_t n : abundances) J += n;
    const auto s = stirling_table(J);
    const auto factorial = [](int32_t n) {
        long double f = 1;
        for (int32_t k = 2; k <= n; ++k) f *= k;
        return f;
    };
    const auto rising = [](long double x, int32_t n) {
        long double r = 1;
        for (int32_t j = 0; j < n; ++j) r *= x + j;
        return r;
    };
    std::vector<long double> K(J + 1, 0.0L);
    std::function<void(std::size_t, int32_t, long double)> choose = [&](std::size_t i, int32_t A, long double product) {
        if (i == abundances.size()) {
            K[A] += product;
            return;
        }
        const int32_t n = abundances[i];
        for (int32_t a = 1; a <= n; ++a)
            choose(i + 1, A + a,
                   product * static_cast<long double>(s[n][a]) * factorial(a - 1) / factorial(n - 1));
    };
    choose(0, 0, 1.0L);
    std::map<int32_t, int32_t> species_with;
    long double constant = factorial(J);
    for (const int32_t n : abundances) {
        constant /= n;
        ++species_with[n];
    }
    for (const auto& [n, count] : species_with) constant /= factorial(count);
    const auto S = static_cast<int32_t>(abundances.size());
    if (m == 1.0L) return constant * std::pow(theta, S) / rising(theta, J);
    const long double I = m * (J - 1) / (1 - m);
    long double sum = 0;
    for (int32_t A = S; A <= J; ++A) sum += K[A] * std::pow(I, A) / rising(theta, A);
    return constant * std::pow(theta, S) / rising(I, J) * sum;
}

}  // namespace fit_support

}  // namespace neutralsim
