// The local community: J slots, each holding the species of one individual, the
// abundance of every species of the metacommunity, and the bookkeeping that lets a
// birth-death cycle cost O(D) instead of O(J). The dynamics (dynamics.h) change it; the
// per-run statistics read its abundances when a simulation ends.
#pragma once

#include <cstdint>
#include <vector>

#include "common/precision.h"

struct Community {
    int32_t J = 0;  // slots
    int32_t D = 0;  // deaths per cycle
    std::vector<int32_t> community;  // species in each slot; -1 marks a vacancy
    std::vector<float> abundance;    // individuals of each species (nspecies entries)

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
