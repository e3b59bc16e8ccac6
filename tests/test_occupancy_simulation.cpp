// The occupancy model fitted to tables of the discrete model it approximates: local
// communities drawn at the equilibrium of immigration m (J individuals, one
// metacommunity of Zipf weights), each sequenced to N reads.
//
// Theory: the reads of a sample are Dirichlet-multinomial with parameters I w (I = m (J -
// 1)/(1 - m)), so a taxon of weight w occurs with probability 1 - B(I w, I (1 - w) + N) /
// B(I w, I (1 - w)) exactly. As samples grow the fitted m tends to the m whose curve is
// nearest those exact occupancies in least squares (limiting_m). The fitted m of one
// table holds it within 4 of its least-squares standard errors. Enough samples (2000)
// that the bias of the finite table (about 1/samples, from the scatter of p and of the
// frequencies around the curve) is well inside that.
#include <gtest/gtest.h>

#include <cmath>

#include "neutralsim/occupancy.h"
#include "occupancy_simulation.h"

using namespace neutralsim;

TEST(OccupancySimulation, FittedMTendsToTheLeastSquaresLimitOfTheExactOccupancies) {
    struct Case {
        double m;
        int32_t N;
        int32_t seed;
    };
    constexpr int32_t J = 1000;
    const std::vector<float> weights = zipf_weights(400, 1.3);
    for (const Case c : {Case{0.1, 1000, 11}, Case{0.1, 250, 12}, Case{0.03, 1000, 13}}) {
        const neutralsim::CountTable table = simulate_occupancy_table(J, c.m, c.N, 2000, weights, c.seed);
        const neutralsim::OccupancyFit fit = neutralsim::fit_occupancy(table);
        const double limit = limiting_m(immigration_number(J, c.m), c.N, weights);
        EXPECT_LT(std::abs(fit.m - limit), 4 * fit.m_se)
            << "m " << c.m << ", N " << c.N << ": fitted " << fit.m << " (se " << fit.m_se << "), limit " << limit;
        EXPECT_LE(fit.m_lower, limit * 1.05) << c.m;
        EXPECT_GE(fit.m_upper, limit * 0.95) << c.m;
    }
}

// The model's m is per individual of a community of N: sequencing the same communities
// 4 times shallower multiplies the fitted m by about 4, as N m (the immigration number)
// stays. Theory: in the limit, N m tends to the same I up to the approximation of the
// detection rule, checked here at strong dispersal limitation (I = 3) where the
// limits at N = 1000 and N = 250 agree in N m within 5 percent.
TEST(OccupancySimulation, TheImmigrationNumberNmIsWhatStaysWithDepth) {
    constexpr int32_t J = 1000;
    const std::vector<float> weights = zipf_weights(400, 1.3);
    const double I = immigration_number(J, 0.003);
    const double deep = limiting_m(I, 1000, weights) * 1000, shallow = limiting_m(I, 250, weights) * 250;
    EXPECT_NEAR(shallow / deep, 1.0, 0.05);
    const neutralsim::OccupancyFit fit_deep =
        neutralsim::fit_occupancy(simulate_occupancy_table(J, 0.003, 1000, 2000, weights, 21));
    const neutralsim::OccupancyFit fit_shallow =
        neutralsim::fit_occupancy(simulate_occupancy_table(J, 0.003, 250, 2000, weights, 22));
    const double ratio = fit_shallow.m * 250 / (fit_deep.m * 1000);
    // The standard error of the ratio from the two fits' relative errors.
    const double se = ratio * std::hypot(fit_deep.m_se / fit_deep.m, fit_shallow.m_se / fit_shallow.m);
    EXPECT_LT(std::abs(ratio - shallow / deep), 4 * se) << ratio << " against " << shallow / deep;
}
