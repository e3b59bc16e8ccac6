// The metacommunity generator's work: urn samples of J individuals governed by theta,
// each ranked by abundance and added, in percent of J, into per-rank sums; after the
// last run the sums become the mean rank-abundance curve.
//
// Each individual added to a sample of j founds a new species with probability
// theta/(j + theta) and otherwise copies the species of one of the j already drawn.
// The order of the draws and the precision of every step fix the file for a seed.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "core/precision.h"
#include "stream/ran2_batch.h"
#include "models/metagen/parameters.h"

namespace neutralsim {

struct UrnTables {
    // Labels start at 1, so entry 0 never holds a species. 10000 entries to start with;
    // a run that founds more species grows the tables, since they must hold every label.
    std::vector<float> abundance;
    std::vector<float> rank_sum;    // entry i: sum over runs of the percentage at rank i + 1
    std::vector<int32_t> sample;    // species label of each individual, in drawing order
    // The same in every run, so worked out once (fewer operations than one run):
    std::vector<float> founding;    // entry j: p = theta/(fj + theta), single precision
    std::vector<float> percent_of;  // entry a: a x 100.0 / J in double, rounded to single
    int32_t nspecies = 0;           // largest number of species of any run so far
    int32_t run_species = 0;        // species founded in the current (or last) run
};

inline constexpr int32_t urn_table_entries = 10000;

void urn_prepare(UrnTables& tables, int32_t J, float theta);

// Makes room for labels up to `label` in abundance and rank_sum (a run that founds
// more than 9999 species), doubling the tables; entries added are 0.
void grow_urn_tables(UrnTables& tables, int32_t label);

// Counts the sample into the abundances of its labels, growing the tables first when
// the run founded more species than they hold.
void tally_urn_sample(UrnTables& tables);

// Forced inline, like the community dynamics, so that the stream's state stays in
// registers in the loop that owns it.
//
// One individual j (p = founding[j]) by the plain steps: u is drawn until u + p < 1,
// then w; w in (u, u + p] founds species ++run_species, otherwise the individual copies
// one drawn before (draw_copied_label). Returns the label.
//
// The found-or-copy test is one branch on both comparisons: w > u alone is a coin toss
// that the processor would mispredict half the time, while a founding (w in (u, v]) is
// as rare as p. The empty asm keeps the first comparison a value, so that the compiler
// cannot split the test back into two branches.
// The copy of one of the j individuals drawn so far: r is drawn until
// k = (int)(fj r + 1) lies in 1..j; the label of the k-th individual.
template <class Draw>
[[gnu::always_inline]] inline int32_t draw_copied_label(const int32_t* sample, int32_t j, Draw& draw) {
    const float fj = static_cast<float>(j);
    int32_t k;
    do {
        const float scaled = fj * draw();  // rounded on its own, then + 1
        k = static_cast<int32_t>(scaled + 1.0f);
    } while ((k < 1) | (k > j));
    return sample[k - 1];
}

template <class Draw>
[[gnu::always_inline]] inline int32_t draw_individual(const int32_t* sample, int32_t j, float p, int32_t& run_species,
                                                      Draw& draw) {
    float u, v;
    do {
        u = draw();
        v = u + p;
    } while (v >= 1.0f);  // the interval (u, v] must lie below 1
    const float w = draw();
    auto above = static_cast<uint32_t>(w > u);
    asm("" : "+r"(above));
    if (above & static_cast<uint32_t>(w <= v)) return ++run_species;
    return draw_copied_label(sample, j, draw);
}

// While founding is likely (p from urn_window_from on: the first individuals of a
// sample, or all of them when J is small next to theta) the plain steps' branches are
// coin tosses, each mispredicted about as often as p, and a misprediction costs about
// as much as a draw. A stream that shows the values ahead lets the individual be read
// off a window of them instead: the first of urn_window_tries values that is accepted
// as u (found from all their tests at once), the value after it as w, the next as r;
// whether w founds picks the label and how many values are taken, by arithmetic
// rather than a branch. The draws, their order and the sample are those of the plain
// steps; where the window does not settle the individual (no u accepted among them,
// or an r outside 1..j, both rare) the plain steps go on from where the window ended.
inline constexpr float urn_window_from = 0.05f;
inline constexpr int32_t urn_window_tries = 8;
inline constexpr int32_t urn_window_values = urn_window_tries + 2;

template <class Draw>
[[gnu::always_inline]] inline int32_t draw_individual_from_window(const int32_t* sample, int32_t j, float p,
                                                                  int32_t& run_species, Draw& draw) {
    const float* x = draw.upcoming();
    uint32_t accepted = 0;
    for (int32_t i = 0; i < urn_window_tries; ++i) accepted |= static_cast<uint32_t>(x[i] + p < 1.0f) << i;
    if (accepted == 0) [[unlikely]] {
        draw.take(urn_window_tries);
        return draw_individual(sample, j, p, run_species, draw);
    }
    const auto i = static_cast<int32_t>(std::countr_zero(accepted));
    const float u = x[i], v = u + p, w = x[i + 1];
    const uint32_t founds = static_cast<uint32_t>(w > u) & static_cast<uint32_t>(w <= v);
    const float scaled = static_cast<float>(j) * x[i + 2];  // rounded on its own, then + 1
    const auto k = static_cast<int32_t>(scaled + 1.0f);
    const uint32_t valid = static_cast<uint32_t>(k >= 1) & static_cast<uint32_t>(k <= j);
    if ((founds | valid) == 0) [[unlikely]] {
        draw.take(i + 3);
        return draw_copied_label(sample, j, draw);
    }
    // Read at k clamped into 1..j: the value counts only when the individual copies.
    const int32_t copied = sample[std::min(std::max(k, 1), j) - 1];
    run_species += static_cast<int32_t>(founds);
    draw.take(i + 3 - static_cast<int32_t>(founds));
    return copied + ((run_species - copied) & -static_cast<int32_t>(founds));
}

// Reading ahead in a large sample. A copy reads one of the j individuals drawn so far
// at random; once they no longer fit in the processor's second-level cache most of
// those reads wait for memory. Where founding is rare an individual takes three draws,
// u, w and r, so the r of the individual urn_prefetch_individuals later is likely the
// value 3 urn_prefetch_individuals + 2 draws ahead: the individual it would copy (near
// enough, j grows slowly) is asked for now. Only a hint: it changes no draw and no
// result.
inline constexpr int32_t urn_prefetch_from = 1 << 18;
inline constexpr int32_t urn_prefetch_individuals = 8;

template <class Draw>
[[gnu::always_inline]] inline void prefetch_copied(const int32_t* sample, int32_t j, const Draw& draw) {
    const float r = draw.ahead(3 * urn_prefetch_individuals + 2);
    __builtin_prefetch(sample + static_cast<int32_t>(static_cast<float>(j) * r));
}

// Draws one sample into tables.sample[0..J-1], then counts each individual into the
// abundance of its label (the tally; whole numbers, so the order of the additions
// does not matter), and sets tables.run_species. The abundances of the previous run
// must have been cleared. After every block of urn_poll_block individuals (and at the
// end) it calls poll(individuals drawn so far), so a caller can show progress or stop
// a long sample; the poll sees no draw.
inline constexpr int32_t urn_poll_block = 1 << 16;

struct NoUrnPoll {
    void operator()(int32_t) const {}
};

template <class Draw, class Poll = NoUrnPoll>
[[gnu::always_inline]] inline void draw_urn_sample(UrnTables& tables, Draw& draw, Poll&& poll = {}) {
    int32_t* sample = tables.sample.data();
    const float* founding = tables.founding.data();
    const auto J = static_cast<int32_t>(tables.sample.size());
    int32_t run_species = 1;
    sample[0] = 1;  // the first individual founds species 1 without a draw
    int32_t j = 1;
    for (;;) {
        const int32_t block_end = std::min(J, j + urn_poll_block);
        for (; j < block_end; ++j) {
            const float p = founding[j];
            if constexpr (DrawsAhead<Draw>) {
                if (j >= urn_prefetch_from) prefetch_copied(sample, j, draw);
            }
            if constexpr (DrawsInWindows<Draw>) {
                if (p >= urn_window_from && draw.available() >= urn_window_values) {
                    sample[j] = draw_individual_from_window(sample, j, p, run_species, draw);
                    continue;
                }
            }
            sample[j] = draw_individual(sample, j, p, run_species, draw);
        }
        poll(j);
        if (j == J) break;
    }
    tables.run_species = run_species;
    tally_urn_sample(tables);
}

// Ranks the run's species in decreasing order of abundance and adds their
// percentages of J into rank_sum.
void rank_urn_sample(UrnTables& tables);

// Sets the abundances of the last run's labels back to 0; entries above them were
// never set.
void clear_urn_tally(UrnTables& tables);

template <class Draw, class Poll = NoUrnPoll>
[[gnu::always_inline]] inline void urn_run(UrnTables& tables, Draw& draw, Poll&& poll = {}) {
    clear_urn_tally(tables);
    draw_urn_sample(tables, draw, poll);
    rank_urn_sample(tables);
}

// The mean percentage at ranks 1..nspecies: rank_sum divided by nruns in single precision.
std::vector<float> urn_rank_means(const UrnTables& tables, int32_t nruns);

}  // namespace neutralsim
