// Benchmark of the fit of theta and m: for communities drawn exactly from Etienne's
// model at sizes that matter in the field, the time to prepare Etienne's coefficients
// the time of the whole fit (Ewens fit, joint estimate, both profile intervals), and that
// of the estimates alone (what each refit of a parametric bootstrap costs), each the
// best of three. One line per workload:
//   name=... J=... S=... prepare_seconds=... fit_seconds=... estimate_seconds=... theta=... m=...
//
//   bench_fit              the fixed table of workloads
//   bench_fit --only NAME  one workload
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "analyses/fit/etienne.h"
#include "analyses/fit/etienne_fit.h"
#include "fit_support.h"

using namespace neutralsim;

namespace {
using Clock = std::chrono::steady_clock;

struct Workload {
    const char* name;
    double theta;
    double m;
    int64_t J;
    uint64_t seed;
};

// A plot of 8,000 to 10,000 trees and about 180 species; the 50-ha plot's size (21,457
// trees, about 225 species); 10^5 individuals in about 1,000 species; the fit's limit.
const Workload workloads[] = {
    {"plot_9000", 50.0, 0.1, 9000, 2},
    {"plot_50ha", 50.0, 0.1, 21457, 12},
    {"large_1e5", 200.0, 0.4, 100000, 5},
    {"limit_2.5e5", 50.0, 0.1, 250000, 3},
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void run(const Workload& workload) {
    fit_support::UniformStream uniform(workload.seed);
    const ObservedCommunity community = fit_support::sample_etienne(workload.theta, workload.m, workload.J, uniform);
    double prepare_best = 1e300;
    double fit_best = 1e300;
    double estimate_best = 1e300;
    EtienneFit fit;
    for (int round = 0; round < 3; ++round) {
        const Clock::time_point start = Clock::now();
        const EtienneCommunity prepared = prepare_etienne(community);
        const double prepared_after = seconds_since(start);
        fit = fit_etienne(community, prepared);
        prepare_best = std::min(prepare_best, prepared_after);
        fit_best = std::min(fit_best, seconds_since(start));
        const Clock::time_point estimate_start = Clock::now();
        fit_etienne(community, EtienneFitOptions{.intervals = false});
        estimate_best = std::min(estimate_best, seconds_since(estimate_start));
    }
    std::printf("name=%s J=%lld S=%lld prepare_seconds=%.3f fit_seconds=%.3f estimate_seconds=%.3f theta=%.4g m=%.4g\n",
                workload.name, static_cast<long long>(community.individuals),
                static_cast<long long>(community.species()), prepare_best, fit_best, estimate_best, fit.theta.value,
                fit.m.value);
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
    const char* only = argc == 3 && std::strcmp(argv[1], "--only") == 0 ? argv[2] : nullptr;
    if (argc != 1 && only == nullptr) {
        std::printf("usage: bench_fit [--only NAME]\n");
        return 1;
    }
    bool ran = false;
    for (const Workload& workload : workloads)
        if (only == nullptr || only == std::string(workload.name)) run(workload), ran = true;
    if (!ran) {
        std::printf("bench_fit: no workload named %s\n", only);
        return 1;
    }
    return 0;
}
