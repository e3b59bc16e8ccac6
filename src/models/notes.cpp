#include "models/notes.h"

#include <cmath>
#include <cstdio>

#include "core/text.h"

namespace neutralsim {

std::optional<std::string> many_runs_note(int32_t nruns) {
    if (nruns <= most_runs_added_accurately) return std::nullopt;
    char text[256];
    std::snprintf(text, sizeof text,
                  "note: the results of %d runs are added up in single precision, which loses "
                  "accuracy past %d runs (at 10^7 runs a rank mean can be 11%% off); use at most %d runs per file",
                  nruns, most_runs_added_accurately, most_runs_added_accurately);
    return text;
}

double relaxation_cycles(int32_t J, int32_t D, float m) {
    const double share = std::fmin(std::fmax(static_cast<double>(m), 0.0), 1.0);
    const double rate = share + (1.0 - share) / (J - 1.0);
    return J / (2.0 * D * rate);
}

std::optional<std::string> short_run_note(int32_t nruns, int32_t icycles, int32_t J, int32_t D, float m) {
    if (nruns <= 0 || D <= 0 || J < 2) return std::nullopt;
    const double tau = relaxation_cycles(J, D, m);
    const double needed = std::ceil(relaxation_times_to_settle * tau);
    if (icycles >= needed) return std::nullopt;
    char text[256];
    std::snprintf(text, sizeof text,
                  "note: %d cycles are fewer than %.0f relaxation times of this community (%.1f "
                  "cycles each); its richness and rank curve settle after about %.0f cycles",
                  icycles, relaxation_times_to_settle, tau, needed);
    return text;
}

std::optional<std::string> clamped_m_note(float m) {
    if (!(m < 0.0f || m > 1.0f)) return std::nullopt;
    return "note: m = " + number_text(m) + " acts as " + (m < 0.0f ? "0" : "1") +
           ": the probability of immigration is taken as " + (m < 0.0f ? "0 (no immigrants)" : "1 (every vacancy an immigrant)") +
           "; the report shows m as given";
}

}  // namespace neutralsim
