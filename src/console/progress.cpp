#include "console/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace neutralsim::console {

namespace {
constexpr double draw_interval = 0.25;  // seconds between redraws

void format_duration(double seconds, char* text, std::size_t size) {
    const auto whole = static_cast<long long>(seconds + 0.5);
    if (whole >= 3600)
        std::snprintf(text, size, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, size, "%lld:%02lld", whole / 60, whole % 60);
}
}  // namespace

bool Progress::standard_error_is_terminal() { return isatty(STDERR_FILENO) == 1; }

Progress::Progress(const char* program, int64_t total_work, bool show)
    : program_(program),
      total_work_(std::max<int64_t>(total_work, 1)),
      show_(show),
      start_(Clock::now()),
      last_draw_(start_) {}

Progress::~Progress() { finish(); }

void Progress::show(int64_t work_done, int32_t run, int32_t nruns) {
    if (!show_) return;
    const Clock::time_point now = Clock::now();
    if (std::chrono::duration<double>(now - last_draw_).count() < draw_interval) return;
    last_draw_ = now;

    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double share = std::min(1.0, static_cast<double>(work_done) / static_cast<double>(total_work_));
    char elapsed_text[32], left_text[32];
    format_duration(elapsed, elapsed_text, sizeof elapsed_text);
    if (share > 0) format_duration(elapsed / share - elapsed, left_text, sizeof left_text);
    char line[160];
    const int length = std::snprintf(line, sizeof line, "%s: run %d of %d, %5.1f%% done, %s elapsed, %s%s left",
                                     program_, run, nruns, 100.0 * share, elapsed_text,
                                     share > 0 ? "about " : "", share > 0 ? left_text : "unknown time");
    // Pad over what the previous line showed beyond this one.
    std::fprintf(stderr, "\r%s%*s", line, std::max(0, drawn_length_ - length), "");
    std::fflush(stderr);
    drawn_length_ = std::max(drawn_length_, length);
}

void Progress::finish() {
    show_ = false;
    if (drawn_length_ == 0) return;
    // Blank the line and return to its start.
    std::fprintf(stderr, "\r%*s\r", drawn_length_, "");
    std::fflush(stderr);
    drawn_length_ = 0;
}

}  // namespace neutralsim::console
