// Independent local simulations on one stream: each fills the community from the
// metacommunity, runs icycles birth-death cycles and adds its final community's
// statistics into the run totals; the stream runs on from one simulation to the next.
// The hooks of `observers` are called between cycles, never inside one, so they see no
// draw and change none.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/poll_clock.h"
#include "models/commsim/dynamics.h"
#include "models/commsim/parameters.h"
#include "models/commsim/totals.h"
#include "neutralsim/errors.h"
#include "neutralsim/observers.h"

namespace neutralsim {

// Units of work of the whole job: one for each fill and one for each cycle.
inline int64_t simulation_work(int32_t nruns, int32_t icycles) {
    return static_cast<int64_t>(std::max(nruns, 0)) * (1 + std::max<int64_t>(icycles, 0));
}

// The hooks of one job and where the job stands: the work done, when the next poll is
// due, which snapshots are asked for.
class JobEvents {
public:
    JobEvents(const CommsimParameters& p, const Observers& observers)
        : observers_(observers),
          total_work_(simulation_work(p.nruns, p.icycles)),
          nruns_(p.nruns),
          every_(observers.cycles ? std::max(observers.every_cycles, 0) : 0),
          clock_(observers.poll_seconds, static_cast<bool>(observers.poll)) {}

    // The work of a fill or a cycle is done.
    int64_t advance() { return ++work_done_; }

    // The work at which the next event falls due after cycle `cycle` of a run whose
    // fill ended at run_start: a snapshot or a poll, whichever comes first.
    int64_t next_event(int64_t run_start, int32_t cycle) const {
        const int64_t snapshot = every_ > 0 ? run_start + (cycle / every_ + 1) * int64_t{every_} : INT64_MAX;
        return std::min(snapshot, clock_.next_look());
    }

    // Calls the hooks that are due after cycle `cycle` (0: the fill) of run `run`.
    void handle(int32_t run, int32_t cycle, std::span<const float> abundance) {
        if (every_ > 0 && cycle % every_ == 0) observers_.cycles(run, cycle, abundance);
        if (!clock_.due(work_done_)) return;
        clock_.look(work_done_);
        if (!observers_.poll(JobStatus{work_done_, total_work_, run + 1, nruns_})) throw Cancelled();
    }

    void run_ended(int32_t run, std::span<const float> abundance) const {
        if (observers_.run_end) observers_.run_end(run, abundance);
    }

private:
    const Observers& observers_;
    int64_t total_work_;
    int64_t work_done_ = 0;
    int32_t nruns_;
    int32_t every_;
    PollClock clock_;
};

// Cycles 1..icycles of run `run`, whose fill ended at work run_start, with the hooks
// that fall due between them.
template <class Slot, class Draw>
[[gnu::always_inline]] inline void run_cycles(int32_t run, int32_t icycles, float m, const SpeciesSampler& sampler,
                                              Community& community, Draw& draw, JobEvents& events,
                                              int64_t run_start) {
    const std::span<const float> abundance(community.abundance);
    const SpeciesSearch search(sampler);
    const CyclePlan plan = plan_cycles(community, m, DrawsInWindows<Draw>);
    // One comparison per cycle covers every hook.
    int64_t event = events.next_event(run_start, 0);
    for (int32_t cycle = 1; cycle <= icycles; ++cycle) {
        run_cycle_on<Slot>(community, search, m, plan, draw);
        if (events.advance() >= event) [[unlikely]] {
            events.handle(run, cycle, abundance);
            event = events.next_event(run_start, cycle);
        }
    }
}

// One simulation: the fill, then icycles cycles. Forced inline into the function that
// owns the stream, so that `draw` can stay in registers. A large community's cycles
// read its slots ahead (see SlotPrefetchingDraw) when the stream knows its values
// ahead.
template <class Draw>
[[gnu::always_inline]] inline void simulate_run(int32_t run, const CommsimParameters& p, const SpeciesSampler& sampler,
                                                Community& community, Draw& draw, JobEvents& events) {
    std::fill(community.abundance.begin(), community.abundance.end(), 0.0f);
    fill_community(community, sampler, draw);
    const int64_t run_start = events.advance();
    events.handle(run, 0, community.abundance);
    // The cycles on the community's slot width, drawing through cycle_draw.
    auto cycles_through = [&](auto& cycle_draw) __attribute__((always_inline)) {
        if (community.community.narrow())
            run_cycles<int16_t>(run, p.icycles, p.m, sampler, community, cycle_draw, events, run_start);
        else
            run_cycles<int32_t>(run, p.icycles, p.m, sampler, community, cycle_draw, events, run_start);
    };
    if constexpr (DrawsAhead<Draw>) {
        if (community.J >= slot_prefetch_from) {
            SlotPrefetchingDraw<Draw> prefetching(draw, community);
            cycles_through(prefetching);
            return;
        }
    }
    cycles_through(draw);
}

// All the simulations of a job. `community`, `tallies` and `totals` must be sized for
// the parameters and the sampler; totals are added to, never reset.
template <class Real, class Draw>
[[gnu::always_inline]] inline void simulate_runs(const CommsimParameters& p, const SpeciesSampler& sampler,
                                                 Community& community, RunTallies& tallies,
                                                 RunTotals<Real>& totals, Draw& draw,
                                                 const Observers& observers) {
    JobEvents events(p, observers);
    for (int32_t run = 0; run < p.nruns; ++run) {
        simulate_run(run, p, sampler, community, draw, events);
        add_run_statistics(community, tallies, totals);
        events.run_ended(run, community.abundance);
    }
}

}  // namespace neutralsim
