#include "analyses/fit/etienne.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analyses/fit/ewens.h"
#include "neutralsim/errors.h"
#include "fit_support.h"

using namespace neutralsim;

using fit_support::community_from;

namespace {
double loglik(const std::vector<int32_t>& abundances, double theta, double m) {
    return loglik_etienne(prepare_etienne(community_from(abundances)), theta, m);
}
}  // namespace

// The coefficients s(n,a) (a-1)!/(n-1)! against exact Stirling numbers.
TEST(EtienneCoefficients, AncestorPolynomialsMatchExactStirlingNumbers) {
    const auto s = fit_support::stirling_table(20);
    const std::vector<int32_t> wanted = {1, 2, 3, 7, 13, 20};
    const std::vector<ScaledSeries> rows = ancestor_polynomials(wanted);
    ASSERT_EQ(rows.size(), wanted.size());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const int32_t n = wanted[i];
        ASSERT_EQ(rows[i].size, static_cast<std::size_t>(n));
        for (int32_t a = 1; a <= n; ++a) {
            const long double exact = std::log(static_cast<long double>(s[n][a])) + std::lgamma(static_cast<long double>(a)) -
                                      std::lgamma(static_cast<long double>(n));
            EXPECT_NEAR(rows[i].log_term(a - 1), static_cast<double>(exact), 1e-13) << "n " << n << " a " << a;
        }
    }
}

TEST(EtienneLikelihood, CheckedValues) {
    EXPECT_NEAR(loglik({3, 2, 1, 1}, 2.0, 0.5), -2.1690537003695231, 1e-14);
    EXPECT_NEAR(loglik({5, 3, 1}, 10.0, 0.2), -2.6576561578971127, 1e-14);
}

// Summed over every partition of J the probabilities add up to 1.
TEST(EtienneLikelihood, SumsToOneOverEveryPartition) {
    for (int32_t J = 5; J <= 10; ++J)
        for (const double theta : {0.05, 1.0, 7.0, 300.0})
            for (const double m : {0.001, 0.1, 0.5, 0.95, 1.0}) {
                double total = 0.0;
                fit_support::for_each_partition(J, [&](const std::vector<int32_t>& parts) {
                    total += std::exp(loglik(parts, theta, m));
                });
                EXPECT_NEAR(total, 1.0, 1e-12) << "J = " << J << ", theta = " << theta << ", m = " << m;
            }
}

// Against the formula summed term by term in long double, on patterns small enough to
// list every choice of ancestors.
TEST(EtienneLikelihood, MatchesTheDirectSumToNineDigits) {
    const std::vector<std::vector<int32_t>> patterns = {
        {1, 1}, {2}, {4, 1}, {3, 3, 2}, {6, 2, 1, 1}, {5, 4, 3}, {9, 1, 1, 1}, {2, 2, 2, 2, 2, 1}};
    for (const auto& pattern : patterns)
        for (const double theta : {0.02, 0.7, 4.0, 60.0, 5e4})
            for (const double m : {1e-4, 0.03, 0.4, 0.9, 0.9999}) {
                const double direct = static_cast<double>(std::log(fit_support::etienne_probability_direct(pattern, theta, m)));
                const double computed = loglik(pattern, theta, m);
                EXPECT_NEAR(computed, direct, 1e-9 * std::abs(direct) + 1e-15)
                    << "pattern of " << pattern.size() << " species, theta " << theta << ", m " << m;
            }
}

// m -> 1 tends to the Ewens formula, about linearly in 1 - m.
TEST(EtienneLikelihood, TendsToEwensAsMGoesToOne) {
    fit_support::UniformStream uniform(3);
    const ObservedCommunity community = fit_support::sample_etienne(15.0, 0.3, 500, uniform);
    const EtienneCommunity prepared = prepare_etienne(community);
    for (const double theta : {2.0, 15.0, 200.0}) {
        const double ewens = loglik_ewens(community, theta);
        EXPECT_NEAR(loglik_etienne(prepared, theta, 1.0), ewens, 1e-12 * std::abs(ewens));
        double previous = INFINITY;
        for (int k = 2; k <= 12; k += 2) {
            const double gap = std::abs(loglik_etienne(prepared, theta, 1.0 - std::pow(10.0, -k)) - ewens);
            EXPECT_LT(gap, previous * 0.05 + 1e-10) << "theta " << theta << ", 1 - m = 1e-" << k;
            previous = gap;
        }
        EXPECT_LT(previous, 1e-8);
    }
}

// The derivatives of one evaluation against central differences of the value.
TEST(EtienneLikelihood, DerivativesMatchDifferences) {
    fit_support::UniformStream uniform(11);
    const ObservedCommunity community = fit_support::sample_etienne(30.0, 0.1, 800, uniform);
    const EtienneCommunity prepared = prepare_etienne(community);
    const double h = 1e-4;
    for (const double x : {0.5, 3.4, 8.0})
        for (const double u : {-1.0, 4.0, 9.0, 25.0}) {
            const EtiennePoint p = etienne_point(prepared, x, u);
            const auto value = [&](double dx, double du) { return etienne_point(prepared, x + dx, u + du).value; };
            const auto slope_x = [&](double du) { return etienne_point(prepared, x, u + du).slope_x; };
            const double scale = 1.0 + std::abs(p.curvature_xx) + std::abs(p.curvature_uu);
            EXPECT_NEAR(p.slope_x, (value(h, 0) - value(-h, 0)) / (2 * h), 1e-5 * scale) << x << " " << u;
            EXPECT_NEAR(p.slope_u, (value(0, h) - value(0, -h)) / (2 * h), 1e-5 * scale) << x << " " << u;
            EXPECT_NEAR(p.curvature_xx, (value(h, 0) - 2 * p.value + value(-h, 0)) / (h * h), 1e-3 * scale) << x << " " << u;
            EXPECT_NEAR(p.curvature_uu, (value(0, h) - 2 * p.value + value(0, -h)) / (h * h), 1e-3 * scale) << x << " " << u;
            EXPECT_NEAR(p.curvature_xu, (slope_x(h) - slope_x(-h)) / (2 * h), 1e-5 * scale) << x << " " << u;
        }
}

// 10^5 individuals in about 1,000 species: every value and derivative finite, the
// log-probability below 0, across the whole range of theta and m.
TEST(EtienneLikelihood, StableAtAHundredThousandIndividuals) {
    fit_support::UniformStream uniform(5);
    const ObservedCommunity community = fit_support::sample_etienne(200.0, 0.4, 100000, uniform);
    ASSERT_GE(community.species(), 900);
    const EtienneCommunity prepared = prepare_etienne(community);
    for (const double theta : {1e-6, 0.5, 200.0, 1e5, 1e12})
        for (const double m : {1e-7, 0.01, 0.4, 0.999999, 1.0}) {
            const double u = std::log(immigration_number(m, community.individuals));
            const EtiennePoint p = etienne_point(prepared, std::log(theta), u);
            for (const double v : {p.value, p.slope_x, p.slope_u, p.curvature_xx, p.curvature_uu, p.curvature_xu})
                EXPECT_TRUE(std::isfinite(v)) << "theta " << theta << ", m " << m;
            EXPECT_LT(p.value, 0.0) << "theta " << theta << ", m " << m;
        }
}

TEST(EtienneLikelihood, RefusesParametersOutsideTheModel) {
    const EtienneCommunity prepared = prepare_etienne(community_from({3, 1}));
    for (const auto& [theta, m] : std::vector<std::pair<double, double>>{
             {0.0, 0.5}, {-2.0, 0.5}, {NAN, 0.5}, {INFINITY, 0.5}, {1.0, 0.0}, {1.0, 1.5}, {1.0, NAN}, {1.0, -0.1}})
        EXPECT_THROW(loglik_etienne(prepared, theta, m), ParameterError) << theta << " " << m;
}
