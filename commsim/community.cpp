#include "commsim/community.h"

Community make_community(int32_t J, int32_t D, int32_t nspecies) {
    Community c;
    c.J = J;
    c.D = D;
    const auto slots = static_cast<std::size_t>(J);
    c.community.assign(slots, -1);
    c.abundance.assign(static_cast<std::size_t>(nspecies), 0.0f);
    c.vacancies.assign(D > 0 ? static_cast<std::size_t>(D) : 0, 0);
    c.newborns.assign(D > 0 ? static_cast<std::size_t>(D) : 0, 0);
    c.vacancy_bits.assign((slots + 63) / 64, 0);
    return c;
}
