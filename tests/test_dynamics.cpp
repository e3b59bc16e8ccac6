#include "models/commsim/dynamics.h"
#include "models/commsim/simulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "stream/ran2.h"
#include "stream/ran2_batch.h"
#include "reference_dynamics.h"
#include "scripted_draw.h"

using namespace neutralsim;

namespace {
// A sampler and a community, as a simulation sets them up.
struct Model {
    SpeciesSampler sampler;
    Community community;
    float m;
};

Model model_for(std::vector<float> values, int32_t J, int32_t D, float m) {
    Metacommunity meta;
    for (const float value : values) meta.total = meta.total + value;
    meta.values = std::move(values);
    Model model{make_species_sampler(std::move(meta)), {}, m};
    model.community = make_community(J, D, model.sampler.nspecies);
    return model;
}

template <class Draw>
void fill_model(Model& model, Draw& draw) {
    fill_community(model.community, model.sampler, draw);
}

template <class Draw>
void cycle_model(Model& model, Draw& draw) {
    run_cycle(model.community, model.sampler, model.m, draw);
}

// 19 equal weights: the single-precision cumulative shares end at 1 - 3 * 2^-24, below
// the largest draw 1 - 2^-23.
std::vector<float> nineteen_equal(float trailing_zeros) {
    std::vector<float> values(19, 1.0f);
    for (int i = 0; i < trailing_zeros; ++i) values.push_back(0.0f);
    return values;
}

// Values followed by more than a window of others, which the code must leave unused.
std::vector<float> padded(std::vector<float> values) {
    values.resize(values.size() + 2 * slot_window + 2, 0.999f);
    return values;
}

void expect_consistent(const Model& model) {
    const int32_t nspecies = model.sampler.nspecies;
    std::vector<float> counted(nspecies, 0.0f);
    for (const int32_t s : model.community.community.species()) {
        ASSERT_GE(s, 0);
        ASSERT_LT(s, nspecies);
        counted[s] += 1.0f;
    }
    EXPECT_EQ(counted, model.community.abundance);
}
}  // namespace

TEST(DrawSpecies, TakesTheFirstSpeciesWhoseCumulativeShareIsReached) {
    struct Case {
        const char* name;
        std::vector<float> values;
        float r;
        int32_t expected;
    } cases[] = {
        {"below the first share", {1, 1, 2}, 0.1f, 0},
        {"equal to a share selects it", {1, 1, 2}, 0.25f, 0},
        {"just above a share", {1, 1, 2}, std::nextafter(0.25f, 1.0f), 1},
        {"equal to the second share", {1, 1, 2}, 0.5f, 1},
        {"near the top", {1, 1, 2}, ran2_constants::cap, 2},
        {"first species of weight 0 is never drawn", {0, 1, 1}, ran2_constants::smallest, 1},
        {"middle species of weight 0 is skipped", {1, 0, 1}, std::nextafter(0.5f, 1.0f), 2},
        {"equal to the share before a zero weight", {1, 0, 1}, 0.5f, 0},
        {"one species takes every draw", {7}, ran2_constants::cap, 0},
        {"draw past the last share", nineteen_equal(0), ran2_constants::cap, 18},
        {"past the last share, trailing weights 0", nineteen_equal(2), ran2_constants::cap, 18},
    };
    for (const Case& c : cases) {
        const Model model = model_for(c.values, 4, 1, 0.0f);
        ScriptedDraw draw{c.r};
        EXPECT_EQ(draw_species(model.sampler, draw), c.expected) << c.name;
        EXPECT_EQ(draw.used(), 1u) << c.name;
    }
}

// The search starts from a guide entry and takes its first step without a branch;
// where many shares end in one bucket of the guide (a long tail of rare species, a run
// of zero weights) it must go on. At and just past every share the species drawn must
// be the one a scan from species 0 finds.
TEST(DrawSpecies, AgreesWithAScanFromTheFirstSpeciesAtEveryShare) {
    const std::vector<std::vector<float>> metacommunities = {
        {1000, 1, 1, 1, 1, 1, 1, 1},
        {1, 0, 0, 0, 0, 0, 1},
        {5, 3, 0, 0, 2, 1e-3f, 1e-3f, 1e-3f, 1e-3f, 0, 0},
        nineteen_equal(3),
    };
    for (const std::vector<float>& values : metacommunities) {
        const Model model = model_for(values, 4, 1, 0.0f);
        auto scan = [&](float r) {
            for (int32_t k = 0; k < model.sampler.nspecies; ++k)
                if (r <= model.sampler.meta_cumulative[k]) return k;
            return model.sampler.last_drawable_species;
        };
        std::vector<float> draws = {ran2_constants::smallest, ran2_constants::cap};
        for (const float share : model.sampler.meta_cumulative) {
            for (const float r : {std::nextafter(share, 0.0f), share, std::nextafter(share, 1.0f)})
                if (r > 0.0f && r <= ran2_constants::cap) draws.push_back(r);
        }
        for (const float r : draws) {
            ScriptedDraw draw{r};
            EXPECT_EQ(draw_species(model.sampler, draw), scan(r)) << "r = " << r << ", " << values.size() << " species";
        }
    }
}

TEST(DrawSpecies, CumulativeSharesIgnoreAPowerOfTwoScale) {
    const Model plain = model_for({2, 1, 1}, 4, 1, 0.0f);
    const Model scaled = model_for({50, 25, 25}, 4, 1, 0.0f);
    EXPECT_EQ(plain.sampler.meta_cumulative, (std::vector<float>{0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(scaled.sampler.meta_cumulative, plain.sampler.meta_cumulative);
    const std::vector<float> values = {3.7f, 0.1f, 12.9f, 0.0f, 5.5f};
    std::vector<float> times_1024;
    for (const float value : values) times_1024.push_back(value * 1024.0f);
    EXPECT_EQ(model_for(times_1024, 4, 1, 0.0f).sampler.meta_cumulative,
              model_for(values, 4, 1, 0.0f).sampler.meta_cumulative);
}

TEST(DrawOccupiedSlot, RedrawsUntilItHitsAnOccupiedSlot) {
    Model model = model_for({1}, 4, 1, 0.0f);
    model.community.community.set({-1, 0, -1, 0});
    ScriptedDraw draw{0.1f, 0.6f, 0.3f};  // slots 0 (vacant), 2 (vacant), 1
    EXPECT_EQ(draw_occupied_slot(model.community, model.community.community.data<int16_t>(), draw), 1);
    EXPECT_EQ(draw.used(), 3u);
    ScriptedDraw top{ran2_constants::cap};  // the largest draw gives the last slot
    EXPECT_EQ(draw_occupied_slot(model.community, model.community.community.data<int16_t>(), top), 3);
}

// Why the largest community has 3 x 2^22 - 1 individuals: there the largest draw still
// picks the last slot; one individual more, and it picks the one before.
TEST(DrawOccupiedSlot, TheLargestDrawReachesTheLastSlotUpToTheLargestCommunity) {
    struct Case {
        int32_t J;
        int32_t slot;
    } cases[] = {{commsim_max_individuals, commsim_max_individuals - 1},
                 {commsim_max_individuals + 1, commsim_max_individuals - 1}};
    for (const Case& c : cases) {
        const std::vector<int32_t> occupied(static_cast<std::size_t>(c.J), 0);
        ScriptedDraw top{ran2_constants::cap};
        EXPECT_EQ(draw_occupied_slot(static_cast<float>(c.J), occupied.data(), top), c.slot) << "J = " << c.J;
    }
}

TEST(Cycle, FillTakesOneSpeciesDrawPerSlotInSlotOrder) {
    Model model = model_for({1, 1}, 3, 0, 0.0f);
    ScriptedDraw draw{0.1f, 0.9f, 0.5f};
    fill_model(model, draw);
    EXPECT_EQ(model.community.community.species(), (std::vector<int32_t>{0, 1, 0}));
    EXPECT_EQ(model.community.abundance, (std::vector<float>{2, 1}));
    EXPECT_EQ(draw.left(), 0u);
}

// Slot 1 is refilled first; when slot 2 looks for a parent, slot 1 is still vacant in
// the snapshot and is rejected like slot 2 itself.
TEST(Cycle, NewbornsOfThisCycleAreNeverParents) {
    Model model = model_for({1, 1}, 3, 2, 0.0f);
    ScriptedDraw draw{0.1f, 0.9f, 0.9f,   // fill: species 0, 1, 1
                      0.5f, 0.9f,         // deaths at slots 1 and 2
                      0.5f, 0.1f,         // slot 1: local birth, parent slot 0
                      0.5f, 0.4f, 0.9f, 0.2f};  // slot 2: parent tries at 1, 2, then 0
    fill_model(model, draw);
    cycle_model(model, draw);
    EXPECT_EQ(model.community.community.species(), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(model.community.abundance, (std::vector<float>{3, 0}));
    EXPECT_EQ(draw.left(), 0u);
}

TEST(Cycle, DecisionDrawsChooseBetweenBirthAndImmigration) {
    struct Case {
        const char* name;
        float m;
        float decision;
        std::vector<int32_t> expected;
        std::size_t draws;  // in the cycle
    } cases[] = {
        // Community {0, 1}; slot 0 dies; the refill either copies slot 1 (species 1,
        // parent try 0.6) or takes an immigrant (species 0, from 0.1; 0.6 would give
        // species 0 as well, so a birth taken for an immigrant shows).
        {"decision equal to m is a local birth", 0.5f, 0.5f, {1, 1}, 3},
        {"decision below m is an immigrant", 0.5f, 0.25f, {0, 1}, 3},
        {"m = 0: always a local birth", 0.0f, ran2_constants::smallest, {1, 1}, 3},
        {"m below 0 acts as 0", -3.0f, ran2_constants::smallest, {1, 1}, 3},
        {"m = 1: always an immigrant", 1.0f, ran2_constants::cap, {0, 1}, 3},
        {"m above 1 acts as 1", 7.0f, ran2_constants::cap, {0, 1}, 3},
    };
    for (const Case& c : cases) {
        // death at slot 0, decision, then a parent try at slot 1 or a species draw
        const float third = c.decision >= c.m ? 0.6f : 0.1f;
        const std::vector<float> values = {0.1f, c.decision, third};
        Model model = model_for({3, 1}, 2, 1, c.m);
        ScriptedDraw fill{0.1f, 0.9f};
        fill_model(model, fill);
        ScriptedDraw draw(values);
        cycle_model(model, draw);
        EXPECT_EQ(model.community.community.species(), c.expected) << c.name;
        EXPECT_EQ(draw.used(), c.draws) << c.name;

        // The same values shown ahead (the newborn is read off a window), followed by
        // values that must stay unused.
        Model shown = model_for({3, 1}, 2, 1, c.m);
        ScriptedDraw shown_fill{0.1f, 0.9f};
        fill_model(shown, shown_fill);
        WindowedScriptedDraw windowed(padded(values));
        cycle_model(shown, windowed);
        EXPECT_EQ(shown.community.community.species(), c.expected) << c.name << ", values shown ahead";
        EXPECT_EQ(windowed.used(), c.draws) << c.name << ", values shown ahead";
    }
}

// Where the window does not settle a newborn, the plain steps go on from where it
// ended: a local birth whose window holds no occupied slot, an immigrant whose species
// search needs more than the guide's step, and a chunk with fewer values left than a
// window.
TEST(Cycle, NewbornsOutsideTheirWindowTakeThePlainSteps) {
    struct Case {
        const char* name;
        std::vector<float> metacommunity;
        int32_t J, D;
        float m;
        std::vector<float> fill;
        std::vector<float> cycle;  // every value the cycle must use
        bool pad;                  // values after the cycle's, shown ahead
        std::vector<int32_t> expected;
    } cases[] = {
        // J = 4, community {0, 0, 1, 1}; deaths at slots 0 and 1; slot 0's parent
        // search tries the vacant slots 0, 1, 0, 1 (the whole window), then slot 3.
        {"no occupied slot in the window", {1, 1}, 4, 2, 0.5f, {0.1f, 0.2f, 0.9f, 0.9f},
         {0.1f, 0.3f, 0.9f, 0.1f, 0.3f, 0.1f, 0.3f, 0.9f, 0.9f, 0.6f}, true, {1, 1, 1, 1}},
        // Species 0 of weight 1000 and 7 species of weight 1: the guide's step stops
        // at species 1 for a draw just below the top, which lies in species 7.
        {"species search past the guide's step", {1000, 1, 1, 1, 1, 1, 1, 1}, 2, 1, 0.5f, {0.1f, 0.1f},
         {0.1f, 0.2f, 0.9999f}, true, {7, 0}},
        {"fewer values left than a window", {1, 1}, 4, 2, 0.5f, {0.1f, 0.2f, 0.9f, 0.9f},
         {0.1f, 0.3f, 0.9f, 0.9f, 0.9f, 0.6f}, false, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        for (const bool shown : {false, true}) {
            Model model = model_for(c.metacommunity, c.J, c.D, c.m);
            ScriptedDraw fill(c.fill);
            fill_model(model, fill);
            const std::vector<float> values = c.pad ? padded(c.cycle) : c.cycle;
            if (shown) {
                WindowedScriptedDraw draw(values);
                cycle_model(model, draw);
                EXPECT_EQ(draw.used(), c.cycle.size()) << c.name << ", values shown ahead";
            } else {
                ScriptedDraw draw(c.cycle);
                cycle_model(model, draw);
                EXPECT_EQ(draw.left(), 0u) << c.name;
            }
            EXPECT_EQ(model.community.community.species(), c.expected) << c.name << (shown ? ", values shown ahead" : "");
        }
    }
}

TEST(Cycle, NoDeathsMeansNoDrawsAndNoChange) {
    for (const int32_t D : {0, -5}) {
        Model model = model_for({1, 1}, 3, D, 0.5f);
        ScriptedDraw fill{0.1f, 0.9f, 0.9f};
        fill_model(model, fill);
        ScriptedDraw none{};
        for (int cycle = 0; cycle < 3; ++cycle) cycle_model(model, none);
        EXPECT_EQ(model.community.community.species(), (std::vector<int32_t>{0, 1, 1}));
    }
}

TEST(Cycle, WholeCommunityIsReplacedByImmigrantsWhenDEqualsJAndMIsOne) {
    Model model = model_for({1, 1, 2}, 5, 5, 1.0f);
    CountingRan2 draw{-99};
    fill_model(model, draw);
    for (int cycle = 0; cycle < 100; ++cycle) {
        const long long before = draw.draws;
        cycle_model(model, draw);
        expect_consistent(model);
        // deaths (with their tries) plus exactly two draws per vacancy
        EXPECT_GE(draw.draws - before, 5 + 2 * 5);
    }
}

// The simulator's cycle against the straightforward one, on many small communities:
// after the fill and after every cycle the communities, abundances and streams
// must agree.
TEST(Cycle, MatchesTheStraightforwardCycleDrawForDraw) {
    int32_t case_seed = -2024;
    auto pick = [&case_seed](int32_t n) {
        return static_cast<int32_t>(static_cast<float>(n) * ran2(&case_seed));
    };
    const float m_values[] = {0.0f, 0.1f, 0.5f, 0.9f, 1.0f, -0.5f, 1.5f};
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<float> values(1 + pick(12));
        for (float& value : values) value = pick(4) == 0 ? 0.0f : static_cast<float>(1 + pick(50));
        if (std::accumulate(values.begin(), values.end(), 0.0f) == 0.0f) values[0] = 1.0f;
        // Every tenth metacommunity has too many species for 16-bit slots (the extra
        // ones of weight 0, never drawn).
        if (trial % 10 == 3) values.resize(40000, 0.0f);
        int32_t J = 1 + pick(trial % 3 == 0 ? 400 : 40);
        const float m = m_values[pick(7)];
        int32_t D = pick(J + 1);
        if (trial % 5 == 0) D = std::min(J - 1, 1 + pick(3));  // a few deaths
        if (trial % 50 == 7) {  // more than 32 deaths, a small share of the community
            J = 10000 + pick(2000);
            D = 33 + pick(5);
        }
        if (D == J && !(m > ran2_constants::cap)) D = J - 1;

        Model fast = model_for(values, J, D, m);
        ReferenceCommunity reference;
        reference.J = J;
        reference.D = D;
        reference.m = m;
        reference.meta_cumulative = fast.sampler.meta_cumulative;
        reference.last_drawable_species = fast.sampler.last_drawable_species;

        Ran2 fast_draw(-(trial + 1)), reference_draw(-(trial + 1));
        // The programs' cursor shows its values ahead, so the windowed steps run too.
        Model windowed = model_for(values, J, D, m);
        Ran2 held(-(trial + 1));
        Ran2Cursor cursor(held);

        fill_model(fast, fast_draw);
        fill_model(windowed, cursor);
        reference_fill(reference, reference_draw);
        ASSERT_EQ(fast.community.community.species(), reference.community) << "trial " << trial;
        ASSERT_EQ(windowed.community.community.species(), reference.community) << "trial " << trial;
        for (int cycle = 0; cycle < 60; ++cycle) {
            cycle_model(fast, fast_draw);
            cycle_model(windowed, cursor);
            reference_cycle(reference, reference_draw);
            ASSERT_EQ(fast.community.community.species(), reference.community) << "trial " << trial << " cycle " << cycle;
            ASSERT_EQ(fast.community.abundance, reference.abundance) << "trial " << trial << " cycle " << cycle;
            ASSERT_EQ(fast_draw, reference_draw) << "trial " << trial << " cycle " << cycle;
            ASSERT_EQ(windowed.community.community.species(), reference.community) << "trial " << trial << " cycle " << cycle;
            ASSERT_EQ(windowed.community.abundance, reference.abundance) << "trial " << trial << " cycle " << cycle;
            Ran2 now = held;
            cursor.store(now);
            ASSERT_EQ(now, reference_draw) << "trial " << trial << " cycle " << cycle;
            ASSERT_NO_FATAL_FAILURE(expect_consistent(fast));
        }
    }
}

// A community large enough to read its slots ahead (the programs' simulations from
// slot_prefetch_from individuals on) runs the same simulation as the straightforward
// cycle: the reads ahead are hints and change nothing.
TEST(Cycle, LargeCommunityReadAheadChangesNothing) {
    for (const std::size_t nspecies : {5, 40000}) {  // 16-bit and 32-bit slots
        const int32_t J = slot_prefetch_from + 1001, D = 7;
        std::vector<float> values = {5, 3, 1, 1, 0.5f};
        values.resize(nspecies, 0.0f);
        Model fast = model_for(values, J, D, 0.3f);
        ASSERT_EQ(fast.community.community.narrow(), nspecies < 32768);
        ReferenceCommunity reference;
        reference.J = J;
        reference.D = D;
        reference.m = 0.3f;
        reference.meta_cumulative = fast.sampler.meta_cumulative;
        reference.last_drawable_species = fast.sampler.last_drawable_species;

        const CommsimParameters parameters{1, 40, J, D, 0.3f};
        const Observers none;
        JobEvents events(parameters, none);
        Ran2 held(-5), reference_draw(-5);
        Ran2Cursor cursor(held);
        simulate_run(0, parameters, fast.sampler, fast.community, cursor, events);
        reference_fill(reference, reference_draw);
        for (int32_t cycle = 0; cycle < parameters.icycles; ++cycle) reference_cycle(reference, reference_draw);
        EXPECT_EQ(fast.community.community.species(), reference.community);
        EXPECT_EQ(fast.community.abundance, reference.abundance);
        cursor.store(held);
        EXPECT_EQ(held, reference_draw);
    }
}

// Slots take 16 bits while every species number fits, 32 otherwise, and hold the same
// species either way.
TEST(Slots, AreNarrowWhileEverySpeciesNumberFits) {
    struct Case {
        int32_t nspecies;
        bool narrow;
    } cases[] = {{1, true}, {32767, true}, {32768, false}, {1 << 20, false}};
    for (const Case& c : cases) {
        Community community = make_community(4, 1, c.nspecies);
        EXPECT_EQ(community.community.narrow(), c.narrow) << c.nspecies << " species";
        EXPECT_EQ(community.community.species(), (std::vector<int32_t>{-1, -1, -1, -1}));
        community.community.set({0, c.nspecies - 1, -1, c.nspecies / 2});
        EXPECT_EQ(community.community.species(), (std::vector<int32_t>{0, c.nspecies - 1, -1, c.nspecies / 2}));
        EXPECT_EQ(community.community[1], c.nspecies - 1);
    }
}
