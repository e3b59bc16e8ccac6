// The fitted m of the occupancy model against the immigration of the discrete model:
// tables drawn by the equilibrium sampler (communities of J individuals, immigration m,
// one metacommunity of Zipf weights), each sample N reads, fitted; one CSV line per
// table with the fit, the limit the fit approaches with many samples, and I/N.
//
//   occupancy_relation [samples] [seeds] > docs/occupancy-m.csv
//   gnuplot -c tools/occupancy-relation.gp docs/occupancy-m.csv docs/occupancy-m.png
#include <cstdio>
#include <cstdlib>

#include "occupancy_simulation.h"

using namespace neutralsim;

int main(int argc, char** argv) {
    const int samples = argc > 1 ? std::atoi(argv[1]) : 200;
    const int seeds = argc > 2 ? std::atoi(argv[2]) : 3;
    constexpr int32_t J = 1000;
    const std::vector<float> weights = zipf_weights(400, 1.3);
    std::printf("m_sim,J,N,samples,seed,I,I_over_N,m_limit,m_fit,m_se,m_lower,m_upper,r_squared,taxa\n");
    for (const double m : {0.0003, 0.001, 0.003, 0.01, 0.03, 0.1, 0.3, 0.6})
        for (const int32_t N : {1000, 250})
            for (int seed = 1; seed <= seeds; ++seed) {
                const neutralsim::CountTable table = simulate_occupancy_table(J, m, N, samples, weights, seed);
                const double I = immigration_number(J, m);
                const double limit = limiting_m(I, N, weights);
                try {
                    const neutralsim::OccupancyFit fit = neutralsim::fit_occupancy(table);
                    std::printf("%g,%d,%d,%d,%d,%.6g,%.6g,%.6g,%.6g,%.4g,%.6g,%.6g,%.4f,%ld\n", m, J, N, samples, seed,
                                I, I / N, limit, fit.m, fit.m_se, fit.m_lower, fit.m_upper, fit.r_squared,
                                static_cast<long>(fit.taxa));
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "m %g N %d seed %d: %s\n", m, N, seed, e.what());
                }
            }
}
