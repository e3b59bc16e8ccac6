#include "analyses/fit/special.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using namespace neutralsim;

namespace {
// sum_{j<n} log(x + j) and sum_{j<n} log1p(j/x) in long double, term by term.
long double direct_log_rising(long double x, int64_t n) {
    long double sum = 0;
    for (int64_t j = 0; j < n; ++j) sum += std::log(x + j);
    return sum;
}
long double direct_log_rising_over_power(long double x, int64_t n) {
    long double sum = 0;
    for (int64_t j = 0; j < n; ++j) sum += std::log1p(j / x);
    return sum;
}
}  // namespace

// Both sides of the switch to Stirling's series (x = 16), small and huge x, one factor
// and many: absolute error a few units in the last place of the result.
TEST(Special, LogRisingMatchesTheProductTermByTerm) {
    struct Case {
        double x;
        int64_t n;
    } cases[] = {{1e-10, 1}, {1e-10, 7},  {0.5, 1},    {0.5, 100}, {2.0, 7},       {15.999, 3},
                 {16.0, 1},  {16.0, 50}, {47.5, 21457}, {1e3, 10}, {1e6, 100000}, {1e12, 5},
                 {1e15, 250000}, {3.0, 0}};
    for (const Case& c : cases) {
        const long double expected = direct_log_rising(c.x, c.n);
        EXPECT_NEAR(log_rising(c.x, c.n), static_cast<double>(expected),
                    1e-15 * (1.0 + std::abs(static_cast<double>(expected))))
            << "x = " << c.x << ", n = " << c.n;
    }
}

// log((x)_n / x^n) stays accurate where it is tiny against n log x (x >> n): the case of
// the immigration number near m = 1.
TEST(Special, LogRisingOverPowerKeepsItsDigitsForLargeX) {
    struct Case {
        double x;
        int64_t n;
    } cases[] = {{0.3, 20}, {15.0, 1000}, {16.0, 1000}, {2000.0, 21457}, {1e9, 1000}, {1e13, 21457}, {1e18, 50}};
    for (const Case& c : cases) {
        const long double expected = direct_log_rising_over_power(c.x, c.n);
        EXPECT_NEAR(log_rising_over_power(c.x, c.n), static_cast<double>(expected),
                    1e-14 * std::abs(static_cast<double>(expected)) + 1e-15 * static_cast<double>(c.n))
            << "x = " << c.x << ", n = " << c.n;
    }
}

TEST(Special, RichnessMomentsOfTheUrn) {
    // n = 3, x = 2: the chances of a new species are 1, 2/3, 2/4.
    const RichnessMoments small = urn_richness_moments(2.0, 3);
    EXPECT_DOUBLE_EQ(small.mean, 1.0 + 2.0 / 3.0 + 0.5);
    EXPECT_DOUBLE_EQ(small.shortfall, 1.0 / 3.0 + 0.5);
    EXPECT_DOUBLE_EQ(small.variance, 2.0 / 9.0 + 0.25);
    // Large x: the shortfall n(n-1)/(2x) to first order, formed without cancellation.
    const RichnessMoments large = urn_richness_moments(1e12, 1000);
    EXPECT_NEAR(large.shortfall, 1000.0 * 999.0 / 2.0 / 1e12, 1e-9 * 1000.0 * 999.0 / 2.0 / 1e12);
}

TEST(Special, ChiSquareTail) {
    EXPECT_NEAR(chi_square_1_upper_tail(chi_square_1_quantile_95), 0.05, 1e-15);
    EXPECT_NEAR(chi_square_1_upper_tail(1.0), 0.31731050786291410, 1e-15);
    EXPECT_EQ(chi_square_1_upper_tail(0.0), 1.0);
}
