// theta shared and m per site (or one m for all) from several sites of one
// metacommunity.
//
// The likelihood of all sites together (Etienne 2007, with an I per site) is built from
// the ancestors of all sites (JointAncestors below); its cost is that of the one-sample
// coefficients of the pooled table, a fraction of a second for fifty one-hectare plots.
// - One m for all sites: that likelihood is maximised over theta and I.
// - m per site: a search over 51 parameters on it is out of reach, so the estimate
//   solves estimating equations instead: the slope of the joint likelihood in
//   x = log theta at the sites' u_k = log I_k, and the slope of each site's own exact
//   likelihood (Etienne 2005) in its u_k at theta. Each has mean zero at the truth, so
//   the root is consistent; where there are several (at small theta every site's m runs
//   to 1, where the joint formula is Ewens' for the pooled table and has a root of its
//   own), the one with the highest joint likelihood is taken. The sites' equations are
//   those of the composite likelihood of the sites' margins (Lindsay 1988), which alone
//   tells little of theta for small sites: the high-theta, low-m and low-theta, high-m
//   solutions fit a small site equally well (Munoz et al. 2007). Intervals come from the
//   sandwich covariance D^-1 V D^-T of the equations (Godambe), V their variance over
//   tables drawn at the estimate.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <cstdio>
#include <cstdlib>

#include "neutralsim/fit.h"
#include "analyses/fit/etienne.h"
#include "analyses/fit/ewens.h"
#include "analyses/fit/optimise.h"
#include "analyses/fit/special.h"
#include "neutralsim/errors.h"
#include "neutralsim/sites.h"

namespace neutralsim {

namespace {
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr double z_95 = 1.959963984540054;
constexpr double half_drop_95 = chi_square_1_quantile_95 / 2.0;
constexpr double inner_tolerance = 1e-10;
constexpr double outer_tolerance = 1e-8;

struct Site {
    EtienneCommunity prepared;
    int64_t J;
    double smallest_u, largest_u;  // m from about 1e-8 I-wise to 1 - 1e-12
};

Site prepare_site(const std::vector<int32_t>& abundances) {
    ObservedCommunity community;
    community.abundances = abundances;
    for (const int32_t n : abundances) community.individuals += n;
    Site site{prepare_etienne(community), community.individuals, std::log(1e-8), 0.0};
    site.largest_u = std::log(std::max<double>(1.0, static_cast<double>(site.J - 1))) + std::log(1e12);
    return site;
}

// A group of sites sharing one u; its best u for a given x.
struct GroupOptimum {
    double u;                 // +infinity: m = 1
    double value;
    double slope_x;           // at the optimum (the slope in u is 0 there, or u at a limit)
    double curvature_xx, curvature_xu, curvature_uu;
    int boundary;             // 0 none, -1 lower (m toward 0), +1 upper (m = 1)
};

EtiennePoint group_point(const std::vector<Site>& sites, const std::vector<std::size_t>& group, double x, double u) {
    EtiennePoint sum{0, 0, 0, 0, 0, 0};
    for (const std::size_t k : group) {
        const EtiennePoint p = etienne_point(sites[k].prepared, x, u);
        sum.value += p.value;
        sum.slope_x += p.slope_x;
        sum.slope_u += p.slope_u;
        sum.curvature_xx += p.curvature_xx;
        sum.curvature_uu += p.curvature_uu;
        sum.curvature_xu += p.curvature_xu;
    }
    return sum;
}

GroupOptimum best_u(const std::vector<Site>& sites, const std::vector<std::size_t>& group, double x) {
    double lo = infinity, hi = -infinity;
    for (const std::size_t k : group) lo = std::min(lo, sites[k].smallest_u), hi = std::max(hi, sites[k].largest_u);
    const Curve along_u = [&](double u) {
        const EtiennePoint p = group_point(sites, group, x, u);
        return Probe{p.value, p.slope_u, p.curvature_uu};
    };
    // The grid finds the highest region (the curve in u may have two peaks).
    double best_grid = lo, best_value = -infinity;
    for (double u = std::log(1e-3); u < hi; u += 1.0) {
        const double v = along_u(u).value;
        if (v > best_value) best_value = v, best_grid = u;
    }
    const Peak peak = climb(along_u, best_grid, lo, hi, 0.5, inner_tolerance);
    const EtiennePoint at_one = group_point(sites, group, x, infinity);
    GroupOptimum o{};
    if (peak.boundary == Boundary::upper || at_one.value >= peak.probe.value) {
        o.u = infinity;
        o.value = at_one.value;
        o.slope_x = at_one.slope_x;
        o.curvature_xx = at_one.curvature_xx;
        o.boundary = 1;
        return o;
    }
    const EtiennePoint p = group_point(sites, group, x, peak.at);
    o.u = peak.at;
    o.value = p.value;
    o.slope_x = p.slope_x;
    o.curvature_xx = p.curvature_xx;
    o.curvature_xu = p.curvature_xu;
    o.curvature_uu = p.curvature_uu;
    o.boundary = peak.boundary == Boundary::lower ? -1 : 0;
    return o;
}

// Solves a small dense system in place by Gauss-Jordan with partial pivoting; false
// when it is singular.
bool invert(std::vector<double>& a, std::size_t n) {
    std::vector<double> inv(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) inv[i * n + i] = 1.0;
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::abs(a[r * n + c]) > std::abs(a[pivot * n + c])) pivot = r;
        if (!(std::abs(a[pivot * n + c]) > 0.0)) return false;
        for (std::size_t j = 0; j < n; ++j) std::swap(a[c * n + j], a[pivot * n + j]), std::swap(inv[c * n + j], inv[pivot * n + j]);
        const double d = a[c * n + c];
        for (std::size_t j = 0; j < n; ++j) a[c * n + j] /= d, inv[c * n + j] /= d;
        for (std::size_t r = 0; r < n; ++r) {
            if (r == c) continue;
            const double f = a[r * n + c];
            if (f == 0.0) continue;
            for (std::size_t j = 0; j < n; ++j) a[r * n + j] -= f * a[c * n + j], inv[r * n + j] -= f * inv[c * n + j];
        }
    }
    a = std::move(inv);
    return true;
}

double m_of(double u, int64_t J) {
    if (std::isinf(u) && u > 0) return 1.0;
    return immigration_probability(std::exp(u), J);
}

// Where a group's log-likelihood in u, at x, falls by half the 95% drop from its value at
// `from` toward `limit`: the end of a likelihood-ratio interval for a boundary estimate.
double fall_of_u(const std::vector<Site>& sites, const std::vector<std::size_t>& group, double x, double from,
                 double limit) {
    const Curve along_u = [&](double u) {
        const EtiennePoint p = group_point(sites, group, x, u);
        return Probe{p.value, p.slope_u, p.curvature_uu};
    };
    const Probe top = along_u(from);
    const Crossing c = fall_to(along_u, top.value - half_drop_95, from, top, limit, 0.5, 1e-6);
    return c.reached_limit ? limit : c.at;
}


// A series from the natural logs of its terms (-infinity for 0), each block at the
// scale of its largest term.
ScaledSeries series_from_logs(const std::vector<double>& logs) {
    constexpr std::size_t B = ScaledSeries::block;
    ScaledSeries series(logs.size());
    for (std::size_t b = 0; b < series.blocks(); ++b) {
        double top = -infinity;
        for (std::size_t k = b * B; k < std::min(logs.size(), (b + 1) * B); ++k) top = std::max(top, logs[k]);
        if (top == -infinity) {
            series.exponent[b] = ScaledSeries::zero_exponent;
            continue;
        }
        const int e = static_cast<int>(std::floor(top / std::log(2.0)));
        series.exponent[b] = e;
        for (std::size_t k = b * B; k < std::min(logs.size(), (b + 1) * B); ++k)
            series.mantissa[k] = logs[k] == -infinity ? 0.0 : std::exp2(logs[k] / std::log(2.0) - e);
    }
    normalise_blocks(series);
    return series;
}

// The ancestors of all sites together, for the likelihood of theta at given I_k.
//
// Species i has n_ik individuals in site k, descended there from a_ik >= 1 immigrant
// ancestors; within a site the ancestors follow the urn of lineages, so a
// configuration has weight prod_k s(n_ik, a_ik) I_k^a_ik / (I_k)_J_k, and the
// ancestors of all sites, A = sum a_ik of them, are one Ewens sample of the
// metacommunity: theta^S prod_i (a_i - 1)! / (theta)_A with a_i = sum_k a_ik (Etienne
// 2007, with an I per site). So, up to factors free of theta,
//     P(D | theta, I) ~ theta^S sum_A W(A) / (theta)_A,
//     W = prod_i Q_i,  Q_i(y) = sum_a (a - 1)! y^a [y^a] prod_k sum_t s(n_ik, t) (I_k y)^t,
// which has the form of Etienne's one-sample formula with W in place of K(D, A): the
// one-sample machinery (etienne_point at I = 1) then gives the likelihood of theta,
// its slope and curvature. W costs about as much as K(D, A) for the pooled table.
class JointAncestors {
public:
    explicit JointAncestors(const SitesTable& table) {
        const std::size_t k = table.site_count(), n = table.species_count();
        std::vector<int32_t> sizes;
        for (std::size_t s = 0; s < n; ++s) {
            std::vector<std::pair<std::size_t, int32_t>> cells;
            for (std::size_t r = 0; r < k; ++r)
                if (table.count(r, s) > 0) cells.emplace_back(r, table.count(r, s)), sizes.push_back(table.count(r, s));
            if (!cells.empty()) species_.push_back(std::move(cells));
        }
        std::sort(sizes.begin(), sizes.end());
        sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
        const std::vector<ScaledSeries> rows = ancestor_polynomials(sizes);
        row_logs_.resize(sizes.empty() ? 0 : static_cast<std::size_t>(sizes.back()) + 1);
        // log of s(n, t + 1) t! / (n - 1)! less log t!: the log of s(n, t + 1) / (n - 1)!
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            std::vector<double>& logs = row_logs_[static_cast<std::size_t>(sizes[i])];
            for (std::size_t t = 0; t < rows[i].size; ++t) logs.push_back(rows[i].log_term(t) - std::lgamma(t + 1.0));
        }
    }

    std::size_t species() const { return species_.size(); }

    // W at these u_k = log I_k (+infinity: m = 1), as a community for etienne_point.
    EtienneCommunity at(const std::vector<double>& u) const {
        std::vector<ScaledSeries> pending;
        pending.reserve(species_.size());
        std::vector<double> logs;
        int64_t cells_total = 0;
        for (const auto& cells : species_) {
            ScaledSeries q;
            bool first = true;
            for (const auto& [site, count] : cells) {
                const std::vector<double>& row = row_logs_[static_cast<std::size_t>(count)];
                logs.assign(row.size(), -infinity);
                if (std::isinf(u[site]) && u[site] > 0) {
                    logs.back() = row.back();  // every individual its own lineage: a = n
                } else {
                    for (std::size_t t = 0; t < row.size(); ++t) logs[t] = row[t] + static_cast<double>(t) * u[site];
                }
                ScaledSeries p = series_from_logs(logs);
                q = first ? std::move(p) : multiply(q, p);
                first = false;
            }
            // Term T holds a_i = T + (sites holding species i): weigh it by (a_i - 1)!.
            const auto occupied = static_cast<double>(cells.size());
            cells_total += static_cast<int64_t>(cells.size());
            logs.resize(q.size);
            for (std::size_t t = 0; t < q.size; ++t)
                logs[t] = q.log_term(t) + std::lgamma(static_cast<double>(t) + occupied);
            pending.push_back(series_from_logs(logs));
        }
        const ScaledSeries product = product_smallest_first(std::move(pending));
        // Term K of the product holds A = K + cells_total; etienne_point counts from A = S.
        const auto S = static_cast<int64_t>(species_.size());
        const auto offset = static_cast<std::size_t>(cells_total - S);
        logs.assign(offset + product.size, -infinity);
        for (std::size_t t = 0; t < product.size; ++t) logs[offset + t] = product.log_term(t);
        EtienneCommunity community;
        community.species = S;
        community.ancestors = series_from_logs(logs);
        community.individuals = S + static_cast<int64_t>(community.ancestors.size) - 1;
        return community;
    }

private:
    std::vector<std::vector<std::pair<std::size_t, int32_t>>> species_;
    std::vector<std::vector<double>> row_logs_;
};

// The slope in x of the joint likelihood of theta at these u.
EtiennePoint joint_point(const JointAncestors& joint, const std::vector<double>& u, double x) {
    return etienne_point(joint.at(u), x, 0.0);
}


// One m for all sites: the exact likelihood of the whole table (Etienne 2007) with the
// same m in every site, so I_k = m (J_k - 1)/(1 - m), maximised over x = log theta and
// v = log(m/(1 - m)), u_k = v + log(J_k - 1). For each v the joint ancestors W are
// built once and x is climbed on them; v is found by a grid and a golden-section
// search on that profile, with m = 1 (Ewens' formula for the pooled table) compared
// exactly.
struct SharedOptimum {
    double x, v, value;
};

double logistic(double v) { return std::isinf(v) ? (v > 0 ? 1.0 : 0.0) : 1.0 / (1.0 + std::exp(-v)); }

std::vector<double> site_u(const std::vector<Site>& sites, double v) {
    std::vector<double> u;
    for (const Site& site : sites)
        u.push_back(std::isinf(v) || site.J < 2 ? v : v + std::log(static_cast<double>(site.J - 1)));
    return u;
}

double shared_extra(const std::vector<Site>& sites, double v) {
    if (std::isinf(v)) return 0.0;
    const std::vector<double> u = site_u(sites, v);
    double extra = 0.0;
    for (std::size_t s = 0; s < sites.size(); ++s)
        extra += static_cast<double>(sites[s].prepared.species) * u[s] - log_rising(std::exp(u[s]), sites[s].J);
    return extra;
}

// The joint log-likelihood's best x at this v, and its value (up to a constant of the data).
SharedOptimum shared_profile(const JointAncestors& joint, const std::vector<Site>& sites, double v, double x_start) {
    const EtienneCommunity W = joint.at(site_u(sites, v));
    const Curve along_x = [&](double x) {
        const EtiennePoint p = etienne_point(W, x, 0.0);
        return Probe{p.value, p.slope_x, p.curvature_xx};
    };
    const Peak peak = climb(along_x, x_start, smallest_log_theta, largest_log_theta, 1.0, inner_tolerance);
    return {peak.at, v, peak.probe.value + shared_extra(sites, v)};
}

SharedOptimum fit_shared_exact(const JointAncestors& joint, const std::vector<Site>& sites) {
    SharedOptimum best = shared_profile(joint, sites, infinity, std::log(10.0));
    double best_grid = infinity;
    // m from about 1e-4 to 1 - 1e-9
    for (double v = -9.0; v <= 21.0; v += 1.0) {
        const SharedOptimum here = shared_profile(joint, sites, v, best.x);
        if (here.value > best.value) best = here, best_grid = v;
    }
    if (std::isinf(best_grid)) return best;
    // Golden-section search on the profile around the best grid point.
    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = best_grid - 1.0, b = best_grid + 1.0;
    double c = b - ratio * (b - a), d = a + ratio * (b - a);
    SharedOptimum fc = shared_profile(joint, sites, c, best.x), fd = shared_profile(joint, sites, d, best.x);
    while (b - a > 1e-5) {
        if (fc.value > fd.value) {
            b = d, d = c, fd = fc;
            c = b - ratio * (b - a);
            fc = shared_profile(joint, sites, c, fd.x);
        } else {
            a = c, c = d, fc = fd;
            d = a + ratio * (b - a);
            fd = shared_profile(joint, sites, d, fc.x);
        }
    }
    const SharedOptimum end = fc.value > fd.value ? fc : fd;
    return end.value > best.value ? end : best;
}

}  // namespace
SitesFit fit_sites(const SitesTable& table, const SitesFitOptions& options) {
    if (options.sims < 0)
        throw ParameterError("sims: expected a whole number >= 0, got " + std::to_string(options.sims), "sims",
                             std::to_string(options.sims));
    const std::size_t k = table.site_count();
    if (k == 0) throw DataError("the table holds no site", "sites");
    // The joint ancestors cost what the one-sample coefficients of the pooled table
    // cost, of order its individuals squared: the same limit as the one-sample fit.
    int64_t individuals = 0;
    for (std::size_t s = 0; s < k; ++s) individuals += table.individuals(s);
    if (individuals > sites_max_fit_individuals)
        throw ResourceError("the table holds " + std::to_string(individuals) +
                                " individuals, more than the fit handles (at most " +
                                std::to_string(sites_max_fit_individuals) + " in all)",
                            "table", std::to_string(individuals));
    std::vector<Site> sites;
    sites.reserve(k);
    for (std::size_t s = 0; s < k; ++s) {
        const std::vector<int32_t> abundances = table.abundances(s);
        if (abundances.empty())
            throw DataError("site \"" + table.sites[s] + "\" holds no individual", table.sites[s]);
        sites.push_back(prepare_site(abundances));
    }
    const JointAncestors joint(table);
    if (joint.species() < 2) throw DataError("the table holds a single species; theta cannot be estimated", "species");

    std::vector<std::vector<std::size_t>> groups;
    if (options.migration == SitesMigration::shared) {
        groups.emplace_back();
        for (std::size_t s = 0; s < k; ++s) groups[0].push_back(s);
    } else {
        for (std::size_t s = 0; s < k; ++s) groups.push_back({s});
    }

    if (options.migration == SitesMigration::shared) {
        const SharedOptimum best = fit_shared_exact(joint, sites);
        SitesFit fit;
        fit.migration = options.migration;
        fit.parameters = 2;
        fit.species = static_cast<int64_t>(joint.species());
        const bool theta_at_limit = best.x >= largest_log_theta - 1e-6;
        fit.theta.boundary = theta_at_limit;
        fit.theta.estimate = theta_at_limit ? infinity : std::exp(best.x);
        fit.theta.se = fit.theta.lower = fit.theta.upper = not_a_number;
        SitesEstimate m;
        m.boundary = std::isinf(best.v);
        m.se = m.lower = m.upper = not_a_number;
        // The observed information of the exact likelihood in (x, u): x's derivatives
        // exactly at fixed u, u's by differences of rebuilt ancestors.
        const auto at_u = [&](double u) {
            return etienne_point(joint.at(site_u(sites, u)), best.x, 0.0);
        };
        const EtiennePoint here = at_u(best.v);
        if (!theta_at_limit && !m.boundary) {
            const double h = 1e-3;
            const EtiennePoint up = at_u(best.v + h), down = at_u(best.v - h);
            const double l_uu = ((up.value + shared_extra(sites, best.v + h)) - 2 * best.value +
                                 (down.value + shared_extra(sites, best.v - h))) /
                                (h * h);
            const double l_xu = (up.slope_x - down.slope_x) / (2 * h);
            const double l_xx = here.curvature_xx;
            const double det = l_xx * l_uu - l_xu * l_xu;
            if (det > 0 && l_xx < 0) {
                const double var_x = -l_uu / det, var_u = -l_xx / det;
                const double se_x = std::sqrt(var_x), se_u = std::sqrt(var_u);
                fit.theta.se = fit.theta.estimate * se_x;
                fit.theta.lower = std::exp(best.x - z_95 * se_x);
                fit.theta.upper = std::exp(best.x + z_95 * se_x);
                m.lower = best.v - z_95 * se_u;  // carried to each site's m below
                m.upper = best.v + z_95 * se_u;
                m.se = se_u;
            }
        } else if (!theta_at_limit) {
            // m = 1: theta's error is Ewens' for the pooled table; m's interval runs
            // from where the likelihood has fallen by half the 95% drop.
            if (here.curvature_xx < 0) {
                const double se_x = std::sqrt(-1.0 / here.curvature_xx);
                fit.theta.se = fit.theta.estimate * se_x;
                fit.theta.lower = std::exp(best.x - z_95 * se_x);
                fit.theta.upper = std::exp(best.x + z_95 * se_x);
            }
            double hi = 28.0, lo = hi;  // m = 1 - 1e-12
            while (lo > -18.0 &&
                   shared_profile(joint, sites, lo, best.x).value > best.value - half_drop_95)
                hi = lo, lo -= 1.0;
            for (int step = 0; step < 40; ++step) {
                const double mid = 0.5 * (lo + hi);
                (shared_profile(joint, sites, mid, best.x).value > best.value - half_drop_95 ? hi : lo) = mid;
            }
            m.lower = hi;
            m.upper = infinity;
        }
        for (std::size_t s = 0; s < k; ++s) {
            SiteFit site;
            site.site = table.sites[s];
            site.J = sites[s].J;
            site.S = sites[s].prepared.species;
            const double u = site_u(sites, best.v)[s];
            site.I = std::exp(u);
            site.m = m;
            site.m.estimate = logistic(best.v);
            if (!std::isnan(m.lower)) {
                site.m.lower = logistic(m.lower);
                site.m.upper = logistic(m.upper);
            }
            // dm/dv = m (1 - m)
            if (!std::isnan(m.se)) site.m.se = site.m.estimate * (1.0 - site.m.estimate) * m.se;
            site.loglik = etienne_point(sites[s].prepared, best.x, u).value;
            fit.loglik += site.loglik;
            fit.individuals += site.J;
            fit.sites.push_back(site);
        }
        return fit;
    }

    // The estimating equations: for each group, the slope in its u of its sites' own
    // likelihoods at x; for x, the slope of the joint likelihood of theta at those u.
    std::vector<GroupOptimum> optimum(groups.size());
    std::vector<double> u(k);
    const auto set_u = [&](double x) {
        for (std::size_t g = 0; g < groups.size(); ++g) {
            optimum[g] = best_u(sites, groups[g], x);
            for (const std::size_t s : groups[g])
                u[s] = optimum[g].boundary == -1 ? sites[s].smallest_u : optimum[g].u;
        }
    };
    // The joint log-likelihood at x and the u of the estimating equations (up to a
    // constant of the data), with its slope in x: the root of the slope with the
    // highest likelihood is the estimate (the equations can have several roots: one at
    // m = 1 everywhere, where the joint formula is Ewens' for the pooled table).
    struct Evaluation {
        double value, slope;
    };
    const auto evaluate = [&](double x) {
        set_u(x);
        const EtiennePoint p = joint_point(joint, u, x);
        double value = p.value;
        for (std::size_t s = 0; s < k; ++s)
            if (std::isfinite(u[s]))
                value += static_cast<double>(sites[s].prepared.species) * u[s] - log_rising(std::exp(u[s]), sites[s].J);
        return Evaluation{value, p.slope_x};
    };
    const auto root_between = [&](double a, Evaluation ea, double b, Evaluation eb) {
        double fa = ea.slope, fb = eb.slope, x = b;
        int side = 0;
        for (int step = 0; step < 200 && std::abs(b - a) > outer_tolerance; ++step) {
            double c = b - fb * (b - a) / (fb - fa);
            if (!(c > std::min(a, b) && c < std::max(a, b))) c = 0.5 * (a + b);
            const double fc = evaluate(c).slope;
            if ((fc > 0) == (fb > 0)) {
                b = c, fb = fc;
                if (side == -1) fa /= 2;
                side = -1;
            } else {
                a = b, fa = fb;
                b = c, fb = fc;
                side = 1;
            }
            x = c;
            if (fc == 0.0) break;
        }
        return x;
    };
    const double grid_low = std::log(0.25), grid_high = std::log(1e6), grid_step = 1.0;
    double x = grid_low, best_value = -infinity;
    bool found = false, rises_at_end = false;
    // The grid, then a finer one around its highest point (two roots can lie within
    // one step of the grid: one at m = 1, one inside); every change of the slope from
    // rising to falling is narrowed to a root.
    std::vector<std::pair<double, Evaluation>> scanned;
    for (double g = grid_low; g <= grid_high + 1e-9; g += grid_step) scanned.emplace_back(g, evaluate(g));
    std::size_t top = 0;
    for (std::size_t i = 0; i < scanned.size(); ++i)
        if (scanned[i].second.value > scanned[top].second.value) top = i;
    for (double g = scanned[top].first - grid_step; g < scanned[top].first + grid_step; g += grid_step / 4)
        if (g > grid_low && g != scanned[top].first) scanned.emplace_back(g, evaluate(g));
    std::sort(scanned.begin(), scanned.end(), [](const auto& p, const auto& q) { return p.first < q.first; });
    for (std::size_t i = 1; i < scanned.size(); ++i) {
        const auto& [a, ea] = scanned[i - 1];
        const auto& [b, eb] = scanned[i];
        if (ea.slope > 0 && eb.slope <= 0) {
            const double root = root_between(a, ea, b, eb);
            const double value = evaluate(root).value;
            if (value > best_value) best_value = value, x = root, found = true;
        }
    }
    const Evaluation previous = scanned.back().second;
    rises_at_end = previous.slope > 0 && previous.value > best_value;
    SitesFit fit;
    if (rises_at_end || !found) {
        // No root with a higher likelihood than the end of the range: theta at a limit.
        x = rises_at_end ? grid_high : grid_low;
        fit.theta.boundary = true;
        fit.theta.estimate = rises_at_end ? infinity : std::exp(grid_low);
    } else {
        fit.theta.estimate = std::exp(x);
    }
    set_u(x);

    fit.migration = options.migration;
    fit.parameters = static_cast<int32_t>(1 + groups.size());
    fit.theta.se = fit.theta.lower = fit.theta.upper = not_a_number;
    for (std::size_t s = 0; s < k; ++s) {
        SiteFit site;
        site.site = table.sites[s];
        site.J = sites[s].J;
        site.S = sites[s].prepared.species;
        site.loglik = etienne_point(sites[s].prepared, x, u[s]).value;
        fit.loglik += site.loglik;
        fit.individuals += site.J;
        fit.sites.push_back(site);
    }
    fit.species = static_cast<int64_t>(joint.species());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const GroupOptimum& o = optimum[g];
        for (const std::size_t s : groups[g]) {
            SiteFit& site = fit.sites[s];
            site.m.estimate = o.boundary == -1 ? 0.0 : m_of(o.u, site.J);
            site.m.boundary = o.boundary != 0;
            site.m.se = site.m.lower = site.m.upper = not_a_number;
            site.I = o.boundary == 1 ? infinity : (o.boundary == -1 ? 0.0 : std::exp(o.u));
        }
    }
    if (options.sims == 0 || fit.theta.boundary) return fit;

    // The sandwich D^-1 V D^-T of the estimating equations G = (slope of the joint
    // likelihood in x, slope of each free group's own likelihood in its u): D their
    // derivatives at the estimate, V their variance over tables drawn there.
    std::vector<std::size_t> free_groups;
    for (std::size_t g = 0; g < groups.size(); ++g)
        if (optimum[g].boundary == 0) free_groups.push_back(g);
    const std::size_t n = 1 + free_groups.size();
    std::vector<double> D(n * n, 0.0);
    const EtiennePoint joint_here = joint_point(joint, u, x);
    D[0] = joint_here.curvature_xx;
    constexpr double shift = 1e-4;
    for (std::size_t i = 0; i < free_groups.size(); ++i) {
        const GroupOptimum& o = optimum[free_groups[i]];
        std::vector<double> moved = u;
        for (const std::size_t s : groups[free_groups[i]]) moved[s] += shift;
        D[i + 1] = (joint_point(joint, moved, x).slope_x - joint_here.slope_x) / shift;
        D[(i + 1) * n] = o.curvature_xu;
        D[(i + 1) * n + (i + 1)] = o.curvature_uu;
    }
    SitesSimulator simulator(fitted_model(table, fit), options.seed);
    std::vector<double> mean(n, 0.0), cross(n * n, 0.0), G(n);
    std::vector<std::size_t> index_of_group(groups.size(), 0);
    for (std::size_t i = 0; i < free_groups.size(); ++i) index_of_group[free_groups[i]] = i + 1;
    for (int32_t draw = 0; draw < options.sims; ++draw) {
        const SitesTable drawn = simulator.next();
        std::fill(G.begin(), G.end(), 0.0);
        G[0] = joint_point(JointAncestors(drawn), u, x).slope_x;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            if (index_of_group[g] == 0) continue;
            for (const std::size_t s : groups[g])
                G[index_of_group[g]] += etienne_point(prepare_site(drawn.abundances(s)).prepared, x, u[s]).slope_u;
        }
        for (std::size_t i = 0; i < n; ++i) {
            mean[i] += G[i];
            for (std::size_t j = 0; j < n; ++j) cross[i * n + j] += G[i] * G[j];
        }
    }
    fit.sims = options.sims;
    const double B = options.sims;
    std::vector<double> V(n * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            V[i * n + j] = (cross[i * n + j] - mean[i] * mean[j] / B) / std::max(1.0, B - 1.0);
    std::vector<double> Dinv = D;
    if (invert(Dinv, n)) {
        std::vector<double> DV(n * n, 0.0), C(n * n, 0.0);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t l = 0; l < n; ++l)
                for (std::size_t j = 0; j < n; ++j) DV[i * n + j] += Dinv[i * n + l] * V[l * n + j];
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t l = 0; l < n; ++l)
                for (std::size_t j = 0; j < n; ++j) C[i * n + j] += DV[i * n + l] * Dinv[j * n + l];
        if (C[0] > 0.0) {
            const double se_x = std::sqrt(C[0]);
            fit.theta.se = fit.theta.estimate * se_x;
            fit.theta.lower = std::exp(x - z_95 * se_x);
            fit.theta.upper = std::exp(x + z_95 * se_x);
        }
        for (std::size_t i = 0; i < free_groups.size(); ++i) {
            const double var_u = C[(i + 1) * n + (i + 1)];
            if (!(var_u > 0.0)) continue;
            const double se_u = std::sqrt(var_u);
            const double centre = optimum[free_groups[i]].u;
            for (const std::size_t s : groups[free_groups[i]]) {
                SiteFit& site = fit.sites[s];
                const double J1 = static_cast<double>(site.J - 1);
                // dm/du = I (J - 1)/(I + J - 1)^2
                site.m.se = site.I * J1 / ((site.I + J1) * (site.I + J1)) * se_u;
                site.m.lower = m_of(centre - z_95 * se_u, site.J);
                site.m.upper = m_of(centre + z_95 * se_u, site.J);
            }
        }
    }
    // A group at an end of m's range: the likelihood-ratio interval of its u at the
    // estimate of theta, from that end.
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const GroupOptimum& o = optimum[g];
        if (o.boundary == 0) continue;
        const std::size_t first = groups[g][0];
        if (o.boundary == 1) {
            const double end = fall_of_u(sites, groups[g], x, sites[first].largest_u, sites[first].smallest_u);
            for (const std::size_t s : groups[g]) fit.sites[s].m.lower = m_of(end, fit.sites[s].J), fit.sites[s].m.upper = 1.0;
        } else {
            const double end = fall_of_u(sites, groups[g], x, sites[first].smallest_u, sites[first].largest_u);
            for (const std::size_t s : groups[g]) fit.sites[s].m.lower = 0.0, fit.sites[s].m.upper = m_of(end, fit.sites[s].J);
        }
    }
    return fit;
}


SitesModel fitted_model(const SitesTable& table, const SitesFit& fit) {
    SitesModel model;
    model.theta = fit.theta.estimate;
    for (std::size_t s = 0; s < table.site_count(); ++s) {
        model.J.push_back(static_cast<int32_t>(table.individuals(s)));
        // m at its lower end stands for a site that keeps one species: the smallest I
        // the search visits.
        double m = fit.sites[s].m.estimate;
        if (m == 0.0) m = immigration_probability(1e-8, fit.sites[s].J);
        model.m.push_back(m);
    }
    if (!std::isfinite(model.theta)) model.theta = 1e15;
    return model;
}

}  // namespace neutralsim
