// Several sites from one metacommunity, the statistical checks that take long: the
// recovery of theta and m with their intervals over many simulated tables, the
// multi-site sampler against forward simulations, and the size of the test across
// sites.
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <vector>

#include "neutralsim/commsim.h"
#include "neutralsim/errors.h"
#include "neutralsim/sites.h"

using namespace neutralsim;

namespace {

// Share of intervals holding the truth: within 3 binomial standard errors of 0.95.
void expect_nominal(int covered, int total, const char* what) {
    const double share = static_cast<double>(covered) / total;
    const double se = std::sqrt(0.95 * 0.05 / total);
    EXPECT_NEAR(share, 0.95, 3 * se) << what << ": " << covered << " of " << total;
}

}  // namespace

// 10 sites of 400 individuals, theta = 50, m from 0.05 to 0.5: over 100 tables the 95%
// intervals of theta and of every site's m hold the truth at the nominal rate.
TEST(SitesRecovery, PerSiteIntervalsHoldTheTruthAtTheNominalRate) {
    SitesModel model;
    for (int s = 0; s < 10; ++s) model.J.push_back(400), model.m.push_back(0.05 + 0.05 * s);
    model.theta = 50.0;
    SitesSimulator simulator(model, 2024);
    const int draws = 100;
    int theta_covered = 0, m_covered = 0, m_total = 0;
    double log_theta_sum = 0.0;
    for (int d = 0; d < draws; ++d) {
        const SitesTable table = simulator.next();
        SitesFitOptions options;
        options.seed = d + 1;
        const SitesFit fit = fit_sites(table, options);
        theta_covered += fit.theta.lower <= 50.0 && 50.0 <= fit.theta.upper;
        log_theta_sum += std::log(fit.theta.estimate);
        for (std::size_t s = 0; s < 10; ++s) {
            m_covered += fit.sites[s].m.lower <= model.m[s] && model.m[s] <= fit.sites[s].m.upper;
            ++m_total;
        }
    }
    expect_nominal(theta_covered, draws, "theta");
    expect_nominal(m_covered, m_total, "m");
    // The estimate is centred on the truth (log scale; its sd there is about 0.1).
    EXPECT_NEAR(log_theta_sum / draws, std::log(50.0), 0.05);
}

// One m for all: the exact likelihood's intervals, the same check.
TEST(SitesRecovery, SharedMIntervalsHoldTheTruthAtTheNominalRate) {
    const SitesModel model{std::vector<int32_t>(10, 400), std::vector<double>(10, 0.2), 50.0, {}};
    SitesSimulator simulator(model, 77);
    const int draws = 100;
    int theta_covered = 0, m_covered = 0;
    SitesFitOptions options;
    options.migration = SitesMigration::shared;
    for (int d = 0; d < draws; ++d) {
        const SitesFit fit = fit_sites(simulator.next(), options);
        theta_covered += fit.theta.lower <= 50.0 && 50.0 <= fit.theta.upper;
        m_covered += fit.sites[0].m.lower <= 0.2 && 0.2 <= fit.sites[0].m.upper;
    }
    expect_nominal(theta_covered, draws, "theta");
    expect_nominal(m_covered, draws, "m");
}

// The sampler with metacommunity weights against forward simulations (one death per
// cycle, well past equilibrium) fed the same weights, one forward run per site, runs
// of different sites paired: mean richness per site and mean species shared per pair.
TEST(SitesSimulation, MatchesForwardSimulationsFedOneMetacommunity) {
    std::vector<float> weights;
    for (int s = 0; s < 80; ++s) weights.push_back(static_cast<float>(std::exp(-s / 15.0)));
    const std::vector<int32_t> J{60, 100, 150};
    const std::vector<double> m{0.125, 0.25, 0.5};
    const int runs = 400;
    // forward[site][run][species]
    std::vector<std::vector<std::vector<float>>> forward(3);
    for (std::size_t site = 0; site < 3; ++site) {
        CommsimParameters parameters;
        parameters.nruns = runs;
        parameters.icycles = 6000;  // over 5 relaxation times for every site
        parameters.J = J[site];
        parameters.D = 1;
        parameters.m = static_cast<float>(m[site]);
        LocalSimulations job(parameters, weights, {.seed = static_cast<int32_t>(11 + site)});
        Observers observers;
        observers.run_end = [&](int32_t, std::span<const float> abundance) {
            forward[site].emplace_back(abundance.begin(), abundance.end());
        };
        job.run(observers);
    }
    SitesModel model{J, m, 0.0, std::vector<double>(weights.begin(), weights.end())};
    SitesSimulator simulator(model, 5);
    const int tables = 2000;
    // Sums of richness per site, then shared per pair (0-1, 0-2, 1-2).
    struct Moments {
        double sum = 0, sumsq = 0;
        int n = 0;
        void add(double v) { sum += v, sumsq += v * v, ++n; }
        double mean() const { return sum / n; }
        double se() const { return std::sqrt((sumsq / n - mean() * mean()) / n); }
    };
    std::vector<Moments> fwd(6), eq(6);
    for (int r = 0; r < runs; ++r) {
        for (std::size_t site = 0; site < 3; ++site) {
            int present = 0;
            for (const float a : forward[site][static_cast<std::size_t>(r)]) present += a > 0;
            fwd[site].add(present);
        }
        int pair = 3;
        for (std::size_t a = 0; a < 3; ++a)
            for (std::size_t b = a + 1; b < 3; ++b, ++pair) {
                int shared = 0;
                for (std::size_t s = 0; s < weights.size(); ++s)
                    shared += forward[a][static_cast<std::size_t>(r)][s] > 0 && forward[b][static_cast<std::size_t>(r)][s] > 0;
                fwd[static_cast<std::size_t>(pair)].add(shared);
            }
    }
    for (int t = 0; t < tables; ++t) {
        const SitesTable table = simulator.next();
        for (std::size_t site = 0; site < 3; ++site) eq[site].add(static_cast<double>(table.abundances(site).size()));
        int pair = 3;
        for (std::size_t a = 0; a < 3; ++a)
            for (std::size_t b = a + 1; b < 3; ++b, ++pair) {
                int shared = 0;
                for (std::size_t s = 0; s < table.species_count(); ++s) shared += table.count(a, s) > 0 && table.count(b, s) > 0;
                eq[static_cast<std::size_t>(pair)].add(shared);
            }
    }
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(fwd[i].mean(), eq[i].mean(), 4 * std::hypot(fwd[i].se(), eq[i].se()))
            << (i < 3 ? "richness of site " : "shared species of pair ") << i;
}

// The test across sites has its size: over 200 tables drawn under the null, the
// calibrated p-values fall at or below 0.05 and 0.25 at those rates (3 binomial
// standard errors), for both statistics.
TEST(SitesTestSize, CalibratedPValuesHaveTheNominalSize) {
    const SitesModel model{std::vector<int32_t>(4, 60), std::vector<double>(4, 0.2), 10.0, {}};
    SitesSimulator simulator(model, 31);
    const int tables = 200;
    int bc_05 = 0, bc_25 = 0, occ_05 = 0, occ_25 = 0;
    for (int t = 0; t < tables; ++t) {
        SitesTestOptions options;
        options.sims = 19;
        options.inner_sims = 19;
        options.seed = t + 1;
        const SitesTest test = sites_test(simulator.next(), options);
        bc_05 += test.bray_curtis_p <= 0.05, bc_25 += test.bray_curtis_p <= 0.25;
        occ_05 += test.occupancy_p <= 0.05, occ_25 += test.occupancy_p <= 0.25;
    }
    const auto check = [&](int count, double level, const char* what) {
        EXPECT_NEAR(static_cast<double>(count) / tables, level, 3 * std::sqrt(level * (1 - level) / tables))
            << what << ": " << count << " of " << tables;
    };
    check(bc_05, 0.05, "Bray-Curtis at 0.05");
    check(bc_25, 0.25, "Bray-Curtis at 0.25");
    check(occ_05, 0.05, "occupancy at 0.05");
    check(occ_25, 0.25, "occupancy at 0.25");
}
