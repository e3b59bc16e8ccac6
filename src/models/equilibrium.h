// The equilibrium of the local community, drawn exactly, without cycles.
//
// With one death per cycle a vacancy is filled by an immigrant with probability m or by
// the offspring of one of the J - 1 survivors, so immigrants arrive at rate m against
// local births at rate 1 - m, and the immigration number is I = m (J - 1) / (1 - m).
// The stationary community is then built by two urns:
// - individuals are placed one after another; the (j+1)-th, with j already placed,
//   founds a new immigrant lineage with probability I / (I + j), and otherwise copies
//   the species of one of the j, chosen uniformly;
// - each new lineage takes its species from the metacommunity: from the weights of a
//   metacommunity (a Dirichlet-multinomial community with parameters I w_s), or, for an
//   infinite neutral metacommunity of diversity theta, by a second urn over lineages
//   (the (k+1)-th lineage is a new species with probability theta / (theta + k), else
//   copies the species of one of the k earlier lineages, chosen uniformly), which gives
//   Etienne's sampling formula.
// Each community costs O(J) draws and O(J) work.
//
// The ends of the range of m are the limits of the urns:
// - m = 1 (I infinite): every individual founds its own lineage, so each is an
//   independent immigrant (a multinomial sample of the weights, or Ewens' formula with
//   theta);
// - m = 0 (I = 0): only the first individual founds a lineage and every other copies
//   it, so the community is a single species, the one that a forward simulation
//   without immigration eventually fixes (drawn from the metacommunity);
// - J = 1: the one individual is an immigrant whatever m is.
//
// Order of the draws (the contract a scripted test relies on): for each individual
// j = 1, 2, ... in turn (individual 0 founds the first lineage without a draw), its
// lineage decision, then either the draws of the uniform choice of an earlier
// individual, or the species of the new lineage: one species draw from the weights, or,
// with theta, for every lineage but the first, its species decision followed, unless it
// founds a species, by the draws of the uniform choice of an earlier lineage.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "neutralsim/metacommunity.h"
#include "stream/ran2.h"
#include "stream/ran2_batch.h"
#include "models/commsim/sampler.h"
#include "neutralsim/equilibrium.h"
#include "neutralsim/errors.h"

namespace neutralsim {

// The largest community the sampler draws: the uniform choice of an earlier individual
// keeps its precision up to here (see draw_index).
inline constexpr int32_t equilibrium_max_individuals = equilibrium_largest_community;

// A uniform index 0..n-1, 1 <= n <= 2^24, from draws u in (0, 1).
//
// A single draw resolves about 2^-24 (its spacing near 1), so floor(u n) gives each
// index its probability 1/n only within about n 2^-24, relatively: up to n = 2^12 that is
// at most 2^-12. Above, two draws make a finer value: the first picks one of 2^12 equal
// cells (each within 2^-12 of its share), the second the place inside the cell, so every
// index keeps its probability within about 2^-11 up to n = 2^24. All steps are exact in
// double: u has 24 significant bits, the cell number 12, and x < 1 - 2^-35, so x n stays
// below n.
inline constexpr int32_t single_draw_index_limit = 1 << 12;

template <class Draw>
[[gnu::always_inline]] inline int32_t draw_index(int32_t n, Draw& draw) {
    double x = static_cast<double>(draw());
    if (n > single_draw_index_limit) {
        constexpr double cells = single_draw_index_limit;
        x = (std::floor(x * cells) + static_cast<double>(draw())) / cells;
    }
    return static_cast<int32_t>(x * static_cast<double>(n));
}

// Where the equilibrium draws from: the community size, m, and the source of immigrant
// lineages' species.
struct EquilibriumModel {
    int32_t J = 1;
    double m = 1.0;
    // The probability that individual j (j >= 1 already placed) founds a new lineage is
    // I / (I + j); immigrants_only is set for m = 1, where I is infinite and every
    // individual founds one.
    double I = 0.0;
    bool immigrants_only = true;
    // The weights of a metacommunity, or none for an infinite neutral metacommunity of
    // diversity theta.
    std::optional<SpeciesSampler> metacommunity;
    double theta = 0.0;
};

// Checks the parameters and builds the model; throws ParameterError with a one-line
// message naming the parameter ("m: expected a number from 0 to 1, got \"1.5\"").
// J: 1..equilibrium_max_individuals; m: 0..1; theta: finite and >= 0 (0 gives a single
// species); weights: the metacommunity rules of check_metacommunity.
EquilibriumModel equilibrium_with_theta(int32_t J, double m, double theta);
EquilibriumModel equilibrium_with_weights(int32_t J, double m, const std::vector<float>& weights);
EquilibriumModel equilibrium_with_weights(int32_t J, double m, Metacommunity&& metacommunity);

// One community as drawn, and the room the draws need, reused from one community to the
// next. Species are labelled by the metacommunity's species index (weights) or by their
// order of arrival (theta).
struct EquilibriumCommunity {
    std::vector<int32_t> species_of_individual;  // J entries
    std::vector<int32_t> species_of_lineage;     // theta only: one entry per lineage
    std::vector<int32_t> abundance;              // individuals of each species label
    std::vector<int32_t> present;                // the labels present, in order of arrival
};

// Room for the communities of `model`. Throws std::bad_alloc when it does not fit.
EquilibriumCommunity make_equilibrium_community(const EquilibriumModel& model);

// The species of a new lineage. `lineages` counts the lineages founded before it.
template <class Draw>
[[gnu::always_inline]] inline int32_t draw_lineage_species(const EquilibriumModel& model,
                                                           EquilibriumCommunity& community, int32_t lineages,
                                                           int32_t& species_founded, Draw& draw) {
    if (model.metacommunity) return draw_species(*model.metacommunity, draw);
    int32_t s;
    if (lineages == 0) {
        s = species_founded++;  // the first lineage founds the first species
    } else if (static_cast<double>(draw()) < model.theta / (model.theta + lineages)) {
        s = species_founded++;
    } else {
        s = community.species_of_lineage[draw_index(lineages, draw)];
    }
    community.species_of_lineage[lineages] = s;
    return s;
}

// Draws one community into `community`, replacing the previous one.
template <class Draw>
void draw_equilibrium(const EquilibriumModel& model, EquilibriumCommunity& community, Draw& draw) {
    for (const int32_t s : community.present) community.abundance[s] = 0;
    community.present.clear();
    int32_t* species_of_individual = community.species_of_individual.data();
    int32_t* abundance = community.abundance.data();
    int32_t lineages = 0, species_founded = 0;
    for (int32_t j = 0; j < model.J; ++j) {
        // A decision below the probability founds a lineage; one equal to it copies.
        const bool founds = j == 0 || static_cast<double>(draw()) < (model.immigrants_only
                                                                          ? 1.0
                                                                          : model.I / (model.I + j));
        int32_t s;
        if (founds) {
            s = draw_lineage_species(model, community, lineages, species_founded, draw);
            ++lineages;
        } else {
            s = species_of_individual[draw_index(j, draw)];
        }
        species_of_individual[j] = s;
        if (abundance[s]++ == 0) community.present.push_back(s);
    }
}

// The abundances of the species present, largest first: a community's rank-abundance
// curve.
std::vector<int32_t> ranked_abundances(const EquilibriumCommunity& community);

// A stream of equilibrium communities from a seed (as typed: s and -s give the same
// stream), for callers that want neither the draws nor the room in their own hands.
class EquilibriumSampler {
public:
    EquilibriumSampler(EquilibriumModel model, int32_t seed);

    // Draws the next community; it stays valid until the next call.
    const EquilibriumCommunity& next();
    const EquilibriumModel& model() const { return model_; }
    // The stream as the communities drawn so far left it.
    const Ran2& stream() const;

private:
    EquilibriumModel model_;
    EquilibriumCommunity community_;
    // One cursor draws every community: a cursor starts by drawing a whole chunk ahead,
    // more than a small community uses. The stream is worked out from it when asked.
    Ran2Cursor cursor_;
    mutable Ran2 stream_;
};

}  // namespace neutralsim
