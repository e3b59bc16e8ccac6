#include "models/commsim/totals.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "core/longcmp.h"

namespace neutralsim {

namespace {
// A tally and its square into the accumulators. In single precision the square is one
// single product, rounded before the single addition; in double every tally is exact.
template <class Real>
void accumulate(const float* count, Real* sum, Real* sumsq, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const Real value = count[i];
        sum[i] = sum[i] + value;
        const Real square = value * value;
        sumsq[i] = sumsq[i] + square;
    }
}

// Half a species: widened to double, 0.5 added in double, rounded back to single.
float add_half(float value) { return static_cast<float>(static_cast<double>(value) + 0.5); }
}  // namespace

RunTallies make_run_tallies(int32_t nspecies, int32_t J) {
    RunTallies tallies;
    tallies.rank_percent.assign(static_cast<std::size_t>(nspecies), 0.0f);
    tallies.class_count.assign(static_cast<std::size_t>(J), 0.0f);
    return tallies;
}

template <class Real>
RunTotals<Real> make_run_totals(int32_t nspecies, int32_t J) {
    RunTotals<Real> totals;
    totals.rank_sum.assign(static_cast<std::size_t>(nspecies), Real{0});
    totals.rank_sumsq.assign(static_cast<std::size_t>(nspecies), Real{0});
    totals.class_sum.assign(static_cast<std::size_t>(J), Real{0});
    totals.class_sumsq.assign(static_cast<std::size_t>(J), Real{0});
    return totals;
}

float octave_bound(int32_t k) { return static_cast<float>(std::pow(2.0, k)); }

void add_to_octaves(float n, float* octave_count) {
    // In integers: the class is ceil(log2 n), the bit width of n - 1. (The same tallies
    // as comparing the single-precision log(n)/log(2) with its ceiling, which tells the
    // powers of two apart below 2^20 but rounds log2(2^k - 1) to k from about 2^21 on.)
    const auto whole = static_cast<uint32_t>(n);
    const auto k = static_cast<int32_t>(std::bit_width(whole - 1));
    if (std::has_single_bit(whole)) {
        octave_count[k] = add_half(octave_count[k]);
        octave_count[k + 1] = add_half(octave_count[k + 1]);
    } else {
        octave_count[k] = octave_count[k] + 1.0f;
    }
}

template <class Real>
void add_run_statistics(const Community& community, RunTallies& tallies, RunTotals<Real>& totals) {
    const auto nspecies = static_cast<int32_t>(community.abundance.size());
    const float* abundance = community.abundance.data();
    float* rank_percent = tallies.rank_percent.data();

    // Percent of J in double, rounded once to single; absent species give 0.
    const auto J = static_cast<double>(community.J);
    for (int32_t s = 0; s < nspecies; ++s)
        rank_percent[s] = static_cast<float>(static_cast<double>(abundance[s]) * 100.0 / J);
    std::qsort(rank_percent, static_cast<std::size_t>(nspecies), sizeof(float), longcmp);
    accumulate(rank_percent, totals.rank_sum.data(), totals.rank_sumsq.data(), nspecies);

    float* octave_count = tallies.octave_count.data();
    std::fill_n(octave_count, octave_classes, 0.0f);
    for (int32_t s = 0; s < nspecies; ++s)
        if (abundance[s] != 0.0f) add_to_octaves(abundance[s], octave_count);
    accumulate(octave_count, totals.octave_sum.data(), totals.octave_sumsq.data(), octave_classes);

    float* class_count = tallies.class_count.data();
    std::fill_n(class_count, community.J, 0.0f);
    for (int32_t s = 0; s < nspecies; ++s) {
        if (abundance[s] == 0.0f) continue;
        const auto i = static_cast<int32_t>(abundance[s] - 1.0f);  // n - 1
        class_count[i] = class_count[i] + 1.0f;
    }
    accumulate(class_count, totals.class_sum.data(), totals.class_sumsq.data(), community.J);
    ++totals.runs;
}

template RunTotals<float> make_run_totals<float>(int32_t, int32_t);
template RunTotals<double> make_run_totals<double>(int32_t, int32_t);
template void add_run_statistics<float>(const Community&, RunTallies&, RunTotals<float>&);
template void add_run_statistics<double>(const Community&, RunTallies&, RunTotals<double>&);

}  // namespace neutralsim
