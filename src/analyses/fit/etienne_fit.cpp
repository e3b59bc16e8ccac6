#include "analyses/fit/etienne_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "analyses/fit/special.h"
#include "neutralsim/errors.h"

namespace neutralsim {

namespace {
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
// Inner searches are held tighter than the outer ones, so that the profile's slope
// (the joint slope at the inner optimum) is exact to well below the outer tolerance.
constexpr double inner_tolerance = 1e-11;
constexpr double outer_tolerance = 1e-8;
// Toward small I and small theta the likelihood falls without end (like (S - 1) log I
// and (S - 1) log theta for two or more species): once a profile walking that way is
// this far below the level, nothing higher lies beyond.
constexpr double walk_far_below = 50.0;
// The scan for a second region above an interval's level, in log theta and log I.
constexpr double scan_step = 0.5;

// The likelihood of one community with its profiles, remembering the last inner optimum
// of each profile to start the next inner search from.
class Surface {
public:
    Surface(const EtienneCommunity& prepared, double start_x) : prepared_(prepared), last_x_(start_x) {
        const double J = static_cast<double>(prepared.individuals);
        smallest_u_ = std::log(1e-8);
        largest_u_ = std::log(J - 1.0) + std::log(1e12);  // m = 1 - 1e-12
        last_u_ = largest_u_;
    }

    double smallest_u() const { return smallest_u_; }
    double largest_u() const { return largest_u_; }
    double last_x() const { return last_x_; }
    double last_u() const { return last_u_; }
    void start_inner_from(double x, double u) { last_x_ = x, last_u_ = u; }

    EtiennePoint at(double x, double u) {
        if (!(cached_ && x == cached_x_ && u == cached_u_)) {
            cached_point_ = etienne_point(prepared_, x, u);
            cached_x_ = x, cached_u_ = u, cached_ = true;
        }
        return cached_point_;
    }

    // Theta at its best for this u; the slope in u is the joint one there (the slope in x
    // is 0), the curvature that of the profile.
    Probe profile_of_u(double u) {
        const Curve along_x = [&](double x) {
            const EtiennePoint p = at(x, u);
            return Probe{p.value, p.slope_x, p.curvature_xx};
        };
        Peak peak = climb(along_x, last_x_, smallest_log_theta, largest_log_theta, 1.0, inner_tolerance);
        // At small m a second ridge runs to theta = infinity (where the formula becomes
        // Ewens' with theta = I: every immigrant a new species); climb it too when its
        // end is higher than the peak found.
        if (peak.at < largest_log_theta && at(largest_log_theta, u).value > peak.probe.value) {
            const Peak ridge = climb(along_x, largest_log_theta, smallest_log_theta, largest_log_theta, 1.0,
                                     inner_tolerance);
            if (ridge.probe.value > peak.probe.value) peak = ridge;
        }
        last_x_ = peak.at;
        const EtiennePoint p = at(peak.at, u);
        double curvature = p.curvature_uu;
        if (peak.boundary == Boundary::none && p.curvature_xx < 0.0)
            curvature -= p.curvature_xu * p.curvature_xu / p.curvature_xx;
        return {p.value, p.slope_u, curvature};
    }

    // m at its best for this theta, m = 1 included.
    Probe profile_of_x(double x) {
        const Curve along_u = [&](double u) {
            const EtiennePoint p = at(x, u);
            return Probe{p.value, p.slope_u, p.curvature_uu};
        };
        const Peak peak = climb(along_u, last_u_, smallest_u_, largest_u_, 1.0, inner_tolerance);
        last_u_ = peak.at;
        const EtiennePoint p = at(x, peak.at);
        // m = 1 competes too: its value costs O(1), its derivatives O(J) only when it wins.
        const double at_m_1 = ewens_value(prepared_.species, prepared_.individuals, prepared_.log_constant, x);
        if (peak.boundary == Boundary::upper || at_m_1 >= p.value) {
            const EtiennePoint ewens = etienne_point(prepared_, x, infinity);
            return {ewens.value, ewens.slope_x, ewens.curvature_xx};
        }
        double curvature = p.curvature_xx;
        if (p.curvature_uu < 0.0) curvature -= p.curvature_xu * p.curvature_xu / p.curvature_uu;
        return {p.value, p.slope_x, curvature};
    }

private:
    const EtienneCommunity& prepared_;
    double smallest_u_ = 0.0;
    double largest_u_ = 0.0;
    double last_x_;
    double last_u_ = 0.0;
    bool cached_ = false;
    double cached_x_ = 0.0;
    double cached_u_ = 0.0;
    EtiennePoint cached_point_{};
};

// The pieces of an interval from the crossings found below and above the estimate (in the
// search coordinate, from the estimate outward), carried to the parameter by `value_of`
// (which gives the parameter's end of range at a limit).
template <class ValueOf>
void set_interval(Estimate& estimate, const LevelCrossings& below, const LevelCrossings& above, double lowest,
                  double highest, ValueOf value_of) {
    // Each side's ends of pieces from the estimate outward, the limit last when the
    // curve is above the level there.
    const auto ends = [](const LevelCrossings& side, double limit) {
        std::vector<std::pair<double, bool>> list;
        for (const double at : side.at) list.emplace_back(at, false);
        if (side.reaches_limit) list.emplace_back(limit, true);
        return list;
    };
    const auto low = ends(below, lowest);
    const auto high = ends(above, highest);
    const auto lower_value = [&](const std::pair<double, bool>& end) { return value_of(end.first, end.second, false); };
    const auto upper_value = [&](const std::pair<double, bool>& end) { return value_of(end.first, end.second, true); };
    // The sides alternate: low[0] ends the central piece, low[2k-1] and low[2k] are the
    // top and bottom of the k-th piece below it (a side always ends above the level at
    // the limit or below it after an odd number of crossings, so its list has odd size).
    std::vector<Interval> pieces;
    for (std::size_t k = (low.size() - 1) / 2; k >= 1; --k)
        pieces.push_back({lower_value(low[2 * k]), upper_value(low[2 * k - 1])});
    pieces.push_back({lower_value(low.front()), upper_value(high.front())});
    for (std::size_t k = 1; 2 * k < high.size(); ++k)
        pieces.push_back({lower_value(high[2 * k - 1]), upper_value(high[2 * k])});
    estimate.lower = pieces.front().lower;
    estimate.upper = pieces.back().upper;
    estimate.pieces = pieces;
}

double theta_of(double x) { return x >= largest_log_theta ? infinity : std::exp(x); }

void set_comparison(EtienneFit& fit) {
    fit.likelihood_ratio = std::max(0.0, 2.0 * (fit.loglik - fit.ewens.loglik));
    fit.p_value = 0.5 * chi_square_1_upper_tail(fit.likelihood_ratio);
    if (fit.likelihood_ratio == 0.0) fit.p_value = 1.0;
    fit.aic = 2.0 * 2.0 - 2.0 * fit.loglik;
    fit.aic_ewens = 2.0 * 1.0 - 2.0 * fit.ewens.loglik;
}
}  // namespace

EtienneFit fit_etienne(const ObservedCommunity& community, const EtienneFitOptions& options) {
    require_two_species(community);
    require_level(options.level);
    if (!(options.walk_step > 0.0 && options.walk_step <= 10.0))
        throw ParameterError("walk_step must be above 0 and at most 10, got " + std::to_string(options.walk_step),
                             "walk_step", std::to_string(options.walk_step));
    return fit_etienne(community, prepare_etienne(community), options);
}

EtienneFit fit_etienne(const ObservedCommunity& community, const EtienneCommunity& prepared,
                       const EtienneFitOptions& options) {
    EtienneFit fit;
    fit.ewens = fit_ewens(community, options.level);
    fit.individuals = community.individuals;
    fit.species = community.species();
    const int64_t J = community.individuals;
    const double ewens_x =
        fit.ewens.theta.boundary == Boundary::upper ? largest_log_theta : std::log(fit.ewens.theta.value);
    Surface surface(prepared, ewens_x);
    const Curve profile_u = [&](double u) { return surface.profile_of_u(u); };
    const Curve profile_x = [&](double x) { return surface.profile_of_x(x); };

    // Walk the profile of u down from m = 1 - 1e-12, then climb from every local maximum
    // of the walk: the profile can have two peaks (one of many immigrants, one of few),
    // so the highest of the climbs, not the climb from the highest step, is the estimate.
    struct Step {
        double u, x;
        Probe probe;
    };
    std::vector<Step> walk;
    const double walk_step = options.walk_step;
    for (double u = surface.largest_u(); u >= surface.smallest_u(); u -= walk_step) {
        const Probe p = profile_u(u);
        walk.push_back({u, surface.last_x(), p});
        const double best_so_far =
            std::max_element(walk.begin(), walk.end(), [](const Step& a, const Step& b) {
                return a.probe.value < b.probe.value;
            })->probe.value;
        if (p.value < best_so_far - walk_far_below) break;
    }
    Peak peak{};
    double peak_start_x = 0.0;
    bool climbed = false;
    for (std::size_t i = 0; i < walk.size(); ++i) {
        const double value = walk[i].probe.value;
        const bool local_maximum = (i == 0 || value >= walk[i - 1].probe.value) &&
                                   (i + 1 == walk.size() || value >= walk[i + 1].probe.value);
        if (!local_maximum) continue;
        surface.start_inner_from(walk[i].x, walk[i].u);
        const Peak candidate =
            climb(profile_u, walk[i].u, surface.smallest_u(), surface.largest_u(), 0.5 * walk_step, outer_tolerance);
        if (!climbed || candidate.probe.value > peak.probe.value) {
            profile_u(candidate.at);
            peak = candidate, peak_start_x = surface.last_x(), climbed = true;
        }
    }
    surface.start_inner_from(peak_start_x, peak.at);
    profile_u(peak.at);  // the inner optimum at the peak itself
    const double peak_x = surface.last_x();
    // On the ridge toward theta = infinity the formula tends to Ewens' with theta = I,
    // which the Ewens estimate matches or beats: a peak that does not beat Ewens by more
    // than the rounding of the likelihood is the simpler model, Ewens.
    const double ewens_tie = 1e-9 * std::max(1.0, std::abs(fit.ewens.loglik));
    const bool ewens_best = peak.boundary == Boundary::upper || fit.ewens.loglik >= peak.probe.value - ewens_tie;

    double x_hat;
    double u_hat;
    if (ewens_best) {
        // m = 1: the Ewens estimate, its standard error and its likelihood.
        x_hat = ewens_x;
        u_hat = infinity;
        fit.loglik = fit.ewens.loglik;
        fit.theta = {fit.ewens.theta.value, fit.ewens.theta.se, 0.0, 0.0, fit.ewens.theta.boundary, {},
                     fit.ewens.theta.wald_se};
        fit.m = {1.0, not_a_number, 0.0, 1.0, Boundary::upper, {}};
        fit.I = infinity;
    } else {
        x_hat = peak_x;
        u_hat = peak.at;
        const EtiennePoint p = surface.at(x_hat, u_hat);
        fit.loglik = p.value;
        fit.I = std::exp(u_hat);
        const double theta = theta_of(x_hat);
        const double m = immigration_probability(fit.I, J);
        // Covariance of (x, u): the inverse of minus the Hessian.
        const double determinant = p.curvature_xx * p.curvature_uu - p.curvature_xu * p.curvature_xu;
        const bool theta_inside = x_hat < largest_log_theta && x_hat > smallest_log_theta;
        const bool proper = determinant > 0.0 && p.curvature_xx < 0.0 && theta_inside;
        const double var_x = proper ? -p.curvature_uu / determinant : not_a_number;
        const double var_u = proper ? -p.curvature_xx / determinant : not_a_number;
        // dm/du = m (1 - m).
        fit.theta = {theta, theta * std::sqrt(var_x), 0.0, 0.0,
                     !theta_inside ? (x_hat >= largest_log_theta ? Boundary::upper : Boundary::lower)
                                   : Boundary::none, {}, std::sqrt(var_x)};
        fit.m = {m, m * (1.0 - m) * std::sqrt(var_u), 0.0, 0.0, Boundary::none, {}, std::sqrt(var_u)};
        fit.wald_covariance = proper ? p.curvature_xu / determinant : not_a_number;
    }
    set_comparison(fit);
    if (!options.intervals) {
        for (Estimate* estimate : {&fit.theta, &fit.m}) estimate->lower = estimate->upper = not_a_number;
        return fit;
    }

    const double level = fit.loglik - chi_square_1_quantile(options.level) / 2.0;
    // m: its profile, from the estimate (from the top of the range at m = 1) outward.
    const double u_from = ewens_best ? surface.largest_u() : u_hat;
    surface.start_inner_from(x_hat, u_from);
    const LevelCrossings m_below =
        level_crossings(profile_u, level, u_from, surface.smallest_u(), scan_step, outer_tolerance, walk_far_below);
    LevelCrossings m_above{{}, true};  // at m = 1 the interval's top is 1
    if (!ewens_best) {
        surface.start_inner_from(x_hat, u_hat);
        m_above = level_crossings(profile_u, level, u_hat, surface.largest_u(), scan_step, outer_tolerance);
    }
    set_interval(fit.m, m_below, m_above, surface.smallest_u(), surface.largest_u(),
                 [J](double u, bool at_limit, bool top) {
                     if (at_limit) return top ? 1.0 : 0.0;
                     return immigration_probability(std::exp(u), J);
                 });
    // theta: its profile over m (m = 1 included), from the estimate outward.
    const bool theta_infinite = fit.theta.boundary == Boundary::upper;
    const double x_from = theta_infinite ? largest_log_theta : x_hat;
    surface.start_inner_from(x_from, ewens_best ? surface.largest_u() : u_hat);
    const LevelCrossings theta_below =
        level_crossings(profile_x, level, x_from, smallest_log_theta, scan_step, outer_tolerance, walk_far_below);
    LevelCrossings theta_above{{}, true};
    if (!theta_infinite) {
        surface.start_inner_from(x_hat, ewens_best ? surface.largest_u() : u_hat);
        theta_above = level_crossings(profile_x, level, x_hat, largest_log_theta, scan_step, outer_tolerance);
    }
    set_interval(fit.theta, theta_below, theta_above, smallest_log_theta, largest_log_theta,
                 [](double x, bool at_limit, bool top) {
                     if (at_limit) return top ? infinity : 0.0;
                     return std::exp(x);
                 });
    // Where the profile reaches an end of the range or dips and rises again, it is
    // nothing like a parabola: no Wald interval describes it.
    const auto wald_fails = [](const Estimate& estimate, double lowest, double highest) {
        return estimate.pieces.size() != 1 || estimate.lower <= lowest || estimate.upper >= highest;
    };
    if (wald_fails(fit.theta, 0.0, infinity)) fit.theta.wald_se = not_a_number;
    if (wald_fails(fit.m, 0.0, 1.0)) fit.m.wald_se = not_a_number;
    if (std::isnan(fit.theta.wald_se) || std::isnan(fit.m.wald_se)) fit.wald_covariance = not_a_number;
    return fit;
}

}  // namespace neutralsim
