// The exact equilibrium sampler: its draws as scripted, its parameter checks, and its
// communities against theory (Dirichlet-multinomial moments, Ewens' formula, the two
// urns' richness) and against commsim run long past equilibrium.
#include "models/equilibrium.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "models/notes.h"
#include "neutralsim/commsim.h"
#include "analyses/fit/etienne.h"
#include "fit_support.h"
#include "scripted_draw.h"
#include "statistics.h"

using namespace neutralsim;

namespace {
// 2^-31 and 1 - 2^-23: the smallest and largest draws of the stream.
constexpr float lowest_draw = ran2_constants::smallest;
constexpr float highest_draw = ran2_constants::cap;

// A sample mean agrees with theory: within 4 standard errors, or exactly when every
// replicate gave the same value.
void expect_agrees(const Moments& sample, double expected, const std::string& what) {
    if (sample.variance() == 0.0) {
        EXPECT_NEAR(sample.mean(), expected, 1e-6 * std::max(1.0, std::abs(expected))) << what;
    } else {
        EXPECT_LT(std::abs(sample.mean() - expected), 4.0 * sample.standard_error())
            << what << ": mean " << sample.mean() << ", theory " << expected << ", standard error "
            << sample.standard_error();
    }
}

// The share of each species as the sampler draws it: differences of its cumulative shares.
std::vector<double> shares_of(const SpeciesSampler& sampler) {
    std::vector<double> shares;
    double previous = 0.0;
    for (const float cumulative : sampler.meta_cumulative) {
        shares.push_back(static_cast<double>(cumulative) - previous);
        previous = cumulative;
    }
    return shares;
}

// I = m (J - 1) / (1 - m): a survivor is a parent, so immigrants arrive at rate m
// against births from the J - 1 survivors at rate 1 - m. Infinite at m = 1.
double immigration_number(int32_t J, double m) { return m < 1.0 ? m * (J - 1.0) / (1.0 - m) : INFINITY; }

std::vector<float> geometric_weights(int32_t nspecies, float ratio) {
    std::vector<float> weights;
    float weight = 100.0f;
    for (int32_t s = 0; s < nspecies; ++s) {
        weights.push_back(weight);
        weight = weight * ratio;
    }
    return weights;
}
}  // namespace

TEST(DrawIndex, ScriptedDrawsGiveTheirIndex) {
    const struct {
        int32_t n;
        std::vector<float> draws;
        int32_t index;
    } cases[] = {
        {1, {highest_draw}, 0},
        {10, {0.05f}, 0},
        {10, {0.1f}, 1},  // 0.1f lies just above 1/10
        {10, {highest_draw}, 9},
        {4096, {highest_draw}, 4095},
        {4096, {lowest_draw}, 0},
        // Above 2^12 the first draw picks one of 4096 cells, the second the place in it.
        {4097, {0.5f, 0.5f}, 2049},             // (2048 + 0.5) / 4096 x 4097 = 2049.0001
        {8192, {0.5f, 0.25f}, 4096},            // (2048 + 0.25) / 4096 x 8192 = 4096.5
        {8192, {0.5f, 0.5f}, 4097},             // 4097 exactly
        {(1 << 24) - 1, {highest_draw, highest_draw}, (1 << 24) - 2},
        {1 << 24, {highest_draw, highest_draw}, (1 << 24) - 1},
        {1 << 24, {lowest_draw, lowest_draw}, 0},
    };
    for (const auto& c : cases) {
        ScriptedDraw draw(c.draws);
        EXPECT_EQ(draw_index(c.n, draw), c.index) << "n = " << c.n << ", first draw " << c.draws[0];
        EXPECT_EQ(draw.left(), 0u) << "n = " << c.n;
    }
}

// A single draw's 24 bits cannot spread over 3 x 2^22 indices: draws above 1/2 lie
// 2^-24 apart, three quarters of an index, so multiples of 3 would come twice as often
// as the other residues there. With the finer value every residue has a third.
TEST(DrawIndex, LargeRangesAreUniformInTheirLowDigits) {
    const int32_t n = 3 << 22;
    Ran2 stream(seed_word(11));
    const int32_t draws = 30000;
    double count[3] = {};
    for (int32_t i = 0; i < draws; ++i) count[draw_index(n, stream) % 3] += 1.0;
    double chi_square = 0.0;
    for (const double observed : count) chi_square += std::pow(observed - draws / 3.0, 2) / (draws / 3.0);
    EXPECT_LT(chi_square_in_standard_errors(chi_square, 2.0), 4.0) << count[0] << " " << count[1] << " " << count[2];
}

// Scripted draws, in the documented order, give the community they describe.
TEST(Equilibrium, ScriptedDrawsBuildTheCommunity) {
    const std::vector<float> weights = {1, 1, 2};  // cumulative shares 0.25, 0.5, 1
    const struct {
        const char* name;
        EquilibriumModel model;
        std::vector<float> draws;
        std::vector<int32_t> present, abundance;  // labels in order of arrival, their individuals
    } cases[] = {
        {"one individual from theta: no draw", equilibrium_with_theta(1, 0.5, 3.0), {}, {0}, {1}},
        {"one individual from weights: its species draw", equilibrium_with_weights(1, 0.5, weights), {0.3f}, {1},
         {1}},
        {"m = 0: every individual copies the first",
         equilibrium_with_weights(3, 0.0, weights),
         {0.6f, /* j = 1 */ lowest_draw, highest_draw, /* j = 2 */ lowest_draw, 0.7f},
         {2},
         {3}},
        {"m = 1: every individual founds a lineage",
         equilibrium_with_weights(3, 1.0, weights),
         {0.1f, highest_draw, 0.3f, highest_draw, 0.9f},
         {0, 1, 2},
         {1, 1, 1}},
        // J = 2, m = 0.5: I = 1, so individual 1 founds a lineage below 1 / 2.
        {"a decision equal to I / (I + j) copies",
         equilibrium_with_weights(2, 0.5, weights),
         {0.9f, 0.5f, 0.99f},
         {2},
         {2}},
        {"a decision below I / (I + j) founds",
         equilibrium_with_weights(2, 0.5, weights),
         {0.9f, 0.49999997f, 0.2f},
         {2, 0},
         {1, 1}},
        // Copies choose among those placed: the second of three individuals, of species 0.
        {"a copy takes the chosen individual's species",
         equilibrium_with_weights(4, 0.5, weights),
         {0.1f, /* j = 1 founds */ lowest_draw, 0.6f, /* j = 2 copies */ 0.9f, 0.9f,
          /* j = 3 copies individual 1 */ 0.9f, 0.5f},
         {0, 2},
         {1, 3}},
        // theta = 0: the lineages after the first never found a species; they copy one.
        {"theta = 0: one species however many lineages",
         equilibrium_with_theta(3, 1.0, 0.0),
         {/* j = 1 */ 0.5f, lowest_draw, 0.5f, /* j = 2 */ 0.5f, lowest_draw, 0.9f},
         {0},
         {3}},
        // Large theta: every lineage founds a species.
        {"theta large: a species per lineage",
         equilibrium_with_theta(3, 1.0, 1e30),
         {/* j = 1 */ 0.5f, highest_draw, /* j = 2 */ 0.5f, highest_draw},
         {0, 1, 2},
         {1, 1, 1}},
        // Lineage 2 copies the species of lineage 1 (species 1): 0.75 x 2 = 1.5.
        {"a lineage copies the chosen lineage's species",
         equilibrium_with_theta(3, 1.0, 2.0),
         {/* j = 1 */ 0.5f, 0.1f, /* j = 2 */ 0.5f, 0.9f, 0.75f},
         {0, 1},
         {1, 2}},
    };
    for (const auto& c : cases) {
        EquilibriumCommunity community = make_equilibrium_community(c.model);
        ScriptedDraw draw(c.draws);
        draw_equilibrium(c.model, community, draw);
        EXPECT_EQ(draw.left(), 0u) << c.name;
        EXPECT_EQ(community.present, c.present) << c.name;
        std::vector<int32_t> abundance;
        for (const int32_t s : community.present) abundance.push_back(community.abundance[s]);
        EXPECT_EQ(abundance, c.abundance) << c.name;
    }
}

// Drawing again replaces the previous community: no individual of the last one stays.
TEST(Equilibrium, EachDrawStartsFromAnEmptyCommunity) {
    const EquilibriumModel model = equilibrium_with_theta(3, 1.0, 1e30);
    EquilibriumCommunity community = make_equilibrium_community(model);
    ScriptedDraw first({0.5f, highest_draw, 0.5f, highest_draw});
    draw_equilibrium(model, community, first);
    ASSERT_EQ(community.present.size(), 3u);
    const EquilibriumModel one_species = equilibrium_with_theta(3, 1.0, 0.0);
    ScriptedDraw second({0.5f, lowest_draw, 0.5f, 0.5f, lowest_draw, 0.9f});
    draw_equilibrium(one_species, community, second);
    EXPECT_EQ(community.present, std::vector<int32_t>{0});
    EXPECT_EQ(community.abundance, (std::vector<int32_t>{3, 0, 0}));
}

TEST(Equilibrium, ParameterFaultsNameTheParameter) {
    const struct {
        int32_t J;
        double m, theta;
        std::vector<float> weights;  // empty: theta
        const char* message;
    } cases[] = {
        {0, 0.5, 1.0, {}, "J: expected a whole number from 1 to 16777216, got \"0\""},
        {(1 << 24) + 1, 0.5, 1.0, {}, "J: expected a whole number from 1 to 16777216, got \"16777217\""},
        {10, 1.5, 1.0, {}, "m: expected a number from 0 to 1, got \"1.5\""},
        {10, -0.1, 1.0, {}, "m: expected a number from 0 to 1, got \"-0.1\""},
        {10, NAN, 1.0, {}, "m: expected a number from 0 to 1, got \"nan\""},
        {10, 0.5, -1.0, {}, "theta: expected a finite number >= 0, got \"-1\""},
        {10, 0.5, INFINITY, {}, "theta: expected a finite number >= 0, got \"inf\""},
        {10, 0.5, NAN, {}, "theta: expected a finite number >= 0, got \"nan\""},
        {10, 0.5, 0.0, {1, -1}, "metacommunity has value 2 \"-1\", which is negative"},
        {10, 0.5, 0.0, {0, 0}, "metacommunity has values that add up to 0; at least one must be above 0"},
        {0, 0.5, 0.0, {1, -1}, "J: expected a whole number from 1 to 16777216, got \"0\""},
    };
    for (const auto& c : cases) {
        try {
            if (c.weights.empty())
                equilibrium_with_theta(c.J, c.m, c.theta);
            else
                equilibrium_with_weights(c.J, c.m, c.weights);
            ADD_FAILURE() << c.message << ": accepted";
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

// A seed gives the same communities every time, s and -s the same ones, another seed
// others.
TEST(Equilibrium, SeedsRepeat) {
    const EquilibriumModel model = equilibrium_with_theta(500, 0.1, 20.0);
    auto curves = [&](int32_t seed) {
        EquilibriumSampler sampler(model, seed);
        std::vector<std::vector<int32_t>> drawn;
        for (int i = 0; i < 5; ++i) drawn.push_back(ranked_abundances(sampler.next()));
        return drawn;
    };
    EXPECT_EQ(curves(42), curves(42));
    EXPECT_EQ(curves(42), curves(-42));
    EXPECT_NE(curves(42), curves(43));
}

// The sampler draws every community through one cursor that runs on from one community
// to the next: the communities are those the stream itself gives, drawn one after the
// other, and the stream it hands back is where the stream itself stands after them,
// for small communities (a few hundred draws each, far less than a chunk) and larger.
TEST(Equilibrium, SamplerDrawsTheCommunitiesOfItsStream) {
    const struct {
        EquilibriumModel model;
        int32_t communities;
    } cases[] = {{equilibrium_with_theta(3, 0.5, 2.0), 300},
                 {equilibrium_with_theta(100, 0.1, 50.0), 40},
                 {equilibrium_with_weights(700, 0.3, {5, 3, 2, 1}), 12},
                 {equilibrium_with_theta(20000, 0.05, 10.0), 2}};
    for (const auto& c : cases) {
        EquilibriumSampler sampler(c.model, 77);
        EquilibriumCommunity expected = make_equilibrium_community(c.model);
        Ran2 plain(seed_word(77));
        for (int32_t i = 0; i < c.communities; ++i) {
            draw_equilibrium(c.model, expected, plain);
            ASSERT_EQ(sampler.next().species_of_individual, expected.species_of_individual)
                << "J = " << c.model.J << ", community " << i;
        }
        EXPECT_TRUE(sampler.stream() == plain) << "J = " << c.model.J;
        // Asking for the stream does not move it.
        draw_equilibrium(c.model, expected, plain);
        EXPECT_EQ(sampler.next().species_of_individual, expected.species_of_individual) << "J = " << c.model.J;
    }
}

// With the weights w_s of a metacommunity the equilibrium is Dirichlet-multinomial with
// parameters I w_s: species s has a beta-binomial abundance n with
//   E[n] = J w,  E[n (n - 1)] = J (J - 1) w (I w + 1) / (I + 1),
//   P(n = 0) = Gamma(I (1 - w) + J) Gamma(I) / (Gamma(I (1 - w)) Gamma(I + J)),
// which at m = 1 (I infinite) are the multinomial's J (J - 1) w^2 and (1 - w)^J, and at
// m = 0 (I = 0) a single species: J (J - 1) w and 1 - w. The second moment needs copies
// of uniformly chosen individuals, the absences the lineage decisions.
TEST(Equilibrium, WeightsGiveDirichletMultinomialCommunities) {
    const std::vector<float> weights = {30, 20, 15, 10, 8, 7, 5, 3, 1.5f, 0.5f};
    const struct {
        int32_t J;
        double m;
        int32_t seed;
    } cases[] = {{50, 0.2, 1}, {400, 0.05, 2}, {50, 1.0, 3}, {50, 0.0, 4}, {1, 0.5, 5}, {2, 0.9, 6}};
    const int32_t replicates = 20000;
    for (const auto& c : cases) {
        const EquilibriumModel model = equilibrium_with_weights(c.J, c.m, weights);
        const std::vector<double> shares = shares_of(*model.metacommunity);
        const auto nspecies = shares.size();
        std::vector<Moments> abundance(nspecies), pairs(nspecies);
        Moments richness;
        EquilibriumSampler sampler(model, c.seed);
        for (int32_t r = 0; r < replicates; ++r) {
            const EquilibriumCommunity& community = sampler.next();
            for (std::size_t s = 0; s < nspecies; ++s) {
                const double n = community.abundance[s];
                abundance[s].add(n);
                pairs[s].add(n * (n - 1.0));
            }
            richness.add(static_cast<double>(community.present.size()));
        }
        const double J = c.J, I = immigration_number(c.J, c.m);
        double expected_richness = 0.0;
        for (std::size_t s = 0; s < nspecies; ++s) {
            const double w = shares[s];
            const double pair_moment = std::isinf(I) ? J * (J - 1.0) * w * w
                                                             : J * (J - 1.0) * w * (I * w + 1.0) / (I + 1.0);
            const double absent = std::isinf(I) ? std::pow(1.0 - w, J)
                                  : I == 0.0            ? 1.0 - w
                                                        : std::exp(std::lgamma(I * (1.0 - w) + J) + std::lgamma(I) -
                                                                   std::lgamma(I * (1.0 - w)) - std::lgamma(I + J));
            expected_richness += 1.0 - absent;
            const std::string what = "J = " + std::to_string(c.J) + ", m = " + std::to_string(c.m) + ", species " +
                                     std::to_string(s);
            expect_agrees(abundance[s], J * w, what + ": mean abundance");
            expect_agrees(pairs[s], pair_moment, what + ": mean n (n - 1)");
        }
        expect_agrees(richness, expected_richness,
                      "J = " + std::to_string(c.J) + ", m = " + std::to_string(c.m) + ": richness");
    }
}

// With theta, at m = 1 the community is an urn sample of Ewens' formula:
//   E[Phi_k] = theta / k * J! / (J - k)! * Gamma(J + theta - k) / Gamma(J + theta),
// for the singletons, doubletons and tripletons; these need the copies of uniformly
// chosen lineages.
TEST(Equilibrium, ThetaWithoutDispersalLimitationFollowsEwens) {
    const struct {
        int32_t J;
        double theta;
        int32_t seed;
    } cases[] = {{50, 5.0, 1}, {300, 20.0, 2}, {40, 0.5, 3}};
    const int32_t replicates = 20000;
    for (const auto& c : cases) {
        EquilibriumSampler sampler(equilibrium_with_theta(c.J, 1.0, c.theta), c.seed);
        Moments classes[3];
        for (int32_t r = 0; r < replicates; ++r) {
            const EquilibriumCommunity& community = sampler.next();
            int32_t count[3] = {};
            for (const int32_t s : community.present)
                if (community.abundance[s] <= 3) ++count[community.abundance[s] - 1];
            for (int k = 0; k < 3; ++k) classes[k].add(count[k]);
        }
        const double J = c.J, theta = c.theta;
        for (int k = 1; k <= 3; ++k) {
            const double expected = theta / k * std::exp(std::lgamma(J + 1) - std::lgamma(J - k + 1) +
                                                         std::lgamma(J + theta - k) - std::lgamma(J + theta));
            expect_agrees(classes[k - 1], expected,
                          "J = " + std::to_string(c.J) + ", theta = " + std::to_string(theta) + ": species with " +
                              std::to_string(k));
        }
    }
}

// With theta and any m, the number K of lineages follows Ewens' formula with I,
// P(K = k) = s(J, k) I^k / (I)_J (s the unsigned Stirling numbers of the first kind),
// and given K the species are an urn sample of K lineages with theta:
//   E[S | K] = sum_{i<K} theta / (theta + i),  Var[S | K] = sum_{i<K} theta i / (theta + i)^2
// (the first lineage always founds). So E[S] = E[E[S | K]] and
// Var[S] = E[Var[S | K]] + Var[E[S | K]], the mean of (S - E[S])^2. J is small enough
// for s(J, k) and (I)_J to be held in double.
TEST(Equilibrium, ThetaRichnessFollowsTheTwoUrns) {
    const struct {
        int32_t J;
        double m, theta;
        int32_t seed;
    } cases[] = {{30, 0.1, 5.0, 1}, {30, 0.5, 2.0, 2}, {30, 0.02, 40.0, 3},
                 {30, 1.0, 5.0, 4}, {30, 0.0, 5.0, 5}, {25, 0.3, 0.0, 6}};
    const int32_t replicates = 40000;
    for (const auto& c : cases) {
        const EquilibriumModel model = equilibrium_with_theta(c.J, c.m, c.theta);
        // P(K = k), k = 0..J.
        std::vector<double> lineages(c.J + 1, 0.0);
        const double I = immigration_number(c.J, c.m);
        if (std::isinf(I)) {
            lineages[c.J] = 1.0;
        } else if (I == 0.0) {
            lineages[1] = 1.0;
        } else {
            std::vector<double> stirling = {1.0};  // s(0, 0)
            for (int32_t n = 0; n < c.J; ++n) {    // s(n+1, k) = s(n, k-1) + n s(n, k)
                std::vector<double> next(n + 2, 0.0);
                for (int32_t k = 0; k <= n; ++k) {
                    next[k + 1] += stirling[k];
                    next[k] += n * stirling[k];
                }
                stirling = next;
            }
            double rising = 1.0;
            for (int32_t j = 0; j < c.J; ++j) rising *= I + j;
            for (int32_t k = 1; k <= c.J; ++k) lineages[k] = stirling[k] * std::pow(I, k) / rising;
        }
        double mean = 0.0, mean_square = 0.0, within = 0.0;
        for (int32_t k = 1; k <= c.J; ++k) {
            double given_mean = 1.0, given_variance = 0.0;
            for (int32_t i = 1; i < k; ++i) {
                given_mean += c.theta / (c.theta + i);
                given_variance += c.theta * i / ((c.theta + i) * (c.theta + i));
            }
            mean += lineages[k] * given_mean;
            mean_square += lineages[k] * given_mean * given_mean;
            within += lineages[k] * given_variance;
        }
        const double variance = within + mean_square - mean * mean;

        EquilibriumSampler sampler(model, c.seed);
        Moments richness, squared_deviation;
        for (int32_t r = 0; r < replicates; ++r) {
            const auto S = static_cast<double>(sampler.next().present.size());
            richness.add(S);
            squared_deviation.add((S - mean) * (S - mean));
        }
        const std::string what = "m = " + std::to_string(c.m) + ", theta = " + std::to_string(c.theta);
        expect_agrees(richness, mean, what + ": mean richness");
        expect_agrees(squared_deviation, variance, what + ": variance of richness");
    }
}

// commsim with one death per cycle, run for more than ten relaxation times
// tau_2 = J / (2 (m + (1 - m) / (J - 1))) from its multinomial fill, ends in the
// equilibrium the sampler draws at once: the same mean richness and the same class
// table, the latter grouped by powers of two (1, 2-3, 4-7, 8-15, 16-31, 32 and more) so
// that every group holds enough species for its mean to be compared in standard errors.
// The smallest community tells I = m (J - 1) / (1 - m) from m J / (1 - m).
TEST(Equilibrium, AgreesWithCommsimLongPastEquilibrium) {
    const std::vector<float> weights = geometric_weights(30, 0.85f);
    const struct {
        int32_t J;
        float m;
        int32_t runs;
    } cases[] = {{100, 0.1f, 2000}, {60, 0.4f, 2000}, {6, 0.5f, 40000}};
    for (const auto& c : cases) {
        const double m = c.m;  // the same immigration probability as commsim's
        const auto cycles = static_cast<int32_t>(std::ceil(10.0 * relaxation_cycles(c.J, 1, c.m)));
        const int32_t runs = c.runs, groups = 6;
        // Richness, then the number of species in each group of the class table.
        auto tally = [&](std::vector<Moments>& into, auto abundances) {
            std::vector<double> counts(groups + 1, 0.0);
            for (const auto n : abundances) {
                if (n <= 0) continue;
                counts[0] += 1.0;
                counts[1 + std::min(groups - 1, static_cast<int>(std::log2(static_cast<double>(n))))] += 1.0;
            }
            for (int g = 0; g <= groups; ++g) into[g].add(counts[g]);
        };

        std::vector<Moments> forward(groups + 1), exact(groups + 1);
        LocalSimulations job({runs, cycles, c.J, 1, c.m}, weights, {.seed = 17});
        Observers observers;
        observers.run_end = [&](int32_t, std::span<const float> abundance) { tally(forward, abundance); };
        job.run(observers);

        EquilibriumSampler sampler(equilibrium_with_weights(c.J, m, weights), 23);
        for (int32_t r = 0; r < 4 * runs; ++r) {
            const EquilibriumCommunity& community = sampler.next();
            std::vector<int32_t> abundances;
            for (const int32_t s : community.present) abundances.push_back(community.abundance[s]);
            tally(exact, abundances);
        }
        for (int g = 0; g <= groups; ++g) {
            if (forward[g].variance() == 0.0 && exact[g].variance() == 0.0) {
                EXPECT_EQ(forward[g].mean(), exact[g].mean());
                continue;
            }
            EXPECT_LT(std::abs(difference_in_standard_errors(forward[g], exact[g])), 4.0)
                << "J = " << c.J << ", m = " << m << (g == 0 ? ": richness" : ": class group ") << g << ": commsim "
                << forward[g].mean() << ", sampler " << exact[g].mean();
        }
    }
}

// With theta, the frequencies of the abundance patterns of a small community follow
// Etienne's sampling formula (the fitting library's log-probability, which sums to 1
// over all partitions of J): a chi-square over the patterns, those expected fewer than
// five times pooled.
TEST(Equilibrium, ThetaPatternsFollowEtiennesFormula) {
    const struct {
        int32_t J;
        double theta, m;
        int32_t seed;
    } cases[] = {{8, 3.0, 0.3, 1}, {10, 10.0, 0.05, 2}, {7, 0.5, 0.9, 3}, {9, 2.0, 1.0, 4}, {10, 40.0, 0.5, 5}};
    const int32_t replicates = 50000;
    for (const auto& c : cases) {
        std::map<std::vector<int32_t>, double> probability;
        double total = 0.0;
        fit_support::for_each_partition(c.J, [&](const std::vector<int32_t>& parts) {
            const EtienneCommunity pattern = prepare_etienne(fit_support::community_from(parts));
            const double p = std::exp(loglik_etienne(pattern, c.theta, c.m));
            probability[parts] = p;
            total += p;
        });
        ASSERT_NEAR(total, 1.0, 1e-9) << "J = " << c.J;

        std::map<std::vector<int32_t>, double> drawn;
        EquilibriumSampler sampler(equilibrium_with_theta(c.J, c.m, c.theta), c.seed);
        for (int32_t r = 0; r < replicates; ++r) drawn[ranked_abundances(sampler.next())] += 1.0;

        // Cells of (expected, observed): each pattern expected five times or more, and
        // one for all the rarer ones, itself joined to the smallest cell when the rare
        // ones together are expected fewer than five times.
        std::vector<std::pair<double, double>> cells;
        std::pair<double, double> rare{0.0, 0.0};
        for (const auto& [parts, p] : probability) {
            const double expected = p * replicates;
            const double observed = drawn.count(parts) ? drawn[parts] : 0.0;
            if (expected < 5.0) {
                rare.first += expected;
                rare.second += observed;
            } else {
                cells.emplace_back(expected, observed);
            }
        }
        if (rare.first >= 5.0) {
            cells.push_back(rare);
        } else if (rare.first > 0.0) {
            auto& smallest = *std::min_element(cells.begin(), cells.end());
            smallest.first += rare.first;
            smallest.second += rare.second;
        }
        double chi_square = 0.0;
        for (const auto& [expected, observed] : cells)
            chi_square += (observed - expected) * (observed - expected) / expected;
        const auto dof = static_cast<double>(cells.size() - 1);
        for (const auto& [parts, count] : drawn) EXPECT_TRUE(probability.count(parts)) << "not a partition of J";
        EXPECT_LT(chi_square_in_standard_errors(chi_square, dof), 4.0)
            << "J = " << c.J << ", theta = " << c.theta << ", m = " << c.m << ": chi-square " << chi_square << " on "
            << dof << " degrees of freedom";
    }
}
