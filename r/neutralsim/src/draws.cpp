// Single communities and Preston octaves for R: integer communities drawn exactly at
// the local community's equilibrium (the neutrality test's sampler), and the octave
// tally of the commsim report applied to observed abundances.
#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include <cpp11/doubles.hpp>
#include <cpp11/integers.hpp>
#include <cpp11/list.hpp>

#include "models/commsim/parameters.h"
#include "models/commsim/totals.h"
#include "neutralsim/errors.h"
#include "job_control.h"
#include "models/equilibrium.h"
#include "tables.h"

using namespace neutralsim;

// `n` communities of J individuals at equilibrium with immigration probability m from
// a neutral metacommunity of diversity theta, each as its abundances largest first.
[[cpp11::register]] cpp11::list engine_draw_communities(double J, double theta, double m, double n, double seed) {
    return library_call([&] {
        EquilibriumSampler sampler(equilibrium_with_theta(static_cast<int32_t>(J), m, theta),
                                   static_cast<int32_t>(seed));
        cpp11::writable::list communities(static_cast<R_xlen_t>(n));
        for (R_xlen_t k = 0; k < static_cast<R_xlen_t>(n); ++k) {
            const std::vector<int32_t> ranked = ranked_abundances(sampler.next());
            cpp11::writable::integers abundances(static_cast<R_xlen_t>(ranked.size()));
            std::copy(ranked.begin(), ranked.end(), INTEGER(static_cast<SEXP>(abundances)));
            communities[k] = abundances;
        }
        return SEXP(communities);
    }, "not enough memory for a community of " + std::to_string(static_cast<long long>(J)));
}

// The Preston octaves of abundances (whole numbers from 0 to commsim_max_individuals,
// checked by R): the count of species per class 0..24, a power of two counting half in
// each of its two classes, as the commsim report tallies a run.
[[cpp11::register]] cpp11::doubles engine_preston(cpp11::doubles abundances) {
    std::vector<float> counts(octave_classes, 0.0f);
    for (const double n : abundances)
        if (n >= 1 && n <= commsim_max_individuals) add_to_octaves(static_cast<float>(n), counts.data());
    return doubles_of(std::vector<double>(counts.begin(), counts.end()));
}
