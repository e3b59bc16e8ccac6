#include "metagen/parameters.h"

#include <cmath>

#include "common/answers.h"

bool theta_is_valid(float theta) {
    return theta >= -1.0f && theta / (1.0f + theta) < 1.0f;
}

std::optional<std::string> metagen_parameters_fault(const MetagenParameters& p) {
    if (!std::isfinite(p.theta) || !theta_is_valid(p.theta))
        return answer_fault(metagen_answer::theta, metagen_answer::theta_range, number_text(p.theta));
    if (p.J < 1 || p.J > urn_max_individuals)
        return answer_fault(metagen_answer::J, whole_number_range(1, urn_max_individuals).c_str(),
                            std::to_string(p.J));
    return std::nullopt;
}
