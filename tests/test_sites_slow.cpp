// Several sites from one metacommunity, the statistical checks that take long: the
// recovery of theta and m with their intervals over many simulated tables, the
// multi-site sampler against forward simulations, and the size of the test across
// sites.
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <vector>

#include "engine/commsim.h"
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
