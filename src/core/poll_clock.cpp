#include "core/poll_clock.h"

#include <algorithm>

namespace neutralsim {

PollClock::PollClock(double interval_seconds, bool active)
    : interval_(interval_seconds),
      next_look_(active ? 1 : std::numeric_limits<int64_t>::max()),
      last_look_(Clock::now()) {}

void PollClock::look(int64_t work_done) {
    const Clock::time_point now = Clock::now();
    const double since_look = std::chrono::duration<double>(now - last_look_).count();
    // Work until the next look, from the pace since the last one.
    const double pace = since_look > 0 ? (work_done - last_look_work_) / since_look : 0.0;
    const auto step = static_cast<int64_t>(std::clamp(pace * interval_, 1.0, 1e15));
    last_look_ = now;
    last_look_work_ = work_done;
    next_look_ = work_done + step;
}

}  // namespace neutralsim
