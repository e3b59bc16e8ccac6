#include "commsim/parameters.h"

#include <cmath>
#include <cstdio>

#include "common/answers.h"
#include "common/ran2.h"

std::optional<std::string> deaths_fault(int32_t D, int32_t J) {
    if (D <= J) return std::nullopt;
    char range[96];
    std::snprintf(range, sizeof range, "at most %d deaths, the size of the community", J);
    return answer_fault(commsim_answer::D, range, std::to_string(D));
}

std::optional<std::string> no_parent_fault(int32_t D, int32_t J, float m) {
    if (D != J || m > ran2_constants::cap) return std::nullopt;
    char message[320];
    std::snprintf(message, sizeof message,
                  "%s: %d deaths in a community of %d leave no parent for a local birth; use "
                  "fewer deaths, or m = 1 so that every vacancy takes an immigrant (got m = %g)",
                  commsim_answer::D, D, J, static_cast<double>(m));
    return message;
}

std::optional<std::string> commsim_parameters_fault(const CommsimParameters& p) {
    if (p.J < 1 || p.J > commsim_max_individuals)
        return answer_fault(commsim_answer::J, whole_number_range(1, commsim_max_individuals).c_str(),
                            std::to_string(p.J));
    if (auto fault = deaths_fault(p.D, p.J)) return fault;
    if (!std::isfinite(p.m))
        return answer_fault(commsim_answer::m, commsim_answer::m_range, number_text(p.m));
    return no_parent_fault(p.D, p.J, p.m);
}
