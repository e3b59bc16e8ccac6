#include "models/commsim/totals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <utility>
#include <vector>

#include "stream/ran2.h"
#include "models/commsim/dynamics.h"

using namespace neutralsim;

namespace {
// A community of J at the end of a run, its tallies and the totals over runs.
template <class Real = float>
struct Runs {
    Community community;
    RunTallies tallies;
    RunTotals<Real> totals;
    Runs(int32_t nspecies, int32_t J)
        : community(make_community(J, 1, nspecies)),
          tallies(make_run_tallies(nspecies, J)),
          totals(make_run_totals<Real>(nspecies, J)) {}
};

template <class Real>
void end_run(Runs<Real>& runs, std::vector<float> abundance) {
    runs.community.abundance = std::move(abundance);
    add_run_statistics(runs.community, runs.tallies, runs.totals);
}

std::vector<float> head(const float* values, std::size_t n) { return {values, values + n}; }
std::vector<float> head(const std::array<float, octave_classes>& values, std::size_t n) {
    return head(values.data(), n);
}
}  // namespace

// Two runs with J = 10: species of 6, 3 and 1 individuals, then two species of 5.
TEST(RunStatistics, AccumulateTheTwoRunExample) {
    Runs<> runs(5, 10);
    end_run(runs, {3, 0, 6, 1, 0});
    EXPECT_EQ(runs.tallies.rank_percent, (std::vector<float>{60, 30, 10, 0, 0}));
    EXPECT_EQ(head(runs.tallies.octave_count, 5), (std::vector<float>{0.5f, 0.5f, 1, 1, 0}));
    EXPECT_EQ(runs.tallies.class_count, (std::vector<float>{1, 0, 1, 0, 0, 1, 0, 0, 0, 0}));
    end_run(runs, {0, 5, 0, 0, 5});
    EXPECT_EQ(runs.tallies.rank_percent, (std::vector<float>{50, 50, 0, 0, 0}));
    EXPECT_EQ(head(runs.tallies.octave_count, 5), (std::vector<float>{0, 0, 0, 2, 0}));

    EXPECT_EQ(runs.totals.rank_sum, (std::vector<float>{110, 80, 10, 0, 0}));
    EXPECT_EQ(runs.totals.rank_sumsq, (std::vector<float>{60 * 60 + 50 * 50, 30 * 30 + 50 * 50, 100, 0, 0}));
    EXPECT_EQ(runs.totals.class_sum, (std::vector<float>{1, 0, 1, 0, 2, 1, 0, 0, 0, 0}));
    EXPECT_EQ(runs.totals.class_sumsq, (std::vector<float>{1, 0, 1, 0, 4, 1, 0, 0, 0, 0}));
    EXPECT_EQ(head(runs.totals.octave_sum, 6), (std::vector<float>{0.5f, 0.5f, 1, 3, 0, 0}));
    EXPECT_EQ(head(runs.totals.octave_sumsq, 6), (std::vector<float>{0.25f, 0.25f, 1, 5, 0, 0}));
    for (int k = 4; k < octave_classes; ++k) EXPECT_EQ(runs.totals.octave_sum[k], 0.0f);
}

TEST(RunStatistics, ShareOfJIsTheFloatNearestTheDoubleQuotient) {
    Runs<> runs(2, 3);
    end_run(runs, {1, 2});
    EXPECT_EQ(runs.tallies.rank_percent[1], static_cast<float>(100.0 / 3.0));
    EXPECT_EQ(runs.tallies.rank_percent[0], static_cast<float>(200.0 / 3.0));
}

TEST(RunStatistics, OneSpeciesHoldingTheWholeCommunity) {
    Runs<> runs(3, 12);
    end_run(runs, {0, 12, 0});
    EXPECT_EQ(runs.tallies.rank_percent, (std::vector<float>{100, 0, 0}));
    EXPECT_EQ(runs.tallies.class_count[11], 1.0f);
    EXPECT_EQ(std::accumulate(runs.tallies.class_count.begin(), runs.tallies.class_count.end(), 0.0f), 1.0f);
    EXPECT_EQ(runs.tallies.octave_count[4], 1.0f);  // 8 < 12 < 16
}

// The rule with integer arithmetic: a power of two 2^j gives half to classes j and
// j + 1, any other n all to the class k with 2^(k-1) < n < 2^k.
TEST(RunStatistics, OctaveClassingFollowsTheRuleForEveryAbundanceBelow2To20) {
    for (int32_t n = 1; n < (1 << 20); ++n) {
        float octave_count[octave_classes + 1] = {};
        add_to_octaves(static_cast<float>(n), octave_count);
        int32_t k = 0;
        while ((1 << k) < n) ++k;
        float expected[octave_classes + 1] = {};
        if ((1 << k) == n) {
            expected[k] = 0.5f;
            expected[k + 1] = 0.5f;
        } else {
            expected[k] = 1.0f;
        }
        ASSERT_EQ(head(octave_count, octave_classes + 1), head(expected, octave_classes + 1)) << "n = " << n;
    }
}

// Below 2^20 the integer rule gives the tallies of the rule as first stated: x =
// log(n)/log(2) in double, rounded to single; a power of two when x equals its
// ceiling k (half to k and k + 1), otherwise 1 to class ceil(x).
TEST(RunStatistics, OctaveClassingGivesTheTalliesOfTheSinglePrecisionLogarithmBelow2To20) {
    for (int32_t n = 1; n < (1 << 20); ++n) {
        const auto x = static_cast<float>(std::log(static_cast<double>(n)) / std::log(2.0));
        const auto k = static_cast<int32_t>(std::ceil(static_cast<double>(x)));
        float expected[octave_classes + 1] = {};
        if (x == static_cast<float>(k)) {
            expected[k] = 0.5f;
            expected[k + 1] = 0.5f;
        } else {
            expected[k] = 1.0f;
        }
        float octave_count[octave_classes + 1] = {};
        add_to_octaves(static_cast<float>(n), octave_count);
        ASSERT_EQ(head(octave_count, octave_classes + 1), head(expected, octave_classes + 1)) << "n = " << n;
    }
}

// Each side of every power of two up to 2^23, and the largest community: 2^k - 1 lies
// in class k, 2^k is split between classes k and k + 1, 2^k + 1 lies in class k + 1.
TEST(RunStatistics, OctaveClassesAtEveryPowerOfTwoUpTo2To23) {
    struct Case {
        int32_t n;
        std::vector<std::pair<int32_t, float>> shares;  // class, share
    };
    std::vector<Case> cases;
    for (int32_t k = 0; k <= 23; ++k) {
        if (k >= 2) cases.push_back({(1 << k) - 1, {{k, 1.0f}}});
        cases.push_back({1 << k, {{k, 0.5f}, {k + 1, 0.5f}}});
        if (k >= 1) cases.push_back({(1 << k) + 1, {{k + 1, 1.0f}}});
    }
    cases.push_back({commsim_max_individuals, {{24, 1.0f}}});
    for (const Case& c : cases) {
        float octave_count[octave_classes] = {};
        add_to_octaves(static_cast<float>(c.n), octave_count);
        float expected[octave_classes] = {};
        for (const auto& [octave, share] : c.shares) expected[octave] = share;
        EXPECT_EQ(head(octave_count, octave_classes), head(expected, octave_classes)) << "n = " << c.n;
    }
}

TEST(RunStatistics, OctaveExamples) {
    struct Case {
        float n;
        int32_t first_class;
        float first_share;
    } cases[] = {{1, 0, 0.5f}, {2, 1, 0.5f}, {3, 2, 1}, {600, 10, 1}, {1024, 10, 0.5f}, {524288, 19, 0.5f}};
    for (const Case& c : cases) {
        float octave_count[octave_classes] = {};
        add_to_octaves(c.n, octave_count);
        EXPECT_EQ(octave_count[c.first_class], c.first_share) << "n = " << c.n;
    }
}

// With no cycles the community is a multinomial sample of J from the metacommunity,
// so the number of species present averages sum over s of 1 - (1 - p_s)^J.
TEST(RunStatistics, SpeciesPresentAfterTheFillMatchTheMultinomialExpectation) {
    const std::vector<float> values = {40, 20, 10, 8, 6, 5, 4, 3, 2, 1, 0.5f, 0.5f};
    const int32_t J = 20, nruns = 4000;
    Metacommunity meta;
    for (const float value : values) meta.total = meta.total + value;
    meta.values = values;
    const SpeciesSampler sampler = make_species_sampler(std::move(meta));
    Runs<> runs(sampler.nspecies, J);
    double expected = 0.0, variance_bound = 0.0;
    for (const float value : values) {
        const double p = value / 100.0;
        const double present = 1.0 - std::pow(1.0 - p, J);
        expected += present;
        variance_bound += present * (1.0 - present);  // presences are negatively correlated
    }
    int32_t seed = -4242;
    auto draw = [&seed] { return ran2(&seed); };
    for (int32_t run = 0; run < nruns; ++run) {
        std::fill(runs.community.abundance.begin(), runs.community.abundance.end(), 0.0f);
        fill_community(runs.community, sampler, draw);
        add_run_statistics(runs.community, runs.tallies, runs.totals);
    }
    const double mean = std::accumulate(runs.totals.class_sum.begin(), runs.totals.class_sum.end(), 0.0) / nruns;
    const double standard_error = std::sqrt(variance_bound / nruns);
    EXPECT_NEAR(mean, expected, 4.0 * standard_error) << "expected " << expected;
}

// Double sums hold every tally exactly where single sums have long stopped adding the
// same value correctly: 2 * 10^6 runs of 90 and 10 percent pass 2^24, where a single
// sum's spacing is already 1 and soon 16.
TEST(RunStatistics, DoubleSumsStayExactPastWhereSingleSumsDrift) {
    Runs<float> single(2, 10);
    Runs<double> wide(2, 10);
    const int32_t nruns = 2000000;
    for (int32_t run = 0; run < nruns; ++run) {
        end_run(single, {1, 9});
        end_run(wide, {1, 9});
    }
    EXPECT_EQ(wide.totals.rank_sum[0], 90.0 * nruns);
    EXPECT_EQ(wide.totals.rank_sum[1], 10.0 * nruns);
    EXPECT_EQ(wide.totals.rank_sumsq[0], 8100.0 * nruns);
    EXPECT_EQ(wide.totals.class_sum[8], nruns);
    EXPECT_EQ(wide.totals.runs, nruns);
    // the single sum of the 90s is off by more than a part in a thousand
    EXPECT_GT(std::abs(single.totals.rank_sum[0] / nruns - 90.0), 0.09);
}
