#include "models/equilibrium.h"

#include "neutralsim/equilibrium.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "core/text.h"
#include "stream/ran2_batch.h"

namespace neutralsim {

namespace {
void check_size_and_m(int32_t J, double m) {
    if (J < 1 || J > equilibrium_max_individuals)
        throw parameter_fault("J", "J", whole_number_range(1, equilibrium_max_individuals), std::to_string(J));
    // Written so that a not-a-number fails too.
    if (!(m >= 0.0 && m <= 1.0)) throw parameter_fault("m", "m", "a number from 0 to 1", number_text(m));
}

EquilibriumModel model_of_size_and_m(int32_t J, double m) {
    check_size_and_m(J, m);
    EquilibriumModel model;
    model.J = J;
    model.m = m;
    model.immigrants_only = m == 1.0;
    // Among the J - 1 survivors of a death, immigrants arrive at rate m, local births at
    // rate 1 - m.
    model.I = model.immigrants_only ? 0.0 : m * static_cast<double>(J - 1) / (1.0 - m);
    return model;
}
}  // namespace

EquilibriumModel equilibrium_with_theta(int32_t J, double m, double theta) {
    EquilibriumModel model = model_of_size_and_m(J, m);
    if (!(std::isfinite(theta) && theta >= 0.0))
        throw parameter_fault("theta", "theta", "a finite number >= 0", number_text(theta));
    model.theta = theta;
    return model;
}

EquilibriumModel equilibrium_with_weights(int32_t J, double m, const std::vector<float>& weights) {
    check_size_and_m(J, m);
    return equilibrium_with_weights(J, m, check_metacommunity(weights));
}

EquilibriumModel equilibrium_with_weights(int32_t J, double m, Metacommunity&& metacommunity) {
    EquilibriumModel model = model_of_size_and_m(J, m);
    model.metacommunity = make_species_sampler(std::move(metacommunity));
    return model;
}

EquilibriumCommunity make_equilibrium_community(const EquilibriumModel& model) {
    EquilibriumCommunity community;
    const auto J = static_cast<std::size_t>(model.J);
    community.species_of_individual.assign(J, 0);
    if (model.metacommunity) {
        community.abundance.assign(static_cast<std::size_t>(model.metacommunity->nspecies), 0);
    } else {
        // At most one lineage, and one species, per individual.
        community.species_of_lineage.assign(J, 0);
        community.abundance.assign(J, 0);
    }
    community.present.reserve(std::min(J, community.abundance.size()));
    return community;
}

std::vector<int32_t> ranked_abundances(const EquilibriumCommunity& community) {
    std::vector<int32_t> ranked;
    ranked.reserve(community.present.size());
    for (const int32_t s : community.present) ranked.push_back(community.abundance[s]);
    std::sort(ranked.begin(), ranked.end(), std::greater<>());
    return ranked;
}

EquilibriumSampler::EquilibriumSampler(EquilibriumModel model, int32_t seed)
    : model_(std::move(model)),
      community_(make_equilibrium_community(model_)),
      cursor_(Ran2(seed_word(seed))),
      stream_(seed_word(seed)) {}

const EquilibriumCommunity& EquilibriumSampler::next() {
    // The cursor is a local while it draws, so that it stays in registers.
    Ran2Cursor draw = std::move(cursor_);
    try {
        draw_equilibrium(model_, community_, draw);
    } catch (...) {
        cursor_ = std::move(draw);
        throw;
    }
    cursor_ = std::move(draw);
    return community_;
}

const Ran2& EquilibriumSampler::stream() const {
    cursor_.store(stream_);
    return stream_;
}

struct EquilibriumDraws::State {
    EquilibriumSampler sampler;
};

namespace {
EquilibriumModel model_of(const EquilibriumParameters& p) {
    return p.weights.empty() ? equilibrium_with_theta(p.J, p.m, p.theta) : equilibrium_with_weights(p.J, p.m, p.weights);
}
}  // namespace

EquilibriumDraws::EquilibriumDraws(const EquilibriumParameters& parameters, const EquilibriumOptions& options)
    : state_(std::make_unique<State>(State{EquilibriumSampler(model_of(parameters), options.seed)})) {}
EquilibriumDraws::~EquilibriumDraws() = default;
EquilibriumDraws::EquilibriumDraws(EquilibriumDraws&&) noexcept = default;
EquilibriumDraws& EquilibriumDraws::operator=(EquilibriumDraws&&) noexcept = default;

std::vector<int32_t> EquilibriumDraws::next() { return ranked_abundances(state_->sampler.next()); }

double EquilibriumDraws::immigration_number() const {
    const EquilibriumModel& model = state_->sampler.model();
    return model.immigrants_only ? std::numeric_limits<double>::infinity() : model.I;
}

}  // namespace neutralsim
