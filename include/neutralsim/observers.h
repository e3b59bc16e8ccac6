// What a caller of the library can see of a job while it runs, and how it stops one.
// Every hook is optional; a job with none costs what it cost before the hooks existed
// (one integer comparison per cycle, shared with the poll).
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace neutralsim {

// Where a job stands when it is polled. Units of work: for local simulations one per
// initial fill and one per cycle; for a metacommunity one per individual drawn.
struct JobStatus {
    int64_t work_done;
    int64_t total_work;
    int32_t run;    // the simulation under way, counted from 1
    int32_t nruns;
};

struct Observers {
    // After each simulation: its final abundances, indexed by the metacommunity's
    // species (exactly what the run's statistics tallied). run counts from 0.
    std::function<void(int32_t run, std::span<const float> abundance)> run_end;

    // Every `every_cycles` cycles (0: never), and once right after the initial fill
    // (cycle 0): the current abundances. run counts from 0, cycle is the number of
    // cycles done.
    int32_t every_cycles = 0;
    std::function<void(int32_t run, int32_t cycle, std::span<const float> abundance)> cycles;

    // Called about every poll_seconds of work, from the thread that runs the job. It may
    // show progress; returning false stops the job, which then throws Cancelled
    // (neutralsim/errors.h) and leaves nothing behind.
    std::function<bool(const JobStatus&)> poll;
    double poll_seconds = 0.005;
};

}  // namespace neutralsim
