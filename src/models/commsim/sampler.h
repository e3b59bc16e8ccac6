// The species sampler: draws the species of an immigrant (or of a slot of the initial
// fill) from a metacommunity, in proportion to its weights. Built once from the
// metacommunity and only read afterwards, so many simulations can share one.
#pragma once

#include <cstdint>
#include <vector>

#include "neutralsim/metacommunity.h"
#include "core/precision.h"

namespace neutralsim {

struct SpeciesSampler {
    int32_t nspecies = 0;
    float total = 0.0f;                  // sum of the metacommunity values, in file order
    std::vector<float> meta_abundance;   // the metacommunity values, species 0 first
    std::vector<float> meta_cumulative;  // entry k: share of species 0..k
    // A draw above the last cumulative share (the single-precision sum can end a few
    // units below 1) takes this species: the last one whose share is above 0.
    int32_t last_drawable_species = 0;
    // A guide into meta_cumulative, so that a species draw costs O(1) on average
    // however many species there are: guide_buckets is a power of two, and
    // species_guide[b] is the first species k with meta_cumulative[k] >= b /
    // guide_buckets (nspecies - 1 when there is none). A draw r in bucket
    // b = floor(r * guide_buckets) cannot select a species before species_guide[b], so
    // the search for the first k with r <= meta_cumulative[k] may start there and finds
    // the same k as a search from 0.
    std::vector<int32_t> species_guide;
    double guide_buckets = 1.0;
};

// Takes over a checked metacommunity and forms its cumulative shares: each share a
// single division by the total, each sum a single addition of the previous cumulative
// value and the new share. Throws std::bad_alloc when the tables do not fit in memory.
SpeciesSampler make_species_sampler(Metacommunity&& meta);

// What a species draw reads, copied out of the sampler into a local object. Kept local
// to the loop, these stay in registers; read through the sampler, each would be loaded
// again after every store to an int32 or float array, which might have changed it.
struct SpeciesSearch {
    const float* cumulative;
    const int32_t* guide;
    double buckets;
    int32_t nspecies;
    int32_t last_drawable_species;

    explicit SpeciesSearch(const SpeciesSampler& sampler)
        : cumulative(sampler.meta_cumulative.data()), guide(sampler.species_guide.data()),
          buckets(sampler.guide_buckets), nspecies(sampler.nspecies),
          last_drawable_species(sampler.last_drawable_species) {}
};

// The species of a draw r: the first k with r <= meta_cumulative[k]. The cumulative
// shares never decrease, so the search may start at the guide's entry for r's bucket
// and finds the same k as a scan from species 0; species whose share is 0 repeat the
// value before them and are never found.
//
// The guide's entry and one step of the search are taken without a branch (a branch on
// a value just drawn is mispredicted often, and each miss costs about a draw); with
// four buckets per species a draw rarely falls in a bucket where more than one share
// ends, and finish_species_search goes on from there when it does, or when r lies
// above the last share.
[[gnu::noinline]] inline int32_t finish_species_search(const float* cumulative, int32_t nspecies,
                                                       int32_t last_drawable_species, float r, int32_t k) {
    while (k < nspecies && cumulative[k] < r) ++k;
    // A draw above the last share: the sum ended a few units below 1.
    if (k == nspecies) return last_drawable_species;
    return k;
}

// The guide's entry and the branch-free step: the species of r unless cumulative[k]
// is still below r (see species_of).
[[gnu::always_inline]] inline int32_t species_guess(const SpeciesSearch& search, float r) {
    const float* cumulative = search.cumulative;
    // r * buckets is exact in double, so the bucket is floor(r * buckets) exactly.
    const auto bucket = static_cast<int32_t>(static_cast<double>(r) * search.buckets);
    int32_t k = search.guide[bucket];  // at most nspecies - 1
    const int32_t last = search.nspecies - 1;
    k += static_cast<int32_t>((k < last) & (cumulative[k] < r));
    return k;
}

[[gnu::always_inline]] inline int32_t species_of(const SpeciesSearch& search, float r) {
    const int32_t k = species_guess(search, r);
    if (search.cumulative[k] < r) [[unlikely]]
        return finish_species_search(search.cumulative, search.nspecies, search.last_drawable_species, r, k);
    return k;
}

template <class Draw>
[[gnu::always_inline]] inline int32_t draw_species(const SpeciesSearch& search, Draw& draw) {
    return species_of(search, draw());
}

template <class Draw>
[[gnu::always_inline]] inline int32_t draw_species(const SpeciesSampler& sampler, Draw& draw) {
    return draw_species(SpeciesSearch(sampler), draw);
}

}  // namespace neutralsim
