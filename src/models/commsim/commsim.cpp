#include "neutralsim/commsim.h"

#include <stdexcept>
#include <utility>

#include "models/commsim/report.h"
#include "models/commsim/simulation.h"
#include "models/job_state.h"
#include "stream/ran2_batch.h"

namespace neutralsim {

namespace {
// The parameters are checked before the metacommunity, as the program asks for them
// before the file.
Metacommunity checked_metacommunity(const CommsimParameters& parameters, const std::vector<float>& values) {
    check_commsim_parameters(parameters);
    return check_metacommunity(values);
}

}  // namespace

LocalSimulations::LocalSimulations(const CommsimParameters& parameters, const std::vector<float>& metacommunity,
                                   const CommsimOptions& options)
    : LocalSimulations(parameters, checked_metacommunity(parameters, metacommunity), options) {}

LocalSimulations::LocalSimulations(const CommsimParameters& parameters, Metacommunity metacommunity,
                                   const CommsimOptions& options)
    : state_(std::make_unique<State>()) {
    check_commsim_parameters(parameters);
    State& s = *state_;
    s.parameters = parameters;
    s.options = options;
    s.sampler = make_species_sampler(std::move(metacommunity));
    s.community = make_community(parameters.J, parameters.D, s.sampler.nspecies);
    s.tallies = make_run_tallies(s.sampler.nspecies, parameters.J);
    s.stream = Ran2(seed_word(options.seed));
    if (options.double_sums)
        s.double_totals = make_run_totals<double>(s.sampler.nspecies, parameters.J);
    else
        s.totals = make_run_totals<float>(s.sampler.nspecies, parameters.J);
}

LocalSimulations::~LocalSimulations() = default;
LocalSimulations::LocalSimulations(LocalSimulations&&) noexcept = default;
LocalSimulations& LocalSimulations::operator=(LocalSimulations&&) noexcept = default;

ReportTables LocalSimulations::run(const Observers& observers) {
    State& s = *state_;
    if (s.stage != JobStage::ready) throw std::logic_error("LocalSimulations::run: the simulations have already run");
    s.stage = JobStage::spent;
    draw_with_hot_cursor(s.stream, [&](auto& draw) __attribute__((always_inline)) {
        if (s.options.double_sums)
            simulate_runs(s.parameters, s.sampler, s.community, s.tallies, s.double_totals, draw, observers);
        else
            simulate_runs(s.parameters, s.sampler, s.community, s.tallies, s.totals, draw, observers);
    });
    s.stage = JobStage::done;
    return tables();
}

ReportTables LocalSimulations::tables() const {
    const State& s = *state_;
    if (s.stage != JobStage::done) throw std::logic_error("LocalSimulations::tables: the simulations have not run");
    return s.options.double_sums ? estimate_tables(s.double_totals) : estimate_tables(s.totals);
}

const CommsimParameters& LocalSimulations::parameters() const { return state_->parameters; }
const CommsimOptions& LocalSimulations::options() const { return state_->options; }
int32_t LocalSimulations::nspecies() const { return state_->sampler.nspecies; }
int64_t LocalSimulations::total_work() const {
    return simulation_work(state_->parameters.nruns, state_->parameters.icycles);
}

}  // namespace neutralsim
