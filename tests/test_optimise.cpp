#include "analyses/fit/optimise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace neutralsim;

namespace {
Curve quadratic(double centre, double width) {
    return [=](double x) {
        const double d = (x - centre) / width;
        return Probe{-0.5 * d * d, -d / width, -1.0 / (width * width)};
    };
}
// Peaks at x = -2 and x = 2, a valley at 0 where the curve is convex.
Probe double_well(double x) {
    const double s = x * x - 4.0;
    return {-s * s, -4.0 * x * s, -(12.0 * x * x - 16.0)};
}
Probe rising(double x) { return {x, 1.0, 0.0}; }
// Two bumps of height 0 at x = 0 and x = 10 with a dip to -8 between them.
Probe two_bumps(double x) {
    const double a = std::exp(-x * x), b = std::exp(-(x - 10.0) * (x - 10.0));
    const double value = -8.0 + 8.0 * (a + b);
    const double slope = 8.0 * (-2.0 * x * a - 2.0 * (x - 10.0) * b);
    const double curvature = 8.0 * ((4.0 * x * x - 2.0) * a + (4.0 * (x - 10.0) * (x - 10.0) - 2.0) * b);
    return {value, slope, curvature};
}
}  // namespace

TEST(Climb, FindsThePeakOrTheLimitItRisesTo) {
    struct Case {
        const char* name;
        Curve curve;
        double start, lower, upper;
        double peak;
        Boundary boundary;
    } cases[] = {
        {"quadratic from far below", quadratic(3.0, 0.5), -20.0, -30.0, 30.0, 3.0, Boundary::none},
        {"quadratic from above", quadratic(3.0, 0.5), 25.0, -30.0, 30.0, 3.0, Boundary::none},
        {"wide quadratic", quadratic(-7.0, 40.0), 0.0, -30.0, 30.0, -7.0, Boundary::none},
        {"convex start climbs to the nearer peak", double_well, 0.5, -5.0, 5.0, 2.0, Boundary::none},
        {"convex start on the other side", double_well, -0.1, -5.0, 5.0, -2.0, Boundary::none},
        {"rises to the upper limit", rising, 0.0, -3.0, 4.0, 4.0, Boundary::upper},
        {"peak beyond the lower limit", quadratic(-10.0, 1.0), 0.0, -5.0, 5.0, -5.0, Boundary::lower},
        {"start at the limit it rises to", rising, 4.0, -3.0, 4.0, 4.0, Boundary::upper},
    };
    for (const Case& c : cases) {
        const Peak peak = climb(c.curve, c.start, c.lower, c.upper, 1.0, 1e-12);
        EXPECT_NEAR(peak.at, c.peak, 1e-9) << c.name;
        EXPECT_EQ(peak.boundary, c.boundary) << c.name;
        EXPECT_EQ(peak.probe.value, c.curve(peak.at).value) << c.name;
    }
}

TEST(FallTo, FindsTheLevelOrReportsTheLimit) {
    // -0.5 ((x - 1)/2)^2 = -2 at x = 1 +- 4.
    const Curve curve = quadratic(1.0, 2.0);
    const Probe top = curve(1.0);
    const Crossing up = fall_to(curve, -2.0, 1.0, top, 30.0, 1.0, 1e-12);
    const Crossing down = fall_to(curve, -2.0, 1.0, top, -30.0, 1.0, 1e-12);
    EXPECT_FALSE(up.reached_limit);
    EXPECT_FALSE(down.reached_limit);
    EXPECT_NEAR(up.at, 5.0, 1e-9);
    EXPECT_NEAR(down.at, -3.0, 1e-9);
    const Crossing short_range = fall_to(curve, -2.0, 1.0, top, 4.0, 1.0, 1e-12);
    EXPECT_TRUE(short_range.reached_limit);
    EXPECT_EQ(short_range.at, 4.0);
}

// A level below the dip gives one region; above it, two, and the scan finds both ends of
// the second bump.
TEST(LevelCrossings, FindsEveryCrossingToTheLimit) {
    const Curve curve = two_bumps;
    const double dip_level = -1.0;  // exp(-x^2) = 7/8 at |x| = 0.3654
    const double half_width = std::sqrt(-std::log(7.0 / 8.0));
    const LevelCrossings split = level_crossings(curve, dip_level, 0.0, 20.0, 0.5, 1e-12);
    ASSERT_EQ(split.at.size(), 3u);
    EXPECT_NEAR(split.at[0], half_width, 1e-9);
    EXPECT_NEAR(split.at[1], 10.0 - half_width, 1e-9);
    EXPECT_NEAR(split.at[2], 10.0 + half_width, 1e-9);
    EXPECT_FALSE(split.reaches_limit);
    const LevelCrossings to_limit = level_crossings(curve, dip_level, 0.0, 10.0, 0.5, 1e-12);
    EXPECT_EQ(to_limit.at.size(), 2u);
    EXPECT_TRUE(to_limit.reaches_limit);
    const LevelCrossings whole = level_crossings(curve, -9.0, 0.0, 20.0, 0.5, 1e-12);
    EXPECT_TRUE(whole.at.empty());
    EXPECT_TRUE(whole.reaches_limit);
    // Giving up far below the level: the second bump is never reached.
    const LevelCrossings given_up = level_crossings(curve, dip_level, 0.0, 20.0, 0.5, 1e-12, 5.0);
    EXPECT_EQ(given_up.at.size(), 1u);
}
