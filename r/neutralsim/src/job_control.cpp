#include "job_control.h"

#include <algorithm>
#include <csignal>
#include <cstdio>


#include <R_ext/Print.h>
#include <R_ext/Utils.h>

namespace {
constexpr double draw_interval = 0.25;  // seconds between redraws of the progress line

void check_interrupt(void*) { R_CheckUserInterrupt(); }

// True when R has an interrupt pending. R_CheckUserInterrupt acts on it (and jumps)
// only inside R_ToplevelExec's context, which reports the jump as FALSE.
bool interrupt_pending() { return R_ToplevelExec(check_interrupt, nullptr) == FALSE; }
}  // namespace

RJobControl::RJobControl(const char* name, bool show_progress, int32_t interrupt_at_poll)
    : name_(name), show_(show_progress), interrupt_at_poll_(interrupt_at_poll), last_draw_(Clock::now()) {}

RJobControl::~RJobControl() { finish(); }

void RJobControl::attach(Observers& observers) {
    observers.poll = [this](const JobStatus& status) { return poll(status); };
    // Often enough that Ctrl-C stops a job well within half a second; each look costs
    // about a microsecond.
    observers.poll_seconds = 0.02;
}

bool RJobControl::poll(const JobStatus& status) {
    if (++polls_ == interrupt_at_poll_) std::raise(SIGINT);
    if (interrupt_pending()) return false;
    if (!show_) return true;
    const Clock::time_point now = Clock::now();
    if (std::chrono::duration<double>(now - last_draw_).count() < draw_interval) return true;
    last_draw_ = now;
    const double share =
        std::min(1.0, static_cast<double>(status.work_done) / static_cast<double>(std::max<int64_t>(status.total_work, 1)));
    char line[120];
    const int length =
        std::snprintf(line, sizeof line, "%s: run %d of %d, %5.1f%% done", name_, status.run, status.nruns, 100.0 * share);
    // Pad over what a longer earlier line showed beyond this one.
    REprintf("\r%s%*s", line, std::max(0, drawn_length_ - length), "");
    drawn_length_ = std::max(drawn_length_, length);
    return true;
}

void RJobControl::finish() {
    if (drawn_length_ == 0) return;
    REprintf("\r%*s\r", drawn_length_, "");
    drawn_length_ = 0;
}

cpp11::writable::list job_succeeded(SEXP value) {
    using namespace cpp11::literals;
    return cpp11::writable::list({"status"_nm = cpp11::writable::strings({"ok"}), "value"_nm = value});
}

namespace {
cpp11::writable::list failure(const char* status, const std::string& message, const std::string& subject = {},
                              const std::string& value = {}) {
    using namespace cpp11::literals;
    return cpp11::writable::list({"status"_nm = cpp11::writable::strings({status}),
                                  "message"_nm = cpp11::writable::strings({message}),
                                  "subject"_nm = cpp11::writable::strings({subject}),
                                  "value"_nm = cpp11::writable::strings({value})});
}

const char* kind_of(const neutralsim::Error& fault) {
    if (dynamic_cast<const neutralsim::ParameterError*>(&fault)) return "parameter";
    if (dynamic_cast<const neutralsim::FileError*>(&fault)) return "file";
    if (dynamic_cast<const neutralsim::ResourceError*>(&fault)) return "resource";
    return "data";
}
}  // namespace

cpp11::writable::list job_failed(const neutralsim::Error& fault) {
    return failure(kind_of(fault), fault.what(), fault.subject(), fault.value());
}

cpp11::writable::list job_out_of_memory(const std::string& message) { return failure("memory", message); }

cpp11::writable::list job_interrupted() { return failure("interrupted", ""); }
