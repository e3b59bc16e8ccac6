#include "analyses/fit/ewens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "neutralsim/errors.h"
#include "analyses/fit/special.h"
#include "fit_support.h"

using namespace neutralsim;

using fit_support::community_from;

TEST(EwensLikelihood, CheckedValue) {
    EXPECT_NEAR(loglik_ewens(community_from({3, 2, 1, 1}), 2.0), -1.791759469228055, 1e-14);
}

// Summed over every partition of J the probabilities add up to 1.
TEST(EwensLikelihood, SumsToOneOverEveryPartition) {
    for (int32_t J = 5; J <= 10; ++J)
        for (const double theta : {0.01, 0.5, 3.0, 40.0, 1e4}) {
            double total = 0.0;
            fit_support::for_each_partition(J, [&](const std::vector<int32_t>& parts) {
                total += std::exp(loglik_ewens(community_from(parts), theta));
            });
            EXPECT_NEAR(total, 1.0, 1e-12) << "J = " << J << ", theta = " << theta;
        }
}

TEST(EwensLikelihood, RefusesATheta) {
    const ObservedCommunity community = community_from({3, 1});
    for (const double theta : std::vector<double>{0.0, -1.0, NAN, INFINITY}) EXPECT_THROW(loglik_ewens(community, theta), ParameterError);
}

// The estimate is the root of S = sum_{j<J} theta/(theta + j); its standard error is that
// of the expected information; its interval ends are where twice the log-likelihood has
// dropped by 3.841.
TEST(EwensFit, EstimateSolvesTheSufficientStatisticEquation) {
    fit_support::UniformStream uniform(7);
    struct Case {
        double theta;
        int64_t J;
    } cases[] = {{0.3, 50}, {5.0, 400}, {50.0, 5000}, {2000.0, 3000}};
    for (const Case& c : cases) {
        const ObservedCommunity community = fit_support::sample_etienne(c.theta, 1.0, c.J, uniform);
        if (community.species() < 2 || community.species() == community.individuals) continue;
        const EwensFit fit = fit_ewens(community);
        const double theta = fit.theta.value;
        double expected_species = 0.0;
        double information = 0.0;  // sum_j j / (theta (theta + j)^2)
        for (int64_t j = 0; j < community.individuals; ++j) {
            expected_species += theta / (theta + static_cast<double>(j));
            information += static_cast<double>(j) / (theta * (theta + j) * (theta + j));
        }
        const double S = static_cast<double>(community.species());
        EXPECT_NEAR(expected_species, S, 1e-9 * S) << "theta " << c.theta;
        EXPECT_NEAR(fit.theta.se, 1.0 / std::sqrt(information), 1e-9 * fit.theta.se);
        EXPECT_EQ(fit.theta.boundary, Boundary::none);
        EXPECT_NEAR(fit.loglik, loglik_ewens(community, theta), 1e-9);
        for (const double end : {fit.theta.lower, fit.theta.upper})
            EXPECT_NEAR(2.0 * (fit.loglik - loglik_ewens(community, end)), chi_square_1_quantile_95, 1e-6);
        EXPECT_LT(fit.theta.lower, theta);
        EXPECT_GT(fit.theta.upper, theta);
        ASSERT_EQ(fit.theta.pieces.size(), 1u);
    }
}

// Every individual of its own species: the likelihood rises to 1 as theta grows.
TEST(EwensFit, AllSingletonsPutThetaAtInfinity) {
    const ObservedCommunity community = community_from({1, 1, 1, 1, 1, 1});
    const EwensFit fit = fit_ewens(community);
    EXPECT_EQ(fit.theta.boundary, Boundary::upper);
    EXPECT_TRUE(std::isinf(fit.theta.value));
    EXPECT_TRUE(std::isnan(fit.theta.se));
    EXPECT_NEAR(fit.loglik, 0.0, 1e-12);
    EXPECT_TRUE(std::isinf(fit.theta.upper));
    EXPECT_NEAR(-2.0 * loglik_ewens(community, fit.theta.lower), chi_square_1_quantile_95, 1e-6);
}

TEST(EwensFit, RefusesASingleSpecies) {
    try {
        fit_ewens(community_from({12}));
        FAIL() << "accepted one species";
    } catch (const DataError& error) {
        EXPECT_STREQ(error.what(), "holds a single species; theta and m can only be estimated from two or more");
    }
}
