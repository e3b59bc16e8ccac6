// One-dimensional searches on smooth log-likelihood curves: the peak of a curve, and where
// it falls to a given level (the ends of a likelihood-ratio interval). Every estimate and
// interval of the fit is found by these two, on the log-likelihood itself or on a profile.
//
// A curve is probed at a point for its value, slope and curvature, which the likelihoods
// here give at little extra cost. The searches first bracket what they look for by steps
// that grow outward, then narrow the bracket by Newton steps, falling back to bisection
// whenever a Newton step would leave the bracket or shrinks it too slowly, so they
// converge even where the curve is not concave. They stay inside the limits they are
// given and say when what they look for lies at a limit.
#pragma once

#include <functional>
#include <limits>
#include <vector>

struct Probe {
    double value;
    double slope;      // first derivative
    double curvature;  // second derivative
};
using Curve = std::function<Probe(double)>;

// Where an estimate lies: inside the parameter's range, or at one of its ends.
enum class Boundary { none, lower, upper };

struct Peak {
    double at;
    Probe probe;  // the curve at `at`
    Boundary boundary;
};

// The highest point reached by climbing from `start` within [lower, upper]: the slope is
// followed until it changes sign, then the bracket is narrowed to `tolerance`. When the
// slope still rises at a limit, the peak is that limit and `boundary` names it.
Peak climb(const Curve& curve, double start, double lower, double upper, double step,
           double tolerance);

struct Crossing {
    double at;
    bool reached_limit;  // the curve stays at or above the level all the way to the limit
};

// Where the curve first falls to `level` going from `from` (whose probe is `at_from`, above
// the level) toward `limit`, to within `tolerance`.
Crossing fall_to(const Curve& curve, double level, double from, const Probe& at_from,
                 double limit, double step, double tolerance);

// Every point where the curve crosses `level` between `from` (above it) and `limit`, in
// order from `from`: a likelihood-ratio interval is the set of points whose profile is at
// or above the level, and a profile may fall below it and rise again (the Etienne
// likelihood has a second ridge toward large theta at small m), so the set can come in
// pieces. The curve is scanned in steps of `scan_step` from `from` to the limit and each
// change of side is narrowed to `tolerance`; a dip or a piece narrower than a scan step
// can be missed. The scan stops early where the curve is more than `give_up_below` under
// the level (for a side on which the caller knows it keeps falling).
struct LevelCrossings {
    std::vector<double> at;  // from `from` outward; the first is where the curve falls below
    bool reaches_limit;      // the curve is at or above the level at the limit
};
LevelCrossings level_crossings(const Curve& curve, double level, double from, double limit,
                               double scan_step, double tolerance,
                               double give_up_below = std::numeric_limits<double>::infinity());

struct Interval {
    double lower;
    double upper;
};

// What a fit reports for one parameter.
struct Estimate {
    double value;      // maximum likelihood; at a boundary, the boundary value
    double se;         // standard error; not a number where it has no meaning
    double lower;      // 95% interval from the likelihood ratio (a profile where there
    double upper;      //   are other parameters); a range limit when the interval reaches it
    Boundary boundary;
    // The interval itself, piece by piece, when the likelihood falls below the level
    // inside [lower, upper] and rises again; one piece [lower, upper] otherwise.
    std::vector<Interval> pieces;
    // The standard error on the scale where the likelihood is close to quadratic, so
    // that estimate +- 1.96 errors there is a usable Wald interval: log theta for theta,
    // logit m = log(m / (1 - m)) for m (which is log I less log(J - 1), so the error is
    // that of log I too). On the natural scale (`se`) the likelihood is far from
    // quadratic: Wald intervals from `se` cover 63-67% where they claim 95%. Not a number
    // at a boundary or where the profile interval reaches an end of the range or comes
    // in pieces: there no Wald interval describes the likelihood.
    double wald_se = std::numeric_limits<double>::quiet_NaN();
};
