// Two things a long job needs from the clock.
//
// PollClock decides, from hot loops, when to look at the job: the loop reports its work
// done so far (cycles, individuals), and due() is one comparison until enough work has
// been done, at the pace seen so far, for the next look to come about one interval
// after the last. An inactive clock is never due.
//
// Progress shows the run, the share done, the time elapsed and an estimate of the time
// left on standard error when it is a terminal, redrawn in place at most four times a
// second and erased at the end. When standard error is not a terminal nothing is ever
// written. Standard output and the files are never touched.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

class PollClock {
public:
    PollClock(double interval_seconds, bool active);
    bool due(int64_t work_done) const { return work_done >= next_look_; }
    // The work at which the next look is due.
    int64_t next_look() const { return next_look_; }
    // Records a look at work_done and works out when the next one is due.
    void look(int64_t work_done);

private:
    using Clock = std::chrono::steady_clock;
    double interval_;
    int64_t next_look_;
    int64_t last_look_work_ = 0;
    Clock::time_point last_look_;
};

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
