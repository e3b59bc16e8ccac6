// Do the sites look like neutral draws from one metacommunity? Two statistics of their
// shared structure against the fitted null:
// - the mean pairwise Bray-Curtis dissimilarity (two-sided: sites more alike or less
//   alike than neutral sites of the same sizes);
// - the occupancy distribution N_o, the number of species found in exactly o sites,
//   summed into D = sum_o (log(1 + N_o) - mean_o)^2 with mean_o over the observed and
//   the simulated tables together (exchangeable under the null, as the one-sample
//   test's rank statistic), large D speaking against the null.
// Both are compared with tables drawn at the fit of the observed table. A null fitted to
// the same data makes such plug-in p-values conservative, so each is calibrated by a
// second level (Beran 1988, prepivoting; Davison and Hinkley 1997, section 4.5): every
// simulated table is refitted and its statistic placed among tables drawn at its refit.
// The place is measured as a standardised distance, |T - mean|/sd for the
// dissimilarity and (D - mean)/sd for the occupancy deviation, rather than as a rank:
// a rank stops at the end of its inner tables, and where the observed table lies
// beyond all of them (as the subplots of one forest plot do) ties at that end would
// leave the calibrated p-value coarse. The calibrated p-value is the share of the
// simulated tables whose distance is at least the observed one's.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "neutralsim/errors.h"
#include "neutralsim/sites.h"

namespace neutralsim {

double mean_bray_curtis(const SitesTable& table) {
    const std::size_t k = table.site_count(), n = table.species_count();
    if (k < 2) throw DataError("the Bray-Curtis dissimilarity needs two sites or more", "sites");
    std::vector<int64_t> totals(k);
    for (std::size_t s = 0; s < k; ++s) totals[s] = table.individuals(s);
    double sum = 0.0;
    for (std::size_t a = 0; a < k; ++a)
        for (std::size_t b = a + 1; b < k; ++b) {
            int64_t differences = 0;
            const int32_t* x = &table.counts[a * n];
            const int32_t* y = &table.counts[b * n];
            for (std::size_t s = 0; s < n; ++s) differences += std::abs(x[s] - y[s]);
            const int64_t both = totals[a] + totals[b];
            sum += both > 0 ? static_cast<double>(differences) / static_cast<double>(both) : 0.0;
        }
    return sum / (static_cast<double>(k) * static_cast<double>(k - 1) / 2.0);
}

std::vector<int32_t> occupancy_distribution(const SitesTable& table) {
    const std::size_t k = table.site_count(), n = table.species_count();
    std::vector<int32_t> occupancy(k, 0);
    for (std::size_t s = 0; s < n; ++s) {
        std::size_t sites = 0;
        for (std::size_t r = 0; r < k; ++r) sites += table.count(r, s) > 0;
        if (sites > 0) ++occupancy[sites - 1];
    }
    return occupancy;
}

namespace {

struct Statistics {
    double bray_curtis;
    std::vector<int32_t> occupancy;
};

Statistics statistics_of(const SitesTable& table) { return {mean_bray_curtis(table), occupancy_distribution(table)}; }

struct PlugIn {
    double bray_curtis_p, occupancy_p, deviation;
    double bray_curtis_distance, occupancy_distance;  // standardised, see above
    std::vector<double> occupancy_mean;
};

// One table's plug-in p-values against tables drawn from one null.
PlugIn plug_in(const Statistics& observed, const std::vector<Statistics>& null) {
    const std::size_t N = null.size(), k = observed.occupancy.size();
    int64_t below = 0, above = 0;
    for (const Statistics& s : null) {
        below += s.bray_curtis <= observed.bray_curtis;
        above += s.bray_curtis >= observed.bray_curtis;
    }
    PlugIn p;
    p.bray_curtis_p = std::min(1.0, 2.0 * static_cast<double>(std::min(below, above) + 1) / static_cast<double>(N + 1));
    std::vector<double> mean(k, 0.0);
    for (std::size_t o = 0; o < k; ++o) {
        double sum = std::log1p(observed.occupancy[o]);
        for (const Statistics& s : null) sum += std::log1p(s.occupancy[o]);
        mean[o] = sum / static_cast<double>(N + 1);
    }
    const auto deviation = [&](const std::vector<int32_t>& occupancy) {
        double d = 0.0;
        for (std::size_t o = 0; o < k; ++o) {
            const double e = std::log1p(occupancy[o]) - mean[o];
            d += e * e;
        }
        return d;
    };
    p.deviation = deviation(observed.occupancy);
    int64_t as_large = 0;
    for (const Statistics& s : null) as_large += deviation(s.occupancy) >= p.deviation;
    p.occupancy_p = static_cast<double>(as_large + 1) / static_cast<double>(N + 1);
    // The standardised distances, over the null tables (the table itself left out).
    const auto standardised = [&](double value, const std::vector<double>& null_values) {
        double sum = 0.0, sumsq = 0.0;
        for (const double v : null_values) sum += v, sumsq += v * v;
        const double n = static_cast<double>(null_values.size());
        const double mean = sum / n;
        const double sd = n > 1 ? std::sqrt(std::max(0.0, (sumsq - n * mean * mean) / (n - 1))) : 0.0;
        if (sd > 0.0) return (value - mean) / sd;
        return value == mean ? 0.0 : (value > mean ? 1e300 : -1e300);
    };
    std::vector<double> bc_null, d_null;
    for (const Statistics& s : null) bc_null.push_back(s.bray_curtis), d_null.push_back(deviation(s.occupancy));
    p.bray_curtis_distance = std::abs(standardised(observed.bray_curtis, bc_null));
    p.occupancy_distance = standardised(p.deviation, d_null);
    p.occupancy_mean = std::move(mean);
    return p;
}

std::vector<Statistics> draw_null(const SitesModel& model, int32_t seed, int32_t count) {
    SitesSimulator simulator(model, seed);
    std::vector<Statistics> drawn;
    drawn.reserve(static_cast<std::size_t>(count));
    for (int32_t b = 0; b < count; ++b) drawn.push_back(statistics_of(simulator.next()));
    return drawn;
}

// Hyndman and Fan's definition 7 (R's default) of sorted values.
double quantile_7(const std::vector<double>& sorted, double p) {
    const double h = static_cast<double>(sorted.size() - 1) * p;
    const auto i = static_cast<std::size_t>(std::floor(h));
    if (i + 1 >= sorted.size()) return sorted.back();
    return sorted[i] + (h - std::floor(h)) * (sorted[i + 1] - sorted[i]);
}

// A seed for the inner tables of outer table b, apart from the outer stream's seed.
int32_t inner_seed(int32_t seed, int32_t b) {
    const int64_t s = (static_cast<int64_t>(std::abs(static_cast<int64_t>(seed))) * 7919 + 104729LL * (b + 1)) %
                      2147483647LL;
    return static_cast<int32_t>(s == 0 ? 1 : s);
}

}  // namespace

SitesTest sites_test(const SitesTable& table, const SitesTestOptions& options) {
    if (options.sims < 1)
        throw ParameterError("sims: expected a whole number >= 1, got " + std::to_string(options.sims), "sims",
                             std::to_string(options.sims));
    if (options.inner_sims < 1)
        throw ParameterError("inner_sims: expected a whole number >= 1, got " + std::to_string(options.inner_sims),
                             "inner_sims", std::to_string(options.inner_sims));
    if (table.site_count() < 2) throw DataError("the test needs two sites or more", "sites");
    SitesFitOptions fit_options;
    fit_options.migration = options.migration;
    fit_options.sims = 0;
    SitesTest test;
    test.fit = fit_sites(table, fit_options);
    test.sims = options.sims;
    test.inner_sims = options.inner_sims;
    const Statistics observed = statistics_of(table);
    const SitesModel null_model = fitted_model(table, test.fit);

    // The outer tables, kept whole: each is refitted.
    SitesSimulator simulator(null_model, options.seed);
    std::vector<Statistics> outer;
    std::vector<double> calibrating_bc, calibrating_occupancy;
    for (int32_t b = 0; b < options.sims; ++b) {
        const SitesTable drawn = simulator.next();
        outer.push_back(statistics_of(drawn));
        // A drawn table whose sites all keep one species cannot be refitted; it stands
        // at the observed null then.
        SitesModel refit_model = null_model;
        try {
            refit_model = fitted_model(drawn, fit_sites(drawn, fit_options));
        } catch (const DataError&) {
        }
        const PlugIn p = plug_in(outer.back(), draw_null(refit_model, inner_seed(options.seed, b), options.inner_sims));
        calibrating_bc.push_back(p.bray_curtis_distance);
        calibrating_occupancy.push_back(p.occupancy_distance);
    }
    const PlugIn p = plug_in(observed, outer);
    test.bray_curtis = observed.bray_curtis;
    double bc_sum = 0.0;
    for (const Statistics& s : outer) bc_sum += s.bray_curtis;
    test.bray_curtis_mean = bc_sum / static_cast<double>(outer.size());
    test.occupancy_deviation = p.deviation;
    test.bray_curtis_p_plugin = p.bray_curtis_p;
    test.occupancy_p_plugin = p.occupancy_p;
    const auto calibrated = [&](const std::vector<double>& null_distance, double observed_distance) {
        int64_t as_far = 0;
        for (const double d : null_distance) as_far += d >= observed_distance;
        return static_cast<double>(as_far + 1) / static_cast<double>(null_distance.size() + 1);
    };
    test.bray_curtis_p = calibrated(calibrating_bc, p.bray_curtis_distance);
    test.occupancy_p = calibrated(calibrating_occupancy, p.occupancy_distance);

    const std::size_t k = table.site_count();
    std::vector<double> values(outer.size());
    for (std::size_t o = 0; o < k; ++o) {
        double sum = 0.0;
        for (std::size_t b = 0; b < outer.size(); ++b) values[b] = outer[b].occupancy[o], sum += values[b];
        std::sort(values.begin(), values.end());
        test.occupancy.push_back({static_cast<int32_t>(o + 1), observed.occupancy[o], quantile_7(values, 0.025),
                                  quantile_7(values, 0.975), sum / static_cast<double>(outer.size())});
    }
    return test;
}

}  // namespace neutralsim
