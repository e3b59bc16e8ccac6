// Benchmark of the expected species-abundance curves: for the Etienne fit of the 50-ha
// plot's totals (J = 21,457) and a few other sizes, the best of 20 rounds of the expected
// classes E[phi_n], n = 1..J (with the exact richness), and of the richness alone.
//   name=... J=... classes_ms=... richness_ms=... richness=...
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "neutralsim/sad.h"

using namespace neutralsim;

namespace {
using Clock = std::chrono::steady_clock;

struct Workload {
    const char* name;
    int64_t J;
    double theta;
    double m;
};

const Workload workloads[] = {
    {"plot_50ha_etienne", 21457, 47.674319994976003, 0.093424812973807558},
    {"plot_50ha_ewens", 21457, 35.0, 1.0},
    {"small_m_1e5", 100000, 50.0, 0.001},
    {"large_1e6", 1000000, 200.0, 0.4},
};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}
}  // namespace

int main() {
    for (const Workload& w : workloads) {
        double classes_best = 1e300, richness_best = 1e300, richness = 0.0;
        const int rounds = w.J > 200000 ? 3 : 20;
        for (int round = 0; round < rounds; ++round) {
            Clock::time_point start = Clock::now();
            const neutralsim::ExpectedSad expected = neutralsim::expected_sad({w.J, w.theta, w.m});
            classes_best = std::min(classes_best, ms_since(start));
            start = Clock::now();
            richness = neutralsim::expected_richness({w.J, w.theta, w.m});
            richness_best = std::min(richness_best, ms_since(start));
            if (expected.classes.empty()) return 1;
        }
        std::printf("name=%s J=%lld classes_ms=%.2f richness_ms=%.2f richness=%.12f\n", w.name,
                    static_cast<long long>(w.J), classes_best, richness_best, richness);
        std::fflush(stdout);
    }
    return 0;
}
