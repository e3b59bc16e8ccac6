// Several sites at equilibrium from one metacommunity, drawn exactly.
//
// Each site is the equilibrium sampler's local community: its (j+1)-th individual, j
// already placed, founds a new immigrant lineage with probability I_k/(I_k + j),
// I_k = m_k (J_k - 1)/(1 - m_k), and otherwise copies the species of one of the j.
// What makes the sites one region is where lineages take their species: every
// lineage of every site is one more draw from the same metacommunity. For a neutral
// metacommunity of diversity theta that is one urn over all lineages of all sites (the
// (L+1)-th lineage founds a species with probability theta/(theta + L), else copies
// the species of one of the L before it), so the lineages of all sites together are an
// Ewens sample, as the ancestors of samples from one metacommunity are (Etienne 2007).
// With metacommunity weights each lineage draws its species from the weights.
//
// Order of the draws: site by site, individual by individual as in the one-site
// sampler (neutrality/equilibrium.h), the urn over lineages carried from one site to
// the next.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "stream/ran2.h"
#include "stream/ran2_batch.h"
#include "models/equilibrium.h"
#include "neutralsim/errors.h"
#include "neutralsim/sites.h"

namespace neutralsim {

namespace {

void check_model(const SitesModel& model) {
    if (model.J.empty()) throw ParameterError("J: at least one site is needed", "J");
    if (model.m.size() != model.J.size())
        throw ParameterError("m: one value per site is needed (" + std::to_string(model.J.size()) + " sites, " +
                                 std::to_string(model.m.size()) + " values)",
                             "m", std::to_string(model.m.size()));
    for (std::size_t k = 0; k < model.J.size(); ++k) {
        if (model.J[k] < 1 || model.J[k] > equilibrium_max_individuals)
            throw ParameterError("J: site " + std::to_string(k + 1) + " needs a size from 1 to " +
                                     std::to_string(equilibrium_max_individuals) + ", got " + std::to_string(model.J[k]),
                                 "J", std::to_string(model.J[k]));
        if (!(model.m[k] >= 0.0 && model.m[k] <= 1.0))
            throw ParameterError("m: site " + std::to_string(k + 1) + " needs a number from 0 to 1, got " +
                                     std::to_string(model.m[k]),
                                 "m", std::to_string(model.m[k]));
    }
    int64_t individuals = 0;
    for (const int32_t J : model.J) individuals += J;
    if (individuals > sites_max_simulated_individuals)
        throw ResourceError("J: the sites hold " + std::to_string(individuals) +
                                " individuals in all, more than simulated (at most " +
                                std::to_string(sites_max_simulated_individuals) + ")",
                            "J", std::to_string(individuals));
    if (model.weights) {
        double total = 0.0;
        for (const double w : *model.weights) {
            if (!(std::isfinite(w) && w >= 0.0))
                throw ParameterError("weights: each must be a finite number >= 0", "weights", std::to_string(w));
            total += w;
        }
        if (!(total > 0.0)) throw ParameterError("weights: at least one must be above 0", "weights");
    } else if (!(std::isfinite(model.theta) && model.theta >= 0.0)) {
        throw ParameterError("theta: expected a finite number >= 0, got " + std::to_string(model.theta), "theta",
                             std::to_string(model.theta));
    }
}

}  // namespace

struct SitesSimulator::State {
    SitesModel model;
    std::vector<double> cumulative;  // of the weights, when given
    int64_t total_individuals = 0;
    std::vector<int32_t> species_of_individual;  // one site at a time
    std::vector<int32_t> species_of_lineage;     // all sites
    std::vector<int32_t> counts;                 // site x species label, sparse by label
    Ran2Cursor cursor;

    State(SitesModel m, int32_t seed) : model(std::move(m)), cursor(Ran2(seed_word(seed))) {
        int32_t largest = 0;
        for (const int32_t J : model.J) {
            total_individuals += J;
            largest = std::max(largest, J);
        }
        species_of_individual.assign(static_cast<std::size_t>(largest), 0);
        if (model.weights) {
            double running = 0.0;
            for (const double w : *model.weights) cumulative.push_back(running += w);
        } else {
            species_of_lineage.reserve(static_cast<std::size_t>(std::min<int64_t>(total_individuals, 1 << 20)));
        }
    }

    // The species of a new lineage; `species_founded` counts the labels handed out.
    template <class Draw>
    int32_t lineage_species(int32_t& species_founded, Draw& draw) {
        if (model.weights) {
            // A draw below a cumulative share picks its species; a draw equal to one
            // passes to the next species with weight.
            const double target = static_cast<double>(draw()) * cumulative.back();
            const auto at = std::upper_bound(cumulative.begin(), cumulative.end(), target);
            auto index = static_cast<int32_t>(std::min<std::ptrdiff_t>(at - cumulative.begin(),
                                                                       static_cast<std::ptrdiff_t>(cumulative.size()) - 1));
            while ((*model.weights)[static_cast<std::size_t>(index)] == 0.0 && index > 0) --index;
            return index;
        }
        const auto lineages = static_cast<int64_t>(species_of_lineage.size());
        int32_t s;
        if (lineages == 0 || static_cast<double>(draw()) < model.theta / (model.theta + static_cast<double>(lineages))) {
            s = species_founded++;
        } else {
            // The lineages of all sites may pass 2^24; draw_index covers up to there, so
            // beyond it a third draw picks among the blocks of 2^24 lineages in proportion.
            int64_t index;
            if (lineages <= equilibrium_max_individuals) {
                index = draw_index(static_cast<int32_t>(lineages), draw);
            } else {
                const double x = static_cast<double>(draw());
                index = std::min<int64_t>(static_cast<int64_t>(x * static_cast<double>(lineages)), lineages - 1);
            }
            s = species_of_lineage[static_cast<std::size_t>(index)];
        }
        species_of_lineage.push_back(s);
        return s;
    }

    SitesTable next() {
        species_of_lineage.clear();
        const std::size_t k = model.J.size();
        // Each site's species as (label, count), so that memory grows with the
        // individuals, not with sites x species.
        std::vector<std::vector<std::pair<int32_t, int32_t>>> site_counts(k);
        std::vector<int32_t> abundance;  // of each label in the current site
        std::vector<int32_t> present_here;
        int32_t species_founded = 0;
        Ran2Cursor& draw = cursor;
        for (std::size_t site = 0; site < k; ++site) {
            const int32_t J = model.J[site];
            const double m = model.m[site];
            const bool immigrants_only = m == 1.0;
            const double I = immigrants_only ? 0.0 : m * static_cast<double>(J - 1) / (1.0 - m);
            for (int32_t j = 0; j < J; ++j) {
                const bool founds =
                    j == 0 || static_cast<double>(draw()) < (immigrants_only ? 1.0 : I / (I + static_cast<double>(j)));
                const int32_t s = founds ? lineage_species(species_founded, draw)
                                         : species_of_individual[static_cast<std::size_t>(draw_index(j, draw))];
                species_of_individual[static_cast<std::size_t>(j)] = s;
                if (static_cast<std::size_t>(s) >= abundance.size()) abundance.resize(static_cast<std::size_t>(s) + 1, 0);
                if (abundance[static_cast<std::size_t>(s)]++ == 0) present_here.push_back(s);
            }
            for (const int32_t s : present_here) {
                site_counts[site].emplace_back(s, abundance[static_cast<std::size_t>(s)]);
                abundance[static_cast<std::size_t>(s)] = 0;
            }
            present_here.clear();
        }
        // Columns: the labels present in some site, in label order.
        std::vector<int32_t> column_of(abundance.size(), -1);
        for (const auto& c : site_counts)
            for (const auto& [s, n] : c) column_of[static_cast<std::size_t>(s)] = 0;
        SitesTable table;
        int32_t columns = 0;
        for (std::size_t s = 0; s < column_of.size(); ++s)
            if (column_of[s] == 0) {
                column_of[s] = columns++;
                table.species.push_back("sp" + std::to_string(s + 1));
            }
        if (static_cast<double>(columns) * static_cast<double>(k) > static_cast<double>(sites_max_cells))
            throw ResourceError("the simulated table has " + std::to_string(k) + " sites x " + std::to_string(columns) +
                                    " species, more cells than accepted (" + std::to_string(sites_max_cells) + ")",
                                "J");
        table.counts.assign(k * static_cast<std::size_t>(columns), 0);
        for (std::size_t site = 0; site < k; ++site) {
            table.sites.push_back("site" + std::to_string(site + 1));
            for (const auto& [s, n] : site_counts[site])
                table.counts[site * static_cast<std::size_t>(columns) +
                             static_cast<std::size_t>(column_of[static_cast<std::size_t>(s)])] = n;
        }
        return table;
    }
};

SitesSimulator::SitesSimulator(SitesModel model, int32_t seed) {
    check_model(model);
    state_ = new State(std::move(model), seed);
}
SitesSimulator::~SitesSimulator() { delete state_; }
SitesSimulator::SitesSimulator(SitesSimulator&& other) noexcept : state_(other.state_) { other.state_ = nullptr; }
SitesTable SitesSimulator::next() { return state_->next(); }

SitesTable simulate_sites(const SitesModel& model, int32_t seed) {
    SitesSimulator simulator(model, seed);
    return simulator.next();
}

}  // namespace neutralsim
