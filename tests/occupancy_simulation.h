// Count tables drawn from the discrete model: local communities of J individuals at the
// equilibrium of immigration m from one metacommunity of given weights, each sequenced
// to N reads (N individuals drawn without replacement; N = J takes the whole
// community), and the occupancy that model implies exactly.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "neutralsim/occupancy.h"
#include "models/equilibrium.h"

namespace neutralsim {

// A fixed-seed generator for the reads: splitmix64, with an index drawn as the high
// word of a 128-bit product, so the tables are the same on every platform.
class ReadStream {
    __extension__ typedef unsigned __int128 Wide;

public:
    explicit ReadStream(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t below(uint64_t n) { return static_cast<uint64_t>((static_cast<Wide>(next()) * n) >> 64); }

private:
    uint64_t state_;
};

// Weights w_s proportional to (s + 1)^-exponent: a long tail of rare taxa, as in
// amplicon tables.
inline std::vector<float> zipf_weights(int species, double exponent) {
    std::vector<double> w(species);
    double total = 0;
    for (int s = 0; s < species; ++s) total += (w[s] = std::pow(s + 1.0, -exponent));
    std::vector<float> weights(species);
    for (int s = 0; s < species; ++s) weights[s] = static_cast<float>(w[s] / total);
    return weights;
}

inline neutralsim::CountTable simulate_occupancy_table(int32_t J, double m, int32_t N, int samples,
                                                       const std::vector<float>& weights, int32_t seed) {
    EquilibriumSampler sampler(equilibrium_with_weights(J, m, weights), seed);
    ReadStream reads(static_cast<uint64_t>(seed) * 2654435761ull + 1);
    neutralsim::CountTable table;
    table.compression = neutralsim::Compression::by_sample;
    for (size_t s = 0; s < weights.size(); ++s) table.taxa.push_back("taxon" + std::to_string(s + 1));
    table.start.push_back(0);
    std::vector<int32_t> individuals, sampled(weights.size(), 0);
    for (int k = 0; k < samples; ++k) {
        table.samples.push_back("sample" + std::to_string(k + 1));
        const EquilibriumCommunity& community = sampler.next();
        individuals = community.species_of_individual;
        // A partial shuffle: the first N places hold N individuals drawn without replacement.
        for (int32_t j = 0; j < N; ++j) {
            const auto pick = j + static_cast<int32_t>(reads.below(static_cast<uint64_t>(J - j)));
            std::swap(individuals[j], individuals[pick]);
            ++sampled[individuals[j]];
        }
        for (size_t s = 0; s < sampled.size(); ++s)
            if (sampled[s] > 0) {
                table.index.push_back(static_cast<int32_t>(s));
                table.count.push_back(sampled[s]);
                sampled[s] = 0;
            }
        table.start.push_back(static_cast<int64_t>(table.index.size()));
    }
    return table;
}

// The immigration number of the equilibrium, I = m (J - 1) / (1 - m).
inline double immigration_number(int32_t J, double m) { return m * (J - 1) / (1 - m); }

// The exact occupancy of a taxon of weight w in samples of N reads: the reads of a
// sample of a Dirichlet-multinomial community are Dirichlet-multinomial with the same
// parameters (I w, I (1 - w)), so the chance of no read is B(I w, I (1 - w) + N) /
// B(I w, I (1 - w)).
inline double exact_occupancy(double I, int32_t N, double w) {
    const double a = I * w, b = I * (1 - w);
    return -std::expm1(std::lgamma(b + N) + std::lgamma(a + b) - std::lgamma(b) - std::lgamma(a + b + N));
}

// The m that the least-squares fit approaches as samples grow without bound: the
// minimum over m of sum_s (exact occupancy - prediction)^2 over the given weights, by
// golden-section search in log m.
inline double limiting_m(double I, int32_t N, const std::vector<float>& weights) {
    std::vector<double> exact;
    for (const float w : weights) exact.push_back(exact_occupancy(I, N, w));
    auto sse = [&](double log_m) {
        double total = 0;
        for (size_t s = 0; s < weights.size(); ++s) {
            const double miss = exact[s] - neutralsim::occupancy_prediction(N, std::exp(log_m), weights[s]);
            total += miss * miss;
        }
        return total;
    };
    double a = std::log(1e-6), b = std::log(1e2);
    const double ratio = (std::sqrt(5.0) - 1) / 2;
    double c = b - ratio * (b - a), d = a + ratio * (b - a);
    double fc = sse(c), fd = sse(d);
    while (b - a > 1e-9) {
        if (fc < fd) {
            b = d, d = c, fd = fc;
            c = b - ratio * (b - a), fc = sse(c);
        } else {
            a = c, c = d, fc = fd;
            d = a + ratio * (b - a), fd = sse(d);
        }
    }
    return std::exp((a + b) / 2);
}

}  // namespace neutralsim
