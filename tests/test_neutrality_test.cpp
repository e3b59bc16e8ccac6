// The neutrality test: its quantiles, envelope, statistic and p-values on small cases
// worked by hand, its parameter checks, and the test as a whole: uniform p-values under
// the null and a clear rejection of a community that one species dominates.
#include "analyses/neutrality/neutrality_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "statistics.h"

using namespace neutralsim;

namespace {
std::vector<int32_t> ranked_curve(const EquilibriumCommunity& community) { return ranked_abundances(community); }
}  // namespace

// Definition 7, as R's quantile() gives it.
TEST(NeutralityTest, QuantilesFollowDefinitionSeven) {
    std::vector<double> one_to_999;
    for (int i = 1; i <= 999; ++i) one_to_999.push_back(i);
    const struct {
        std::vector<double> sorted;
        double p, quantile;
    } cases[] = {
        {{7}, 0.025, 7},
        {{7}, 0.975, 7},
        {{1, 2, 3, 4}, 0.0, 1},
        {{1, 2, 3, 4}, 1.0, 4},
        {{1, 2, 3, 4}, 0.5, 2.5},
        {{1, 2, 3, 4}, 0.025, 1.075},
        {{0, 0, 1}, 0.975, 0.95},
        {one_to_999, 0.025, 25.95},
        {one_to_999, 0.975, 974.05},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(sorted_quantile(c.sorted, c.p), c.quantile, 1e-12) << "p = " << c.p << ", n = " << c.sorted.size();
}

// Three simulated curves; each rank's column is filled with 0 beyond a curve's richness.
TEST(NeutralityTest, EnvelopeHoldsEachRanksQuantiles) {
    const std::vector<std::vector<int32_t>> simulated = {{4, 2, 1}, {6}, {5, 5}};
    const struct {
        std::vector<int32_t> observed;
        std::vector<EnvelopeSide> sides;
    } cases[] = {
        {{5, 3}, {EnvelopeSide::inside, EnvelopeSide::inside, EnvelopeSide::inside}},
        {{7, 3, 1, 1}, {EnvelopeSide::above, EnvelopeSide::inside, EnvelopeSide::above, EnvelopeSide::above}},
        {{4}, {EnvelopeSide::below, EnvelopeSide::below, EnvelopeSide::inside}},
    };
    for (const auto& c : cases) {
        const std::vector<EnvelopeRow> rows = rank_envelope(c.observed, simulated);
        ASSERT_EQ(rows.size(), c.sides.size());
        // Rank 1: {4, 5, 6}; rank 2: {0, 2, 5}; rank 3: {0, 0, 1}; rank 4: {0, 0, 0}.
        const double lower[] = {4.05, 0.1, 0.0, 0.0}, upper[] = {5.95, 4.85, 0.95, 0.0},
                     mean[] = {5.0, 7.0 / 3.0, 1.0 / 3.0, 0.0};
        for (std::size_t r = 0; r < rows.size(); ++r) {
            EXPECT_EQ(rows[r].rank, static_cast<int32_t>(r + 1));
            EXPECT_EQ(rows[r].observed, r < c.observed.size() ? c.observed[r] : 0);
            EXPECT_NEAR(rows[r].lower, lower[r], 1e-12) << "rank " << r + 1;
            EXPECT_NEAR(rows[r].upper, upper[r], 1e-12) << "rank " << r + 1;
            EXPECT_NEAR(rows[r].mean, mean[r], 1e-12) << "rank " << r + 1;
            EXPECT_EQ(rows[r].side, c.sides[r]) << "rank " << r + 1;
        }
    }
}

// Any probabilities per rank, over as many ranks as asked (beyond every curve, 0).
TEST(NeutralityTest, RankQuantilesTakeAnyProbabilities) {
    const std::vector<std::vector<int32_t>> simulated = {{4, 2, 1}, {6}, {5, 5}};
    const struct {
        std::vector<double> probs;
        std::size_t ranks;
        std::vector<std::vector<double>> quantiles;  // per rank
    } cases[] = {
        {{0.5}, 3, {{5}, {2}, {0}}},
        {{0.0, 0.25, 1.0}, 2, {{4, 4.5, 6}, {0, 1, 5}}},
        {{0.975}, 4, {{5.95}, {4.85}, {0.95}, {0}}},
        {{}, 1, {{}}},
    };
    const double mean[] = {5.0, 7.0 / 3.0, 1.0 / 3.0, 0.0};
    for (const auto& c : cases) {
        const std::vector<RankQuantiles> rows = rank_quantiles(simulated, c.probs, c.ranks);
        ASSERT_EQ(rows.size(), c.ranks);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            EXPECT_EQ(rows[r].rank, static_cast<int32_t>(r + 1));
            EXPECT_NEAR(rows[r].mean, mean[r], 1e-12);
            ASSERT_EQ(rows[r].quantiles.size(), c.probs.size());
            for (std::size_t k = 0; k < c.probs.size(); ++k)
                EXPECT_NEAR(rows[r].quantiles[k], c.quantiles[r][k], 1e-12) << "rank " << r + 1 << ", p " << c.probs[k];
        }
    }
}

// Null communities at hand (forward simulations' final communities, say) give the same
// test as the same communities drawn by the test itself; each must be of the observed
// size.
TEST(NeutralityTest, NullCommunitiesAtHandGiveTheSameTest) {
    const std::vector<int32_t> observed = {1, 0, 20, 5, 40, 10, 10, 5, 3, 2, 2, 1, 1};
    const int32_t J = 100, sims = 99, seed = 6;
    const NeutralityTest drawn = neutrality_test(observed, 5.0, 0.2, {sims, seed});
    EquilibriumSampler sampler(equilibrium_with_theta(J, 0.2, 5.0), seed);
    std::vector<std::vector<int32_t>> curves;
    for (int32_t i = 0; i < sims; ++i) curves.push_back(ranked_curve(sampler.next()));
    const NeutralityTest at_hand = neutrality_test_against(observed, curves);
    EXPECT_EQ(at_hand.sims, sims);
    EXPECT_EQ(at_hand.species, drawn.species);
    EXPECT_EQ(at_hand.deviation.observed, drawn.deviation.observed);
    EXPECT_EQ(at_hand.deviation.p_value, drawn.deviation.p_value);
    EXPECT_EQ(at_hand.richness.p_value, drawn.richness.p_value);
    EXPECT_EQ(at_hand.singletons.mean, drawn.singletons.mean);
    ASSERT_EQ(at_hand.envelope.size(), drawn.envelope.size());
    for (std::size_t r = 0; r < drawn.envelope.size(); ++r) {
        EXPECT_EQ(at_hand.envelope[r].lower, drawn.envelope[r].lower);
        EXPECT_EQ(at_hand.envelope[r].upper, drawn.envelope[r].upper);
        EXPECT_EQ(at_hand.envelope[r].side, drawn.envelope[r].side);
    }

    const struct {
        std::vector<std::vector<int32_t>> curves;
        const char* message;
    } faults[] = {
        {{}, "no simulated communities to compare with"},
        {{{60, 40}, {60, 39}}, "abundances: 100 individuals, but null community 2 holds 99"},
    };
    for (const auto& f : faults) {
        try {
            neutrality_test_against(observed, f.curves);
            ADD_FAILURE() << f.message << ": accepted";
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), f.message);
        }
    }
}

// T = sum over ranks of (log(1 + x_r) - mean_r)^2 with the mean over all curves, the
// observed one included; a simulated curve equal to the observed one ties and counts.
TEST(NeutralityTest, DeviationMeasuresEveryCurveAgainstTheCommonMean) {
    const double l2 = std::log(2.0), l3 = std::log(3.0), l4 = std::log(4.0);
    const struct {
        std::vector<int32_t> observed;
        std::vector<std::vector<int32_t>> simulated;
        double observed_t, simulated_mean, p_value;
    } cases[] = {
        // Mean log curve {4 log 2 / 3}.
        {{1}, {{1}, {3}}, std::pow(l2 / 3, 2), (std::pow(l2 / 3, 2) + std::pow(2 * l2 / 3, 2)) / 2, 1.0},
                // Mean log curve {(l4 + 2 l2) / 3}.
        {{3}, {{1}, {1}}, std::pow(l4 - (2 * l2 + l4) / 3, 2),
         std::pow(l2 - (2 * l2 + l4) / 3, 2), 1.0 / 3.0},
        // Mean log curve {(l3 + 2 l4) / 3, l2 / 3}: the simulated curves lack rank 2.
        {{2, 1},
         {{3}, {3}},
         std::pow(l3 - (l3 + 2 * l4) / 3, 2) + std::pow(l2 - l2 / 3, 2),
         std::pow(l4 - (l3 + 2 * l4) / 3, 2) + std::pow(l2 / 3, 2),
         1.0 / 3.0},
    };
    for (const auto& c : cases) {
        const CurveDeviation d = curve_deviation(c.observed, c.simulated);
        EXPECT_NEAR(d.observed, c.observed_t, 1e-12);
        EXPECT_NEAR(d.simulated_mean, c.simulated_mean, 1e-12);
        EXPECT_DOUBLE_EQ(d.p_value, c.p_value);
    }
}

TEST(NeutralityTest, CountsAreComparedOnBothSides) {
    const struct {
        int32_t observed;
        std::vector<int32_t> simulated;
        double mean, sd, lower, upper, p_value;
    } cases[] = {
        {3, {1, 2, 3, 4, 5}, 3.0, std::sqrt(2.5), 1.1, 4.9, 1.0},
        {10, {1, 2, 3, 4, 5}, 3.0, std::sqrt(2.5), 1.1, 4.9, 2.0 / 6.0},
        {0, {1, 2, 3, 4, 5}, 3.0, std::sqrt(2.5), 1.1, 4.9, 2.0 / 6.0},
        {1, {1, 2, 3, 4, 5}, 3.0, std::sqrt(2.5), 1.1, 4.9, 4.0 / 6.0},
        {4, {4}, 4.0, 0.0, 4.0, 4.0, 1.0},
    };
    for (const auto& c : cases) {
        const CountComparison count = compare_count(c.observed, c.simulated);
        EXPECT_EQ(count.observed, c.observed);
        EXPECT_NEAR(count.mean, c.mean, 1e-12);
        EXPECT_NEAR(count.sd, c.sd, 1e-12);
        EXPECT_NEAR(count.lower, c.lower, 1e-12);
        EXPECT_NEAR(count.upper, c.upper, 1e-12);
        EXPECT_DOUBLE_EQ(count.p_value, c.p_value) << "observed " << c.observed;
    }
}

TEST(NeutralityTest, FaultsNameWhatIsWrong) {
    const struct {
        std::vector<int32_t> abundances;
        double theta, m;
        int32_t sims;
        const char* message;
    } cases[] = {
        {{3, -1, 2}, 5.0, 0.1, 99, "abundances: value 2 (-1) is negative"},
        {{}, 5.0, 0.1, 99, "abundances: no individuals; at least one species must be present"},
        {{0, 0}, 5.0, 0.1, 99, "abundances: no individuals; at least one species must be present"},
        {{1 << 24, 1}, 5.0, 0.1, 99, "abundances: 16777217 individuals in all, more than 16777216"},
        {{3, 2}, 5.0, 0.1, 0, "sims: expected a whole number from 1 to 2147483647, got \"0\""},
        {{3, 2}, -5.0, 0.1, 99, "theta: expected a finite number >= 0, got \"-5\""},
        {{3, 2}, 5.0, 2.0, 99, "m: expected a number from 0 to 1, got \"2\""},
    };
    for (const auto& c : cases) {
        try {
            neutrality_test(c.abundances, c.theta, c.m, {c.sims, 1});
            ADD_FAILURE() << c.message << ": accepted";
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    try {
        neutrality_test(std::vector<int32_t>{3, 2}, equilibrium_with_theta(6, 0.1, 5.0));
        ADD_FAILURE() << "a null model of another size: accepted";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "abundances: 5 individuals, but the null model draws 6");
    }
}

// The same seed gives the same test, with or without a hook watching it; the poll sees
// the communities drawn so far, and stopping it throws.
TEST(NeutralityTest, RepeatsAndCanBeStopped) {
    const std::vector<int32_t> observed = {40, 20, 10, 10, 5, 5, 3, 2, 2, 1, 1, 1};
    const NeutralityTest first = neutrality_test(observed, 5.0, 0.2, {199, 8});
    int64_t last_done = 0;
    Observers watching;
    watching.poll_seconds = 0.0;
    watching.poll = [&](const JobStatus& status) {
        EXPECT_GT(status.work_done, last_done);
        EXPECT_EQ(status.total_work, 199);
        last_done = status.work_done;
        return true;
    };
    const NeutralityTest second = neutrality_test(observed, 5.0, 0.2, {199, -8}, watching);
    EXPECT_EQ(last_done, 199);
    EXPECT_EQ(first.deviation.observed, second.deviation.observed);
    EXPECT_EQ(first.deviation.p_value, second.deviation.p_value);
    EXPECT_EQ(first.richness.mean, second.richness.mean);
    ASSERT_EQ(first.envelope.size(), second.envelope.size());
    for (std::size_t r = 0; r < first.envelope.size(); ++r) {
        EXPECT_EQ(first.envelope[r].lower, second.envelope[r].lower);
        EXPECT_EQ(first.envelope[r].upper, second.envelope[r].upper);
    }
    EXPECT_NE(neutrality_test(observed, 5.0, 0.2, {199, 9}).deviation.simulated_mean, first.deviation.simulated_mean);

    Observers stopping;
    stopping.poll_seconds = 0.0;
    stopping.poll = [](const JobStatus& status) { return status.work_done < 50; };
    EXPECT_THROW(neutrality_test(observed, 5.0, 0.2, {199, 8}, stopping), Cancelled);
}

// Under the null (observed communities drawn by the sampler with the test's own
// parameters, from a stream of their own) the p-values of the deviation are uniform;
// those of richness and singletons, on a grid of whole numbers, reject at most as often
// as their level.
TEST(NeutralityTest, PValuesAreUniformUnderTheNull) {
    const struct {
        int32_t J;
        double theta, m;
    } cases[] = {{300, 10.0, 0.1}, {120, 30.0, 0.5}};
    const int32_t tests = 400, sims = 99;
    for (const auto& c : cases) {
        EquilibriumSampler observed_communities(equilibrium_with_theta(c.J, c.m, c.theta), 7);
        std::vector<double> deviation;
        int32_t richness_rejected = 0, singletons_rejected = 0;
        for (int32_t t = 0; t < tests; ++t) {
            const std::vector<int32_t> observed = ranked_curve(observed_communities.next());
            const NeutralityTest test = neutrality_test(observed, c.theta, c.m, {sims, 1000 + t});
            deviation.push_back(test.deviation.p_value);
            richness_rejected += test.richness.p_value <= 0.05;
            singletons_rejected += test.singletons.p_value <= 0.05;
        }
        EXPECT_GT(uniformity_p_value(deviation), 0.001) << "J = " << c.J;
        const double most = tests * (0.05 + 4.0 * std::sqrt(0.05 * 0.95 / tests));
        EXPECT_LE(richness_rejected, most) << "J = " << c.J;
        EXPECT_LE(singletons_rejected, most) << "J = " << c.J;
    }
}

// One species holding 90% of 1000 individuals, the other 100 a neutral community: the
// deviation rejects, and rank 1 lies above its envelope.
TEST(NeutralityTest, RejectsOneSpeciesHoldingNinetyPercent) {
    const double theta = 10.0, m = 0.1;
    EquilibriumSampler rest(equilibrium_with_theta(100, m, theta), 3);
    for (int32_t seed = 1; seed <= 5; ++seed) {
        std::vector<int32_t> observed = ranked_curve(rest.next());
        observed.push_back(900);
        const NeutralityTest test = neutrality_test(observed, theta, m, {999, seed});
        EXPECT_LE(test.deviation.p_value, 0.01) << "seed " << seed;
        EXPECT_EQ(test.envelope[0].side, EnvelopeSide::above) << "seed " << seed;
    }
}
