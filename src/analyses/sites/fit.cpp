// theta shared, m per site (or one m for all), by maximum composite likelihood.
//
// The exact likelihood of several samples from one metacommunity (Etienne 2007) couples
// the sites through the species their immigrant ancestors share, and its cost grows
// with the product of the sites' ancestor counts; with an m per site it is beyond
// reach for tables such as fifty one-hectare plots. Each site on its own, however,
// follows Etienne's one-sample formula exactly (its immigrants are a sample of the same
// neutral metacommunity), so the sum of the sites' exact log-likelihoods is a composite
// likelihood (Lindsay 1988; Varin, Reid and Firth 2011) whose maximum is a consistent
// estimate. Because the sites share their species, the composite likelihood overstates
// the information on theta: the intervals use the sandwich (Godambe) covariance
// H^-1 V H^-1, H the composite likelihood's curvature and V the variance of its score,
// estimated from tables drawn at the estimate by the multi-site sampler, which draws
// the shared metacommunity that the composite likelihood leaves out.
//
// The search works in x = log theta and u_k = log I_k as the one-sample fit does: the
// profile of x (each site's u at its best for that x) is scanned on a grid and its
// highest region climbed; each site's u is found the same way, by a grid and a climb,
// with m = 1 (I infinite, Ewens' formula) compared exactly.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "fit/abundances.h"
#include "fit/etienne.h"
#include "fit/ewens.h"
#include "fit/optimise.h"
#include "fit/special.h"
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

struct Profile {
    double value = 0, slope = 0, curvature = 0;
    std::vector<GroupOptimum> groups;
};

Profile profile_at(const std::vector<Site>& sites, const std::vector<std::vector<std::size_t>>& groups, double x) {
    Profile p;
    for (const auto& group : groups) {
        const GroupOptimum o = best_u(sites, group, x);
        p.value += o.value;
        p.slope += o.slope_x;
        // The profile's curvature: the joint one less what moving u along takes back.
        p.curvature += o.curvature_xx;
        if (o.boundary == 0 && o.curvature_uu < 0.0) p.curvature -= o.curvature_xu * o.curvature_xu / o.curvature_uu;
        p.groups.push_back(o);
    }
    return p;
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

}  // namespace

SitesFit fit_sites(const SitesTable& table, const SitesFitOptions& options) {
    if (options.sims < 0)
        throw ParameterError("sims: expected a whole number >= 0, got " + std::to_string(options.sims), "sims",
                             std::to_string(options.sims));
    const std::size_t k = table.site_count();
    if (k == 0) throw DataError("the table holds no site", "sites");
    std::vector<Site> sites;
    sites.reserve(k);
    bool informative = false;
    for (std::size_t s = 0; s < k; ++s) {
        const std::vector<int32_t> abundances = table.abundances(s);
        if (abundances.empty())
            throw DataError("site \"" + table.sites[s] + "\" holds no individual", table.sites[s]);
        if (static_cast<int64_t>(abundances.size()) >= 2) informative = true;
        sites.push_back(prepare_site(abundances));
    }
    if (!informative)
        throw DataError("no site holds two species or more; theta cannot be estimated", "sites");

    std::vector<std::vector<std::size_t>> groups;
    if (options.migration == SitesMigration::shared) {
        groups.emplace_back();
        for (std::size_t s = 0; s < k; ++s) groups[0].push_back(s);
    } else {
        for (std::size_t s = 0; s < k; ++s) groups.push_back({s});
    }

    // The profile of x: a grid for its highest region, then a climb.
    const Curve profile = [&](double x) {
        const Profile p = profile_at(sites, groups, x);
        return Probe{p.value, p.slope, p.curvature};
    };
    double best_x = std::log(10.0), best_value = -infinity;
    for (double x = std::log(0.1); x <= std::log(1e6); x += 0.5) {
        const double v = profile(x).value;
        if (v > best_value) best_value = v, best_x = x;
    }
    const Peak peak = climb(profile, best_x, smallest_log_theta, largest_log_theta, 0.25, outer_tolerance);
    const double x = peak.at;
    const Profile at = profile_at(sites, groups, x);

    SitesFit fit;
    fit.migration = options.migration;
    fit.loglik = at.value;
    fit.parameters = static_cast<int32_t>(1 + groups.size());
    fit.theta.boundary = peak.boundary != Boundary::none;
    fit.theta.estimate = peak.boundary == Boundary::upper ? infinity : std::exp(x);
    fit.theta.se = fit.theta.lower = fit.theta.upper = not_a_number;
    for (std::size_t s = 0; s < k; ++s) {
        SiteFit site;
        site.site = table.sites[s];
        site.J = sites[s].J;
        site.S = sites[s].prepared.species;
        fit.individuals += site.J;
        fit.sites.push_back(site);
    }
    for (std::size_t s = 0; s < table.species_count(); ++s)
        for (std::size_t r = 0; r < k; ++r)
            if (table.count(r, s) > 0) {
                ++fit.species;
                break;
            }
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const GroupOptimum& o = at.groups[g];
        for (const std::size_t s : groups[g]) {
            SiteFit& site = fit.sites[s];
            site.m.estimate = o.boundary == -1 ? 0.0 : m_of(o.u, site.J);
            site.m.boundary = o.boundary != 0;
            site.m.se = site.m.lower = site.m.upper = not_a_number;
            site.I = o.boundary == 1 ? infinity : (o.boundary == -1 ? 0.0 : std::exp(o.u));
            site.loglik = etienne_point(sites[s].prepared, x, o.u).value;
        }
    }
    if (options.sims == 0 || fit.theta.boundary) return fit;

    // The sandwich: parameters x and the u of each group inside its range.
    std::vector<std::size_t> free_groups;
    for (std::size_t g = 0; g < groups.size(); ++g)
        if (at.groups[g].boundary == 0) free_groups.push_back(g);
    const std::size_t n = 1 + free_groups.size();
    std::vector<double> H(n * n, 0.0);  // minus the curvature of the composite likelihood
    for (std::size_t g = 0; g < groups.size(); ++g) H[0] -= at.groups[g].curvature_xx;
    for (std::size_t i = 0; i < free_groups.size(); ++i) {
        const GroupOptimum& o = at.groups[free_groups[i]];
        H[(i + 1) * n + (i + 1)] = -o.curvature_uu;
        H[i + 1] = H[(i + 1) * n] = -o.curvature_xu;
    }
    // The score's variance over tables drawn at the estimate, each site at its own size.
    SitesModel model = fitted_model(table, fit);
    SitesSimulator simulator(model, options.seed);
    std::vector<double> mean(n, 0.0), cross(n * n, 0.0);
    std::vector<double> score(n);
    for (int32_t b = 0; b < options.sims; ++b) {
        const SitesTable drawn = simulator.next();
        std::fill(score.begin(), score.end(), 0.0);
        std::vector<std::size_t> index_of_group(groups.size(), 0);
        for (std::size_t i = 0; i < free_groups.size(); ++i) index_of_group[free_groups[i]] = i + 1;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const double u = at.groups[g].boundary == -1 ? sites[groups[g][0]].smallest_u : at.groups[g].u;
            for (const std::size_t s : groups[g]) {
                const Site site = prepare_site(drawn.abundances(s));
                const EtiennePoint p = etienne_point(site.prepared, x, u);
                score[0] += p.slope_x;
                if (index_of_group[g] > 0) score[index_of_group[g]] += p.slope_u;
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            mean[i] += score[i];
            for (std::size_t j = 0; j < n; ++j) cross[i * n + j] += score[i] * score[j];
        }
    }
    fit.sims = options.sims;
    const double B = options.sims;
    std::vector<double> V(n * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            V[i * n + j] = (cross[i * n + j] - mean[i] * mean[j] / B) / std::max(1.0, B - 1.0);
    std::vector<double> Hinv = H;
    if (invert(Hinv, n)) {
        // C = H^-1 V H^-1
        std::vector<double> HV(n * n, 0.0), C(n * n, 0.0);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t l = 0; l < n; ++l)
                for (std::size_t j = 0; j < n; ++j) HV[i * n + j] += Hinv[i * n + l] * V[l * n + j];
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t l = 0; l < n; ++l)
                for (std::size_t j = 0; j < n; ++j) C[i * n + j] += HV[i * n + l] * Hinv[l * n + j];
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
            const double u = at.groups[free_groups[i]].u;
            for (const std::size_t s : groups[free_groups[i]]) {
                SiteFit& site = fit.sites[s];
                const double J1 = static_cast<double>(site.J - 1);
                // dm/du = I (J - 1)/(I + J - 1)^2
                site.m.se = site.I * J1 / ((site.I + J1) * (site.I + J1)) * se_u;
                site.m.lower = m_of(u - z_95 * se_u, site.J);
                site.m.upper = m_of(u + z_95 * se_u, site.J);
            }
        }
    }
    // A group at an end of m's range: the likelihood-ratio interval of its u at the
    // estimate of theta, from that end.
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const GroupOptimum& o = at.groups[g];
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
