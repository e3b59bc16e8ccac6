#include "models/commsim/parameters.h"

#include <cmath>
#include <cstdio>

#include "core/text.h"
#include "neutralsim/errors.h"
#include "stream/ran2.h"

namespace neutralsim {

void check_deaths(int32_t D, int32_t J) {
    if (D <= J) return;
    char range[96];
    std::snprintf(range, sizeof range, "at most %d deaths, the size of the community", J);
    throw ParameterError(answer_fault(commsim_answer::D, range, std::to_string(D)), "D", std::to_string(D));
}

void check_parent(int32_t D, int32_t J, float m) {
    if (D != J || m > ran2_constants::cap) return;
    char message[320];
    std::snprintf(message, sizeof message,
                  "%s: %d deaths in a community of %d leave no parent for a local birth; use "
                  "fewer deaths, or m = 1 so that every vacancy takes an immigrant (got m = %g)",
                  commsim_answer::D, D, J, static_cast<double>(m));
    throw ParameterError(message, "D", std::to_string(D));
}

void check_commsim_parameters(const CommsimParameters& p) {
    if (p.J < 1 || p.J > commsim_max_individuals)
        throw ParameterError(answer_fault(commsim_answer::J, whole_number_range(1, commsim_max_individuals).c_str(),
                                          std::to_string(p.J)),
                             "J", std::to_string(p.J));
    check_deaths(p.D, p.J);
    if (!std::isfinite(p.m))
        throw ParameterError(answer_fault(commsim_answer::m, commsim_answer::m_range, number_text(p.m)), "m",
                             number_text(p.m));
    check_parent(p.D, p.J, p.m);
}

}  // namespace neutralsim
