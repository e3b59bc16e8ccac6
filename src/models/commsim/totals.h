// The run totals: when a simulation ends, its final community is condensed into three
// tallies, and each tally and its square are added into accumulators that persist over
// all simulations:
// - the dominance-diversity curve: abundances in percent of J, in decreasing order;
// - the number of species with n individuals, n = 1..J;
// - the Preston octaves: classes 0..24, a species whose abundance is a power of two
//   counting half in each of two neighbouring classes. Classes past 20 hold only
//   species of 2^20 individuals or more, so they stay empty in communities below 2^20.
// No random draw is made here.
//
// The programs add in single precision, as their report fixes (each sum and each square
// a single rounding); past about 10^5 runs those sums lose accuracy, so a library
// caller may accumulate in double instead (RunTotals<double>). The tallies are the
// same either way.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "models/commsim/community.h"
#include "models/commsim/parameters.h"

namespace neutralsim {

// The tallies of one run, overwritten by each.
struct RunTallies {
    std::vector<float> rank_percent;  // entry r - 1: percent of J at rank r (nspecies entries)
    std::vector<float> class_count;   // entry n - 1: species with n individuals (J entries)
    std::array<float, octave_classes> octave_count{};
};

template <class Real>
struct RunTotals {
    int32_t runs = 0;  // simulations added so far
    std::vector<Real> rank_sum, rank_sumsq;    // nspecies entries
    std::vector<Real> class_sum, class_sumsq;  // J entries
    std::array<Real, octave_classes> octave_sum{}, octave_sumsq{};
};

// Tallies and totals sized for nspecies species and a community of J, all zero.
// Throw std::bad_alloc when they do not fit in memory.
RunTallies make_run_tallies(int32_t nspecies, int32_t J);
template <class Real>
RunTotals<Real> make_run_totals(int32_t nspecies, int32_t J);

// Tallies the final community of a run and adds the tallies into the totals.
template <class Real>
void add_run_statistics(const Community& community, RunTallies& tallies, RunTotals<Real>& totals);

// One present species of abundance n (1..J, a whole number) into the octave tally: a
// power of two 2^j adds 0.5 to classes j and j + 1, any other n adds 1 to class
// ceil(log2 n).
void add_to_octaves(float n, float* octave_count);

// The upper bound 2^k of octave class k, as the report's first column shows it.
float octave_bound(int32_t k);

}  // namespace neutralsim
