// Progress shows the run, the share done, the time elapsed and an estimate of the time
// left on standard error when it is a terminal, redrawn in place at most four times a
// second and erased at the end. When standard error is not a terminal nothing is ever
// written. Standard output and the files are never touched.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

#include "neutralsim/observers.h"

namespace neutralsim::console {

class Progress {
public:
    // program: the name shown; total_work: units of work in the whole job, counted by
    // the caller from 0; show: whether to draw at all.
    Progress(const char* program, int64_t total_work, bool show = standard_error_is_terminal());
    static bool standard_error_is_terminal();
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    bool shown() const { return show_; }
    // Redraws the line if a quarter of a second has passed since the last drawing.
    void show(int64_t work_done, int32_t run, int32_t nruns);
    // Erases the line; nothing more is drawn afterwards.
    void finish();

private:
    using Clock = std::chrono::steady_clock;

    const char* program_;
    int64_t total_work_;
    bool show_;
    Clock::time_point start_, last_draw_;
    int drawn_length_ = 0;
};

// Hooks that only show `progress` (nothing when it is not shown), as the programs do.
inline Observers showing(Progress& progress) {
    Observers observers;
    if (progress.shown())
        observers.poll = [&progress](const JobStatus& status) {
            progress.show(status.work_done, status.run, status.nruns);
            return true;
        };
    return observers;
}

}  // namespace neutralsim::console
