#include "models/commsim/community.h"

namespace neutralsim {

void Slots::assign(int32_t J, int32_t nspecies) {
    const auto slots = static_cast<std::size_t>(J);
    size_ = J;
    narrow_ = nspecies <= INT16_MAX;
    narrow_slots_.assign(narrow_ ? slots : 0, -1);
    wide_slots_.assign(narrow_ ? 0 : slots, -1);
}

std::vector<int32_t> Slots::species() const {
    if (narrow_) return {narrow_slots_.begin(), narrow_slots_.end()};
    return wide_slots_;
}

void Slots::set(const std::vector<int32_t>& species) {
    for (std::size_t slot = 0; slot < species.size(); ++slot) {
        if (narrow_)
            narrow_slots_[slot] = static_cast<int16_t>(species[slot]);
        else
            wide_slots_[slot] = species[slot];
    }
}

Community make_community(int32_t J, int32_t D, int32_t nspecies) {
    Community c;
    c.J = J;
    c.D = D;
    const auto slots = static_cast<std::size_t>(J);
    c.community.assign(J, nspecies);
    c.abundance.assign(static_cast<std::size_t>(nspecies), 0.0f);
    c.vacancies.assign(D > 0 ? static_cast<std::size_t>(D) : 0, 0);
    c.newborns.assign(D > 0 ? static_cast<std::size_t>(D) : 0, 0);
    c.vacancy_bits.assign((slots + 63) / 64, 0);
    return c;
}

}  // namespace neutralsim
