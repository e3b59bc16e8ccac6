#include "models/metagen/parameters.h"

#include <cmath>

#include "core/text.h"
#include "neutralsim/errors.h"

namespace neutralsim {

bool theta_is_valid(float theta) {
    return theta >= -1.0f && theta / (1.0f + theta) < 1.0f;
}

void check_metagen_parameters(const MetagenParameters& p) {
    if (!std::isfinite(p.theta) || !theta_is_valid(p.theta))
        throw ParameterError(answer_fault(metagen_answer::theta, metagen_answer::theta_range, number_text(p.theta)),
                             "theta", number_text(p.theta));
    if (p.J < 1 || p.J > urn_max_individuals)
        throw ParameterError(answer_fault(metagen_answer::J, whole_number_range(1, urn_max_individuals).c_str(),
                                          std::to_string(p.J)),
                             "J", std::to_string(p.J));
}

}  // namespace neutralsim
