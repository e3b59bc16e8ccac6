// Draws a metacommunity and simulates local communities from it, draws a community at
// equilibrium and fits theta to it, through the public headers only, and shows that a
// refused parameter is an exception naming it.
#include <cstdio>
#include <vector>

#include "neutralsim/commsim.h"
#include "neutralsim/equilibrium.h"
#include "neutralsim/errors.h"
#include "neutralsim/fit.h"
#include "neutralsim/neutrality.h"
#include "neutralsim/metagen.h"

int main() {
    neutralsim::MetacommunityDraw draw({.theta = 50.0f, .J = 10000, .nruns = 10}, {.seed = 1});
    const std::vector<float> meta = draw.run();
    neutralsim::LocalSimulations job({.nruns = 2, .icycles = 1000, .J = 500, .D = 10, .m = 0.1f}, meta, {.seed = 1});
    const neutralsim::ReportTables tables = job.run();
    std::printf("%zu species in the metacommunity, %.6f percent at rank 1 locally\n", meta.size(),
                tables.rank_rows.at(0).mean);
    // A community at equilibrium, and theta fitted to it.
    neutralsim::EquilibriumDraws draws({.J = 1000, .m = 1.0, .theta = 30.0}, {.seed = 7});
    const std::vector<int32_t> curve = draws.next();
    const neutralsim::EwensFit fit =
        neutralsim::fit_ewens(neutralsim::community_of(std::vector<double>(curve.begin(), curve.end())));
    std::printf("%lld species, theta %s\n", static_cast<long long>(fit.species),
                fit.theta.lower < 30.0 && 30.0 < fit.theta.upper ? "covered" : "missed");
    // And tested against the neutral model it was drawn from.
    const neutralsim::CalibratedNeutralityTest test =
        neutralsim::calibrated_neutrality_test(curve, {.m = 1.0, .theta = 30.0}, {.sims = 19, .seed = 1});
    std::printf("neutrality p %s\n", test.p_value > 0.0 && test.p_value <= 1.0 ? "in range" : "out of range");
    try {
        neutralsim::LocalSimulations refused({.nruns = 1, .icycles = 1, .J = 0, .D = 1, .m = 0.1f}, meta);
    } catch (const neutralsim::ParameterError& fault) {
        std::printf("%s: %s\n", fault.subject().c_str(), fault.what());
        return 0;
    }
    return 1;
}
