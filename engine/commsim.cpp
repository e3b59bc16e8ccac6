#include "engine/commsim.h"

#include <stdexcept>
#include <utility>

#include "common/ran2_batch.h"
#include "commsim/simulation.h"

namespace {
const CommsimParameters& checked(const CommsimParameters& parameters) {
    if (auto fault = commsim_parameters_fault(parameters)) throw ParameterError(*fault);
    return parameters;
}

// The parameters are checked first, as the program asks for them before the file.
Metacommunity checked_metacommunity(const CommsimParameters& parameters, std::vector<float> values) {
    checked(parameters);
    Metacommunity meta;
    std::string fault;
    if (!check_metacommunity(std::move(values), meta, fault)) throw ParameterError("metacommunity " + fault);
    return meta;
}
}  // namespace

LocalSimulations::LocalSimulations(const CommsimParameters& parameters, std::vector<float> metacommunity,
                                   int32_t seed, bool double_sums)
    : LocalSimulations(parameters, checked_metacommunity(parameters, std::move(metacommunity)), seed,
                       double_sums) {}

LocalSimulations::LocalSimulations(const CommsimParameters& parameters, Metacommunity&& metacommunity,
                                   int32_t seed, bool double_sums)
    : parameters_(checked(parameters)),
      sampler_(make_species_sampler(std::move(metacommunity))),
      community_(make_community(parameters.J, parameters.D, sampler_.nspecies)),
      tallies_(make_run_tallies(sampler_.nspecies, parameters.J)),
      stream_(seed_word(seed)),
      double_sums_(double_sums) {
    if (double_sums)
        double_totals_ = make_run_totals<double>(sampler_.nspecies, parameters.J);
    else
        totals_ = make_run_totals<float>(sampler_.nspecies, parameters.J);
}

void LocalSimulations::run(const Observers& observers) {
    if (stage_ != Stage::ready) throw std::logic_error("LocalSimulations::run: the simulations have already run");
    stage_ = Stage::spent;
    draw_with_hot_cursor(stream_, [&](auto& draw) __attribute__((always_inline)) {
        if (double_sums_)
            simulate_runs(parameters_, sampler_, community_, tallies_, double_totals_, draw, observers);
        else
            simulate_runs(parameters_, sampler_, community_, tallies_, totals_, draw, observers);
    });
    stage_ = Stage::done;
}

ReportTables LocalSimulations::tables() const {
    if (stage_ != Stage::done) throw std::logic_error("LocalSimulations::tables: the simulations have not run");
    return double_sums_ ? estimate_tables(double_totals_) : estimate_tables(totals_);
}
