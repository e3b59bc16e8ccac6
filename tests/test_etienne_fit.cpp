#include "analyses/fit/etienne_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include "neutralsim/errors.h"
#include "analyses/fit/special.h"
#include "fit_support.h"

using namespace neutralsim;

using fit_support::community_from;

namespace {
constexpr double half_drop_95 = chi_square_1_quantile_95 / 2.0;

// The profiles by brute force: the best over a fine grid of the other parameter (m = 1
// included), independent of the searches of the fit.
double profile_at_theta(const EtienneCommunity& prepared, double theta) {
    double best = etienne_point(prepared, std::log(theta), INFINITY).value;
    for (double u = -6.0; u < 30.0; u += 0.005) best = std::max(best, etienne_point(prepared, std::log(theta), u).value);
    return best;
}
double profile_at_m(const EtienneCommunity& prepared, double m) {
    const double u = m < 1.0 ? std::log(immigration_number(m, prepared.individuals)) : INFINITY;
    double best = -INFINITY;
    for (double x = -6.0; x < 36.0; x += 0.005) best = std::max(best, etienne_point(prepared, x, u).value);
    return best;
}

bool covers(const Estimate& estimate, double value) {
    return std::any_of(estimate.pieces.begin(), estimate.pieces.end(),
                       [&](const Interval& piece) { return piece.lower <= value && value <= piece.upper; });
}
}  // namespace

// On communities with clear dispersal limitation: the estimate is a stationary point no
// grid point beats, and every interval end that is not a range limit lies where the
// profile (by brute force) has dropped by 3.841/2.
TEST(EtienneFit, EstimateIsTheMaximumAndIntervalsEndAtTheLevel) {
    fit_support::UniformStream uniform(21);
    for (const auto& [theta, m] : std::vector<std::pair<double, double>>{{40.0, 0.02}, {8.0, 0.1}}) {
        const ObservedCommunity community = fit_support::sample_etienne(theta, m, 600, uniform);
        const EtienneCommunity prepared = prepare_etienne(community);
        const EtienneFit fit = fit_etienne(community, prepared);
        ASSERT_EQ(fit.m.boundary, Boundary::none);
        const EtiennePoint top = etienne_point(prepared, std::log(fit.theta.value), std::log(fit.I));
        EXPECT_NEAR(top.value, fit.loglik, 1e-12 * std::abs(fit.loglik));
        EXPECT_NEAR(top.slope_x, 0.0, 1e-6);
        EXPECT_NEAR(top.slope_u, 0.0, 1e-6);
        EXPECT_NEAR(fit.m.value, immigration_probability(fit.I, community.individuals), 1e-15);
        for (double x = -2.0; x < 12.0; x += 0.1)
            for (double u = -2.0; u < 20.0; u += 0.1) EXPECT_LE(etienne_point(prepared, x, u).value, fit.loglik + 1e-9);
        const double level = fit.loglik - half_drop_95;
        for (const Interval& piece : fit.theta.pieces)
            for (const double end : {piece.lower, piece.upper})
                if (end > 0.0 && std::isfinite(end)) {
                    EXPECT_NEAR(profile_at_theta(prepared, end), level, 2e-4) << end;
                }
        for (const Interval& piece : fit.m.pieces)
            for (const double end : {piece.lower, piece.upper})
                if (end > 0.0 && end < 1.0) {
                    EXPECT_NEAR(profile_at_m(prepared, end), level, 2e-4) << end;
                }
        EXPECT_TRUE(covers(fit.theta, fit.theta.value));
        EXPECT_TRUE(covers(fit.m, fit.m.value));
        EXPECT_DOUBLE_EQ(fit.likelihood_ratio, 2.0 * (fit.loglik - fit.ewens.loglik));
        EXPECT_DOUBLE_EQ(fit.p_value, 0.5 * chi_square_1_upper_tail(fit.likelihood_ratio));
        EXPECT_DOUBLE_EQ(fit.aic, 4.0 - 2.0 * fit.loglik);
        EXPECT_DOUBLE_EQ(fit.aic_ewens, 2.0 - 2.0 * fit.ewens.loglik);
    }
}

// Patterns with more rare species than dispersal limitation allows: no m below 1 does
// better than Ewens, and the fit says so.
TEST(EtienneFit, EwensAtTheBoundaryWhenNoMBelowOneFitsBetter) {
    for (const std::vector<int32_t>& pattern : {std::vector<int32_t>{4, 3, 2, 1, 1, 1, 1, 1, 1, 1},
                                                std::vector<int32_t>{10, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}) {
        const ObservedCommunity community = community_from(pattern);
        const EtienneFit fit = fit_etienne(community);
        EXPECT_EQ(fit.m.boundary, Boundary::upper);
        EXPECT_EQ(fit.m.value, 1.0);
        EXPECT_EQ(fit.m.upper, 1.0);
        EXPECT_TRUE(std::isnan(fit.m.se));
        EXPECT_TRUE(std::isinf(fit.I));
        EXPECT_EQ(fit.theta.value, fit.ewens.theta.value);
        EXPECT_EQ(fit.loglik, fit.ewens.loglik);
        EXPECT_EQ(fit.likelihood_ratio, 0.0);
        EXPECT_EQ(fit.p_value, 1.0);
        const EtienneCommunity prepared = prepare_etienne(community);
        EXPECT_NEAR(profile_at_m(prepared, fit.m.lower), fit.loglik - half_drop_95, 2e-4);
    }
}

TEST(EtienneFit, AllSingletonsLeaveBothParametersAtTheirBoundaries) {
    const EtienneFit fit = fit_etienne(community_from({1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(fit.m.boundary, Boundary::upper);
    EXPECT_EQ(fit.theta.boundary, Boundary::upper);
    EXPECT_TRUE(std::isinf(fit.theta.value));
    EXPECT_TRUE(std::isinf(fit.theta.upper));
    EXPECT_GT(fit.theta.lower, 0.0);
    EXPECT_NEAR(fit.loglik, 0.0, 1e-12);
}

TEST(EtienneFit, TwoSpeciesAndRefusals) {
    const EtienneFit fit = fit_etienne(community_from({5, 5}));
    EXPECT_TRUE(std::isfinite(fit.loglik));
    EXPECT_LE(fit.loglik, 0.0);
    EXPECT_THROW(fit_etienne(community_from({9})), DataError);
}

// 200 communities drawn exactly with theta = 100, m = 0.05, J = 4000 (a case with clear
// dispersal limitation, where the asymptotic theory of the intervals applies): each 95%
// interval covers the truth in 190 of 200 on average, with a binomial standard deviation
// of sqrt(200 * 0.95 * 0.05) = 3.08, so anything outside 190 +- 3 sd is a fault. The
// estimates of log theta and log I are unbiased to first order: their mean error must be
// small against the standard error of one estimate (below half of it; the Monte Carlo
// error of the mean is 1/sqrt(200) = 0.07 of it).
TEST(EtienneFit, RecoversKnownParameters) {
    const double theta = 100.0, m = 0.05;
    const int64_t J = 4000;
    const double I = immigration_number(m, J);
    const int fits = 200;
    fit_support::UniformStream uniform(20261212);
    int theta_covered = 0, m_covered = 0, interior = 0;
    double error_log_theta = 0.0, error_log_I = 0.0;
    std::vector<double> se_log_theta, se_log_I;
    for (int k = 0; k < fits; ++k) {
        const EtienneFit fit = fit_etienne(fit_support::sample_etienne(theta, m, J, uniform));
        theta_covered += covers(fit.theta, theta);
        m_covered += covers(fit.m, m);
        if (fit.m.boundary != Boundary::none || fit.theta.boundary != Boundary::none) continue;
        ++interior;
        error_log_theta += std::log(fit.theta.value / theta);
        error_log_I += std::log(fit.I / I);
        se_log_theta.push_back(fit.theta.se / fit.theta.value);
        se_log_I.push_back(fit.m.se / (fit.m.value * (1.0 - fit.m.value)));
    }
    const double sd = std::sqrt(fits * 0.95 * 0.05);
    EXPECT_NEAR(theta_covered, 0.95 * fits, 3.0 * sd);
    EXPECT_NEAR(m_covered, 0.95 * fits, 3.0 * sd);
    ASSERT_GE(interior, fits * 9 / 10);
    const auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    EXPECT_LT(std::abs(error_log_theta / interior), 0.5 * median(se_log_theta));
    EXPECT_LT(std::abs(error_log_I / interior), 0.5 * median(se_log_I));
}

// The options: intervals at another level (nested around the 95% ones, their ends at
// that level's drop), estimates alone (the same estimates, no interval), the coarser
// walk of a bootstrap's refits (the same estimate on these communities), and the Wald
// errors on log theta and logit m that the natural-scale errors are carried from.
TEST(EtienneFit, LevelsEstimatesAloneAndWaldScales) {
    fit_support::UniformStream uniform(77);
    int with_wald_errors = 0;
    for (const auto& [theta, m] : {std::pair{20.0, 0.1}, std::pair{50.0, 0.3}, std::pair{10.0, 0.05}}) {
        const ObservedCommunity community = fit_support::sample_etienne(theta, m, 800, uniform);
        const EtienneFit fit = fit_etienne(community);
        const EtienneFit narrow = fit_etienne(community, {.level = 0.8});
        const EtienneFit wide = fit_etienne(community, {.level = 0.99});
        EXPECT_EQ(narrow.theta.value, fit.theta.value);
        EXPECT_EQ(narrow.m.value, fit.m.value);
        for (const auto& [estimate, narrower, wider] : {std::tuple{fit.theta, narrow.theta, wide.theta},
                                                        std::tuple{fit.m, narrow.m, wide.m}}) {
            EXPECT_GE(narrower.lower, estimate.lower);
            EXPECT_LE(narrower.upper, estimate.upper);
            EXPECT_LE(wider.lower, estimate.lower);
            EXPECT_GE(wider.upper, estimate.upper);
        }
        const EtienneFit alone = fit_etienne(community, {.intervals = false});
        EXPECT_EQ(alone.theta.value, fit.theta.value);
        EXPECT_EQ(alone.loglik, fit.loglik);
        EXPECT_TRUE(std::isnan(alone.theta.lower) && std::isnan(alone.m.upper));
        const EtienneFit coarse = fit_etienne(community, {.intervals = false, .walk_step = 1.0});
        EXPECT_NEAR(coarse.theta.value / fit.theta.value, 1.0, 1e-6);
        EXPECT_NEAR(coarse.loglik, fit.loglik, 1e-9);
        if (!std::isnan(fit.theta.wald_se)) {
            EXPECT_NEAR(fit.theta.se, fit.theta.value * fit.theta.wald_se, 1e-12 * fit.theta.se);
            EXPECT_LT(fit.theta.lower, fit.theta.value * std::exp(-fit.theta.wald_se));
        }
        if (!std::isnan(fit.m.wald_se)) {
            EXPECT_NEAR(fit.m.se, fit.m.value * (1 - fit.m.value) * fit.m.wald_se, 1e-12 * fit.m.se);
            ++with_wald_errors;
        }
    }
    EXPECT_GE(with_wald_errors, 1);
    // The 95% level is the constant the intervals always used.
    EXPECT_EQ(chi_square_1_quantile(0.95), chi_square_1_quantile_95);
    EXPECT_NEAR(chi_square_1_quantile(0.5), 0.45493642311957283, 1e-13);
    EXPECT_NEAR(chi_square_1_quantile(0.99), 6.6348966010212145, 1e-12);
    const ObservedCommunity community = community_from({5, 3, 1});
    for (const EtienneFitOptions bad : {EtienneFitOptions{.level = 1.0}, EtienneFitOptions{.level = 0.0},
                                        EtienneFitOptions{.walk_step = 0.0}})
        EXPECT_THROW(fit_etienne(community, bad), ParameterError);
}
