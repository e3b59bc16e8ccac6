// When a long job looks at its hooks. A hot loop reports its work done so far (cycles,
// individuals), and due() is one comparison until enough work has been done, at the
// pace seen so far, for the next look to come about one interval after the last. An
// inactive clock is never due.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

namespace neutralsim {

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

}  // namespace neutralsim
