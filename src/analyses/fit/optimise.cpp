#include "analyses/fit/optimise.h"

#include <algorithm>
#include <cmath>

namespace neutralsim {

namespace {
// Enough for any bracket of the searches here: each step at least halves it.
constexpr int most_steps = 200;

// The root of `slope_of(probe)` between a and b, where it changes sign, by Newton steps
// guarded by bisection. `lower_rises` says which end has the positive slope. `last` is the
// most recent point probed inside [a, b] (or an end).
template <class SlopeOf, class CurvatureOf>
double narrow(const Curve& curve, double a, double b, bool lower_rises, double x, Probe p,
              SlopeOf slope_of, CurvatureOf curvature_of, double tolerance, Probe& at_root) {
    double rising = lower_rises ? a : b;   // end where slope_of >= 0
    double falling = lower_rises ? b : a;  // end where slope_of < 0
    double previous_step = std::abs(b - a);
    double step = previous_step;
    for (int k = 0; k < most_steps; ++k) {
        const double f = slope_of(p);
        const double df = curvature_of(p);
        const double low = std::min(rising, falling);
        const double high = std::max(rising, falling);
        double next;
        const bool newton_inside =
            df != 0.0 && ((x - f / df) - low) * ((x - f / df) - high) < 0.0;
        if (newton_inside && std::abs(2.0 * f) <= std::abs(previous_step * df)) {
            previous_step = step;
            step = -f / df;
            next = x + step;
        } else {
            previous_step = step;
            next = 0.5 * (low + high);
            step = next - x;
        }
        if (std::abs(step) < tolerance || high - low < tolerance) {
            at_root = p;
            return x;
        }
        x = next;
        p = curve(x);
        const double g = slope_of(p);
        if (g == 0.0) break;
        if (g > 0.0) rising = x; else falling = x;
    }
    at_root = p;
    return x;
}
}  // namespace

Peak climb(const Curve& curve, double start, double lower, double upper, double step,
           double tolerance) {
    double x = std::clamp(start, lower, upper);
    Probe p = curve(x);
    if (p.slope == 0.0) return {x, p, Boundary::none};
    const double direction = p.slope > 0.0 ? 1.0 : -1.0;
    const double limit = direction > 0.0 ? upper : lower;
    // Walk uphill until the slope turns: from each point take the Newton step where the
    // curve is concave, else a step that doubles; a Newton step below the tolerance is
    // the peak.
    double distance = step;
    double behind = x;
    for (;;) {
        const bool concave = p.curvature < 0.0;
        if (concave && std::abs(p.slope / p.curvature) < tolerance) return {x, p, Boundary::none};
        if (x == limit) return {x, p, direction > 0.0 ? Boundary::upper : Boundary::lower};
        const double trial = concave ? std::min(std::abs(p.slope / p.curvature), 4.0 * distance) : distance;
        behind = x;
        x = direction > 0.0 ? std::min(x + trial, limit) : std::max(x - trial, limit);
        p = curve(x);
        distance = 2.0 * trial;
        if (p.slope == 0.0) return {x, p, Boundary::none};
        if ((p.slope > 0.0) != (direction > 0.0)) break;
    }
    Probe at_peak{};
    const double peak = narrow(
        curve, std::min(behind, x), std::max(behind, x), /*lower_rises=*/true, x, p,
        [](const Probe& q) { return q.slope; }, [](const Probe& q) { return q.curvature; },
        tolerance, at_peak);
    return {peak, at_peak, Boundary::none};
}

Crossing fall_to(const Curve& curve, double level, double from, const Probe& at_from,
                 double limit, double step, double tolerance) {
    const double direction = limit > from ? 1.0 : -1.0;
    double x = from;
    Probe p = at_from;
    double distance = step;
    double inside = from;
    for (;;) {
        if (x == limit) return {limit, true};
        // Where a quadratic through the probe reaches the level, a little beyond, to
        // bracket; a step that doubles where the quadratic never gets there.
        double trial = distance;
        const double drop = p.value - level;
        const double slope = direction * p.slope;  // along the walk
        if (p.curvature < 0.0) {
            const double reach = (slope + std::sqrt(slope * slope + 2.0 * -p.curvature * drop)) / -p.curvature;
            trial = std::min(1.2 * reach + tolerance, 4.0 * distance);
        } else if (slope < 0.0) {
            trial = std::min(1.2 * drop / -slope + tolerance, 4.0 * distance);
        }
        inside = x;
        x = direction > 0.0 ? std::min(x + trial, limit) : std::max(x - trial, limit);
        p = curve(x);
        distance = 2.0 * trial;
        if (p.value < level) break;
    }
    // Along the walk the curve minus the level falls from >= 0 to < 0.
    Probe at_crossing{};
    const double crossing = narrow(
        curve, std::min(inside, x), std::max(inside, x), /*lower_rises=*/direction > 0.0, x, p,
        [level](const Probe& q) { return q.value - level; },
        [](const Probe& q) { return q.slope; }, tolerance, at_crossing);
    return {crossing, false};
}

LevelCrossings level_crossings(const Curve& curve, double level, double from, double limit,
                               double scan_step, double tolerance, double give_up_below) {
    LevelCrossings crossings{{}, false};
    const double direction = limit > from ? 1.0 : -1.0;
    double behind = from;
    bool above = true;
    while (behind != limit) {
        const double x = direction > 0.0 ? std::min(behind + scan_step, limit) : std::max(behind - scan_step, limit);
        const Probe p = curve(x);
        const bool now_above = p.value >= level;
        if (now_above != above) {
            const bool lower_rises = (direction > 0.0) == above;  // the end above the level
            Probe at_crossing{};
            crossings.at.push_back(narrow(
                curve, std::min(behind, x), std::max(behind, x), lower_rises, x, p,
                [level](const Probe& q) { return q.value - level; }, [](const Probe& q) { return q.slope; },
                tolerance, at_crossing));
            above = now_above;
        }
        behind = x;
        if (p.value < level - give_up_below) return crossings;
    }
    crossings.reaches_limit = above;
    return crossings;
}

}  // namespace neutralsim
