#include "engine/metagen.h"

#include <algorithm>
#include <stdexcept>

#include "common/progress.h"
#include "common/ran2_batch.h"

namespace {
const MetagenParameters& checked(const MetagenParameters& parameters) {
    if (auto fault = metagen_parameters_fault(parameters)) throw ParameterError(*fault);
    return parameters;
}
}  // namespace

MetacommunityDraw::MetacommunityDraw(const MetagenParameters& parameters, int32_t seed)
    : parameters_(checked(parameters)), stream_(seed_word(seed)) {
    urn_prepare(tables_, parameters_.J, parameters_.theta);
}

void MetacommunityDraw::run(const Observers& observers) {
    if (stage_ != Stage::ready) throw std::logic_error("MetacommunityDraw::run: the samples have already been drawn");
    stage_ = Stage::spent;
    const int32_t J = parameters_.J, nruns = parameters_.nruns;
    const int64_t total_work = static_cast<int64_t>(std::max(nruns, 0)) * J;
    PollClock clock(observers.poll_seconds, static_cast<bool>(observers.poll));
    draw_with_hot_cursor(stream_, [&](auto& draw) __attribute__((always_inline)) {
        for (int32_t run = 0; run < nruns; ++run) {
            const int64_t run_start = static_cast<int64_t>(run) * J;
            urn_run(tables_, draw, [&](int32_t drawn) {
                const int64_t work_done = run_start + drawn;
                if (!clock.due(work_done)) return;
                clock.look(work_done);
                if (!observers.poll(JobStatus{work_done, total_work, run + 1, nruns})) throw JobCancelled();
            });
            runs_done_ = run + 1;
        }
    });
    stage_ = Stage::done;
}

std::vector<float> MetacommunityDraw::values() const {
    if (stage_ != Stage::done) throw std::logic_error("MetacommunityDraw::values: the samples have not been drawn");
    return urn_rank_means(tables_, parameters_.nruns);
}
