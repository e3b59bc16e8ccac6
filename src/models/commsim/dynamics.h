// The community dynamics: the initial fill from the metacommunity and the birth-death
// cycles. Every random draw of the simulator is made here, through `draw`, a callable
// that returns the next value of the stream (ran2 on the program's seed; a test can
// script the values). The order of the draws is part of the contract:
// - fill: one species draw per slot, slots in increasing order;
// - cycle: the death draws (tries at vacant slots included) in death order, then for
//   each vacancy in increasing slot order its decision draw, followed by the parent
//   tries of a local birth or the one species draw of an immigrant.
//
// A cycle costs O(D) apart from its draws: the snapshot of `parents` is the community
// itself while the refill holds its newborns back (see run_cycle), so nothing is
// copied, and the refill visits the vacated slots in increasing order instead of
// scanning all J slots. The draws and the results are those of the full copy and the
// full scan. One array of J slots instead of two also halves the memory that the
// random slot draws touch.
//
// The routines are forced inline into the loop that owns the stream's cursor: only
// there can the cursor stay in registers; reached through a pointer, it would be
// reloaded after every store to an int32 array.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "stream/ran2_batch.h"
#include "models/commsim/community.h"
#include "models/commsim/sampler.h"

namespace neutralsim {

// Reading ahead in a large community. Each slot try reads a random slot of J; once the
// slots no longer fit in the processor's second-level cache (from a few hundred
// thousand slots on), most of those reads wait for memory. A stream that knows its
// values ahead (a chunked cursor) lets each draw ask the memory for the slot that the
// value slot_prefetch_distance draws later would pick as a slot try, so that the slot
// has arrived when that draw is made. The request is only a hint: a value that turns
// out to be a decision or a species draw asks for a slot in vain, and no draw and no
// result changes. The values ahead are the stream's own (zeros before its first draw),
// all in 0..1 - 2^-23, so every slot asked for lies in the community.
inline constexpr int32_t slot_prefetch_distance = 32;
inline constexpr int32_t slot_prefetch_from = 1 << 18;  // J at which the requests pay

template <class Draw>
class SlotPrefetchingDraw {
public:
    SlotPrefetchingDraw(Draw& draw, Community& c)
        : draw_(draw),
          slots_(c.community.narrow() ? static_cast<const void*>(c.community.data<int16_t>())
                                      : static_cast<const void*>(c.community.data<int32_t>())),
          width_shift_(c.community.narrow() ? 1 : 2),
          size_(static_cast<float>(c.J)) {}
    float operator()() {
        const auto slot = static_cast<int64_t>(size_ * draw_.ahead(slot_prefetch_distance));
        __builtin_prefetch(static_cast<const char*>(slots_) + (slot << width_shift_));
        return draw_();
    }

private:
    Draw& draw_;
    const void* slots_;
    int32_t width_shift_;  // bytes per slot, as a power of two
    float size_;
};

// A slot whose entry in `array` (the community, or the snapshot of parents) holds a
// species; size is J in single precision. Each try is one draw; a try at a vacancy is
// rejected and repeated.
template <class Slot, class Draw>
[[gnu::always_inline]] inline int32_t draw_occupied_slot(float size, const Slot* array, Draw& draw) {
    for (;;) {
        const float product = size * draw();  // one single multiplication, truncated
        const auto slot = static_cast<int32_t>(product);
        if (array[slot] >= 0) return slot;
    }
}

template <class Slot, class Draw>
[[gnu::always_inline]] inline int32_t draw_occupied_slot(const Community& c, const Slot* array, Draw& draw) {
    return draw_occupied_slot(static_cast<float>(c.J), array, draw);
}

// The species of the newborn of one vacancy: a decision draw, then the parent tries
// of a local birth or the species draw of an immigrant.
template <class Slot, class Draw>
[[gnu::always_inline]] inline int32_t draw_newborn(float size, const Slot* parents, const SpeciesSearch& search,
                                                   float m, Draw& draw) {
    if (draw() >= m) return parents[draw_occupied_slot(size, parents, draw)];  // a decision equal to m: local
    return draw_species(search, draw);
}

// Windows on the draws. Where D is a large share of J many parent tries are rejected
// (D/J of them), and where m is near 1/2 the decision is a coin toss; as branches on
// fresh draws they are mispredicted about as often, and each misprediction costs about
// as much as a draw. A stream that
// shows its values ahead lets a try be settled from a window of slot_window values
// instead: all of them are read as slot tries at once, and the first occupied one is
// found from the bits of the results, so a branch is taken only when none of them is
// occupied. A newborn reads its window every way at once: the decision from the first
// value, the parent search from the ones after it and the immigrant's species from the
// second; the decision selects the result and how many values are taken, by
// arithmetic. Draws, their order and the results are those of the plain steps; where
// a window does not settle the matter (no occupied slot in it, a species search that
// needs more than the guide's step, too few values left in the chunk) the plain steps
// go on from where the window ended.
inline constexpr int32_t slot_window = 4;

// The first occupied slot among the tries on x[0..slot_window - 1]: its position, or
// slot_window when there is none.
template <class Slot>
[[gnu::always_inline]] inline int32_t first_occupied(float size, const Slot* array, const float* x, int32_t* slots) {
    uint32_t occupied = 1u << slot_window;
    for (int32_t i = 0; i < slot_window; ++i) {
        const float product = size * x[i];  // one single multiplication, truncated
        slots[i] = static_cast<int32_t>(product);
        occupied |= static_cast<uint32_t>(array[slots[i]] >= 0) << i;
    }
    return static_cast<int32_t>(std::countr_zero(occupied));
}

template <class Slot, class Draw>
[[gnu::always_inline]] inline int32_t draw_occupied_slot_in_windows(float size, const Slot* array, Draw& draw) {
    while (draw.available() >= slot_window) {
        int32_t slots[slot_window + 1];
        const int32_t i = first_occupied(size, array, draw.upcoming(), slots);
        if (i < slot_window) {
            draw.take(i + 1);
            return slots[i];
        }
        draw.take(slot_window);
    }
    return draw_occupied_slot(size, array, draw);
}

template <class Slot, class Draw>
[[gnu::always_inline]] inline int32_t draw_newborn_in_window(float size, const Slot* parents,
                                                             const SpeciesSearch& search, float m, Draw& draw) {
    if (draw.available() < 1 + slot_window) return draw_newborn(size, parents, search, m, draw);
    const float* x = draw.upcoming();
    const auto local = static_cast<int32_t>(x[0] >= m);  // a decision equal to m: local
    int32_t slots[slot_window + 1];
    slots[slot_window] = 0;  // read (never used) when the window holds no occupied slot
    const int32_t i = first_occupied(size, parents, x + 1, slots);
    const int32_t species = species_guess(search, x[1]);
    const int32_t unsettled = (local & static_cast<int32_t>(i == slot_window)) |
                              ((1 - local) & static_cast<int32_t>(search.cumulative[species] < x[1]));
    if (unsettled) [[unlikely]] {
        draw.take(1);
        if (local) return parents[draw_occupied_slot_in_windows(size, parents, draw)];
        return draw_species(search, draw);
    }
    const int32_t parent = parents[slots[i]];
    draw.take(2 + (i & -local));
    return species + ((parent - species) & -local);
}

// Fills all J slots of an empty community (abundance all 0) from the metacommunity.
template <class Slot, class Draw>
[[gnu::always_inline]] inline void fill_slots(Community& c, const SpeciesSampler& sampler, Draw& draw) {
    Slot* community = c.community.data<Slot>();
    float* abundance = c.abundance.data();
    const SpeciesSearch search(sampler);
    const int32_t J = c.J;
    for (int32_t i = 0; i < J; ++i) {
        const int32_t s = draw_species(search, draw);
        community[i] = static_cast<Slot>(s);
        abundance[s] = abundance[s] + 1.0f;
    }
}

template <class Draw>
[[gnu::always_inline]] inline void fill_community(Community& c, const SpeciesSampler& sampler, Draw& draw) {
    if (c.community.narrow())
        fill_slots<int16_t>(c, sampler, draw);
    else
        fill_slots<int32_t>(c, sampler, draw);
}

// Places the newborns of a refill: newborns[k] is the species of the vacancy that comes
// k-th in increasing slot order, and `slots` holds the `count` distinct vacant slots in
// the order of the deaths. How a slot's place in the order is found depends on how many
// there are; the places themselves never do.
// - one slot (D = 1, the classic model): nothing to find;
// - up to 32 slots: a slot's place is the number of slots below it, counted without
//   branches (a comparison sort would mispredict about half of its branches);
// - a small share of the community: std::sort;
// - otherwise: one bit per slot, read back word by word.
template <class Slot>
[[gnu::always_inline]] inline void place_newborns(Community& c, int32_t* slots, const int32_t* newborns,
                                                  int32_t count, Slot* community) {
    if (count == 1) {
        community[slots[0]] = static_cast<Slot>(newborns[0]);
    } else if (count <= 32) {
        for (int32_t a = 0; a < count; ++a) {
            int32_t place = 0;
            for (int32_t b = 0; b < count; ++b) place += slots[b] < slots[a];
            community[slots[a]] = static_cast<Slot>(newborns[place]);
        }
    } else if (static_cast<int64_t>(count) * 256 < c.J) {
        std::sort(slots, slots + count);
        for (int32_t k = 0; k < count; ++k) community[slots[k]] = static_cast<Slot>(newborns[k]);
    } else {
        uint64_t* bits = c.vacancy_bits.data();
        for (int32_t v = 0; v < count; ++v) bits[slots[v] >> 6] |= uint64_t{1} << (slots[v] & 63);
        const auto words = static_cast<int32_t>(c.vacancy_bits.size());
        int32_t k = 0;
        for (int32_t w = 0; w < words; ++w) {
            for (uint64_t word = bits[w]; word != 0; word &= word - 1)
                community[w * 64 + std::countr_zero(word)] = static_cast<Slot>(newborns[k++]);
            bits[w] = 0;
        }
    }
}

// How a run's cycles take their steps, fixed by J, D and m (and whether the stream
// shows its values ahead), so decided once per run rather than in every cycle.
struct CyclePlan {
    bool deaths_in_step;   // many tries rejected: every death try takes the same steps
    bool newborn_windows;  // many parent tries rejected, or m near 1/2 (see slot_window)
};

inline CyclePlan plan_cycles(const Community& c, float m, bool windows) {
    const bool many_rejected = int64_t{c.D} * 8 >= c.J;
    return {many_rejected, windows && (many_rejected || (m >= 0.2f && m <= 0.8f))};
}

// One birth-death cycle on a full community; leaves a full community. m is the
// immigration probability.
//
// The refill holds its newborns back and places them only after the last vacancy is
// filled: until then every vacancy of the cycle is still -1 in `community`, which is
// therefore exactly the snapshot of parents taken after the deaths. A newborn's slot
// stays vacant during the refill, so it is never the parent of a later newborn of this
// cycle, and no separate copy of the community is needed. The refill's draws go to the
// vacancies in increasing slot order, but which slot that is matters only when the
// newborns are placed, so the order is found then.
template <class Slot, class Draw>
[[gnu::always_inline]] inline void run_cycle_on(Community& c, const SpeciesSearch& search, float m,
                                                const CyclePlan& plan, Draw& draw) {
    Slot* community = c.community.data<Slot>();
    float* abundance = c.abundance.data();
    int32_t* vacancies = c.vacancies.data();
    int32_t* newborns = c.newborns.data();
    const float size = static_cast<float>(c.J);
    const int32_t D = c.D;

    // Deaths. A slot emptied earlier in this cycle is rejected, so D individuals die.
    int32_t count = 0;
    if (plan.deaths_in_step) {
        // Many tries are rejected: every try runs the same steps, a rejected one on a
        // scratch abundance, so that no branch waits on whether the slot was occupied.
        float scratch = 0.0f;
        while (count < D) {
            const float product = size * draw();  // one single multiplication, truncated
            const auto i = static_cast<int32_t>(product);
            const int32_t s = community[i];
            const bool occupied = s >= 0;
            float* dying = occupied ? abundance + s : &scratch;
            asm("" : "+r"(dying));
            *dying = *dying - 1.0f;
            community[i] = -1;
            vacancies[count] = i;
            count += static_cast<int32_t>(occupied);
        }
    } else {
        for (int32_t d = 0; d < D; ++d) {
            const int32_t i = draw_occupied_slot(size, community, draw);
            const int32_t s = community[i];
            abundance[s] = abundance[s] - 1.0f;
            community[i] = -1;
            vacancies[count++] = i;
        }
    }

    // Refill: newborns[k] for the vacancy k-th in increasing slot order.
    const Slot* parents = community;
    for (int32_t k = 0; k < count; ++k) {
        int32_t s;
        if constexpr (DrawsInWindows<Draw>)
            s = plan.newborn_windows ? draw_newborn_in_window(size, parents, search, m, draw)
                                     : draw_newborn(size, parents, search, m, draw);
        else
            s = draw_newborn(size, parents, search, m, draw);
        abundance[s] = abundance[s] + 1.0f;
        newborns[k] = s;
    }
    place_newborns(c, vacancies, newborns, count, community);
}

// One cycle, as run_cycles runs many.
template <class Draw>
[[gnu::always_inline]] inline void run_cycle(Community& c, const SpeciesSampler& sampler, float m, Draw& draw) {
    const CyclePlan plan = plan_cycles(c, m, DrawsInWindows<Draw>);
    if (c.community.narrow())
        run_cycle_on<int16_t>(c, SpeciesSearch(sampler), m, plan, draw);
    else
        run_cycle_on<int32_t>(c, SpeciesSearch(sampler), m, plan, draw);
}

}  // namespace neutralsim
