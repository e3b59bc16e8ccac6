#include "neutralsim/metagen.h"

#include <algorithm>
#include <stdexcept>

#include "core/poll_clock.h"
#include "models/job_state.h"
#include "neutralsim/errors.h"
#include "stream/ran2_batch.h"

namespace neutralsim {

MetacommunityDraw::MetacommunityDraw(const MetagenParameters& parameters, const MetagenOptions& options) {
    check_metagen_parameters(parameters);
    state_ = std::make_unique<State>();
    state_->parameters = parameters;
    state_->stream = Ran2(seed_word(options.seed));
    urn_prepare(state_->tables, parameters.J, parameters.theta);
}

MetacommunityDraw::~MetacommunityDraw() = default;
MetacommunityDraw::MetacommunityDraw(MetacommunityDraw&&) noexcept = default;
MetacommunityDraw& MetacommunityDraw::operator=(MetacommunityDraw&&) noexcept = default;

std::vector<float> MetacommunityDraw::run(const Observers& observers) {
    State& s = *state_;
    if (s.stage != JobStage::ready) throw std::logic_error("MetacommunityDraw::run: the samples have already been drawn");
    s.stage = JobStage::spent;
    const int32_t J = s.parameters.J, nruns = s.parameters.nruns;
    const int64_t all_work = total_work();
    PollClock clock(observers.poll_seconds, static_cast<bool>(observers.poll));
    draw_with_hot_cursor(s.stream, [&](auto& draw) __attribute__((always_inline)) {
        for (int32_t run = 0; run < nruns; ++run) {
            const int64_t run_start = static_cast<int64_t>(run) * J;
            urn_run(s.tables, draw, [&](int32_t drawn) {
                const int64_t work_done = run_start + drawn;
                if (!clock.due(work_done)) return;
                clock.look(work_done);
                if (!observers.poll(JobStatus{work_done, all_work, run + 1, nruns})) throw Cancelled();
            });
            s.runs_done = run + 1;
        }
    });
    s.stage = JobStage::done;
    return values();
}

std::vector<float> MetacommunityDraw::values() const {
    const State& s = *state_;
    if (s.stage != JobStage::done) throw std::logic_error("MetacommunityDraw::values: the samples have not been drawn");
    return urn_rank_means(s.tables, s.parameters.nruns);
}

int32_t MetacommunityDraw::ranks() const { return state_->tables.nspecies; }
int32_t MetacommunityDraw::runs_done() const { return state_->runs_done; }
int64_t MetacommunityDraw::total_work() const {
    return static_cast<int64_t>(std::max(state_->parameters.nruns, 0)) * state_->parameters.J;
}
const MetagenParameters& MetacommunityDraw::parameters() const { return state_->parameters; }

}  // namespace neutralsim
