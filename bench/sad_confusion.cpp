// The confusion table of the species-abundance models: for each generating model, a
// hundred communities of about J = 5000 (fixed seed), each fitted by every model, and the
// number of draws each model wins by AIC. One line per generating model:
//   generator=... draws=... ewens=... etienne=... logseries=... ... refused=...
//   sad_confusion [DRAWS]
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>

#include "neutralsim/fit.h"
#include "analyses/fit/etienne_fit.h"
#include "neutralsim/errors.h"
#include "neutralsim/sad.h"
#include "sad_draws.h"

using namespace neutralsim;

int main(int argc, char** argv) {
    const int draws = argc > 1 ? std::atoi(argv[1]) : 100;
    std::mt19937_64 random(20260101);
    const char* columns[] = {"ewens", "etienne", "logseries", "lognormal", "negbin", "geometric", "brokenstick"};
    for (const std::string& generator : sad_draws::generators()) {
        std::map<std::string, int> wins;
        int refused = 0;
        for (int d = 0; d < draws; ++d) {
            const std::vector<int32_t> x = sad_draws::draw(generator, random);
            try {
                const ObservedCommunity community = community_of(std::vector<double>(x.begin(), x.end()));
                const EtienneFit neutral = fit_etienne(community);
                const auto fits = neutralsim::compare_sad_models(
                    x, {neutral.ewens.theta.value, neutral.theta.value, neutral.m.value});
                const neutralsim::ModelFit* best = &fits[0];
                for (const auto& f : fits)
                    if (f.aic < best->aic) best = &f;
                ++wins[best->model];
            } catch (const std::exception&) {
                ++refused;
            }
        }
        std::printf("generator=%s draws=%d", generator.c_str(), draws);
        for (const char* c : columns) std::printf(" %s=%d", c, wins[c]);
        std::printf(" refused=%d\n", refused);
        std::fflush(stdout);
    }
    return 0;
}
