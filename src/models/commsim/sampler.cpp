#include "models/commsim/sampler.h"

#include <algorithm>
#include <utility>

namespace neutralsim {

namespace {
// About four buckets per species (so that most draws fall in a bucket where at most one
// share ends), at most 2^22. A power of two keeps every product cumulative share x
// buckets exact in double precision (24 + 22 bits).
void build_species_guide(SpeciesSampler& sampler) {
    const auto nspecies = static_cast<int64_t>(sampler.meta_cumulative.size());
    int64_t buckets = 1;
    while (buckets < 4 * nspecies && buckets < (int64_t{1} << 22)) buckets *= 2;
    sampler.guide_buckets = static_cast<double>(buckets);
    sampler.species_guide.assign(static_cast<std::size_t>(buckets), 0);
    int64_t k = 0;
    for (int64_t b = 0; b < buckets; ++b) {
        while (k < nspecies &&
               static_cast<double>(sampler.meta_cumulative[k]) * sampler.guide_buckets < static_cast<double>(b))
            ++k;
        sampler.species_guide[b] = static_cast<int32_t>(std::min(k, nspecies - 1));
    }
}

void form_cumulative_shares(SpeciesSampler& sampler) {
    const float total = sampler.total;
    const std::vector<float>& value = sampler.meta_abundance;
    std::vector<float>& cumulative = sampler.meta_cumulative;
    cumulative.assign(value.size(), 0.0f);
    sampler.last_drawable_species = 0;
    float previous = 0.0f;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const float share = value[i] / total;
        cumulative[i] = i == 0 ? share : previous + share;
        if (share > 0.0f) sampler.last_drawable_species = static_cast<int32_t>(i);
        previous = cumulative[i];
    }
}
}  // namespace

SpeciesSampler make_species_sampler(Metacommunity&& meta) {
    SpeciesSampler sampler;
    sampler.nspecies = static_cast<int32_t>(meta.values.size());
    sampler.total = meta.total;
    sampler.meta_abundance = std::move(meta.values);
    form_cumulative_shares(sampler);
    build_species_guide(sampler);
    return sampler;
}

}  // namespace neutralsim
