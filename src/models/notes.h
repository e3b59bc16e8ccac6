// Notes about parameters that the models accept but whose results may mislead, as one
// line of text each: the programs print them on standard error, the R package gives
// them as warnings. Nothing else changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace neutralsim {

// Both programs add each run's values into single-precision sums, as their files fix.
// Past about 10^5 runs those sums lose accuracy (10^7 runs of J = 10 leave a rank mean
// 11% off); up to it they are accurate.
inline constexpr int32_t most_runs_added_accurately = 100000;

// The note for `nruns` runs, when there are more than that.
std::optional<std::string> many_runs_note(int32_t nruns);

// The relaxation time of a local community, in cycles. A fill from the metacommunity
// starts every species at its mean abundance, so the slowest mode that matters is the
// second; with one death a cycle it decays by (2/J)(m + (1 - m)/(J - 1)) a cycle, and
// D deaths a cycle take it about D times as fast:
// tau_2 = J / (2 D (m + (1 - m)/(J - 1))), about J/(2 D m) when m J >> 1.
// m is taken as the dynamics use it: below 0 as 0, above 1 as 1. Needs J >= 2, D >= 1.
double relaxation_cycles(int32_t J, int32_t D, float m);

// Richness and the rank curve settle after about this many relaxation times.
inline constexpr double relaxation_times_to_settle = 5.0;

// The note for simulations of `icycles` cycles, when they end before the community has
// settled. None when nothing is simulated (no runs, or no deaths, so that nothing
// changes) or when a community of one individual has nothing to settle.
std::optional<std::string> short_run_note(int32_t nruns, int32_t icycles, int32_t J, int32_t D, float m);


// The note for an immigration probability outside [0, 1], which the dynamics take as 0
// (below) or 1 (above): the report still shows m as given.
std::optional<std::string> clamped_m_note(float m);

}  // namespace neutralsim
