// The generating model wins most of its own draws (slow: each draw is fitted by every
// model). Forty draws per model at J = 5000 (fixed seed); "most" is more than half, and
// under the null that a draw is a coin toss between the generator and the rest, 21 or
// more wins of 40 happen with probability 0.44, so the bar is the generator's share
// being clearly above a half: at least 26 of 40 (p = 0.04 for a fair coin).
//
// The log-series counts as won when the log-series or Ewens' formula wins: given J, the
// log-series is Ewens' formula (Fisher's series is the Ewens distribution with J left
// free), so on data of a given J they are one model and only their J differs.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "neutralsim/fit.h"
#include "analyses/fit/etienne_fit.h"
#include "neutralsim/sad.h"
#include "sad_draws.h"

using namespace neutralsim;

namespace {
std::map<std::string, int> wins_of(const std::string& generator, int draws, std::mt19937_64& random) {
    std::map<std::string, int> wins;
    for (int d = 0; d < draws; ++d) {
        const std::vector<int32_t> x = sad_draws::draw(generator, random);
        const EtienneFit neutral = fit_etienne(community_of(std::vector<double>(x.begin(), x.end())));
        const auto fits =
            neutralsim::compare_sad_models(x, {neutral.ewens.theta.value, neutral.theta.value, neutral.m.value});
        const neutralsim::ModelFit* best = &fits[0];
        for (const auto& f : fits)
            if (f.aic < best->aic) best = &f;
        ++wins[best->model];
    }
    return wins;
}

TEST(SadModelsSlow, TheGeneratingModelWinsMostOfItsDraws) {
    std::mt19937_64 random(5);
    const int draws = 40;
    std::map<std::string, int> etienne = wins_of("etienne", draws, random);
    EXPECT_GE(etienne["etienne"], 26) << "negbin " << etienne["negbin"] << " lognormal " << etienne["lognormal"];
    std::map<std::string, int> logseries = wins_of("logseries", draws, random);
    EXPECT_GE(logseries["logseries"] + logseries["ewens"], 26) << "etienne " << logseries["etienne"];
    std::map<std::string, int> lognormal = wins_of("lognormal", draws, random);
    EXPECT_GE(lognormal["lognormal"], 26) << "etienne " << lognormal["etienne"] << " negbin " << lognormal["negbin"];
}
}  // namespace
