// The local community: J slots, each holding the species of one individual, the
// abundance of every species of the metacommunity, and the bookkeeping that lets a
// birth-death cycle cost O(D) instead of O(J). The dynamics (dynamics.h) change it; the
// per-run statistics read its abundances when a simulation ends.
#pragma once

#include <cstdint>
#include <vector>

#include "core/precision.h"

namespace neutralsim {

// The species in each slot, -1 marking a vacancy. Held in 16 bits when every species
// number fits (fewer than 2^15 species, as nearly every metacommunity has), otherwise
// in 32: the slot draws read slots at random, so in a large community half the bytes
// is about half the waits for memory. The dynamics work on the array itself (data<Slot>
// with Slot the width in use); the rest reads species numbers.
class Slots {
public:
    // J vacant slots for species 0..nspecies - 1.
    void assign(int32_t J, int32_t nspecies);
    bool narrow() const { return narrow_; }
    template <class Slot>
    Slot* data();
    int32_t size() const { return size_; }
    int32_t operator[](int32_t slot) const { return narrow_ ? narrow_slots_[slot] : wide_slots_[slot]; }
    // Every slot's species, in slot order.
    std::vector<int32_t> species() const;
    // Sets every slot (for tests that start from a given community).
    void set(const std::vector<int32_t>& species);

private:
    bool narrow_ = true;
    int32_t size_ = 0;
    std::vector<int16_t> narrow_slots_;
    std::vector<int32_t> wide_slots_;
};

template <>
inline int16_t* Slots::data<int16_t>() {
    return narrow_slots_.data();
}
template <>
inline int32_t* Slots::data<int32_t>() {
    return wide_slots_.data();
}

struct Community {
    int32_t J = 0;  // slots
    int32_t D = 0;  // deaths per cycle
    Slots community;               // species in each slot; -1 marks a vacancy
    std::vector<float> abundance;  // individuals of each species (nspecies entries)

    // Bookkeeping that changes no draw. vacancies: the slots emptied in the current
    // cycle, in the order of the deaths; newborns: the species that fill them, in
    // increasing slot order, held back until the refill ends (see run_cycle).
    std::vector<int32_t> vacancies;
    std::vector<int32_t> newborns;
    // One bit per slot, set for this cycle's vacancies when there are many of them:
    // reading the set bits word by word visits them in increasing slot order.
    std::vector<uint64_t> vacancy_bits;
};

// An empty community (every slot vacant, every abundance 0) of J slots for D deaths per
// cycle and nspecies species. Throws std::bad_alloc when it does not fit in memory.
Community make_community(int32_t J, int32_t D, int32_t nspecies);

}  // namespace neutralsim
