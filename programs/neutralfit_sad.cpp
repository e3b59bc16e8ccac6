#include "neutralfit_sad.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "console/failure.h"
#include "console/output_file.h"
#include "console/community_file.h"
#include "neutralsim/errors.h"

namespace neutralsim::console {


namespace {
neutralsim::SadParameters fitted_parameters(const ObservedCommunity& community, const EtienneFit& fit) {
    // m = 1 is the Ewens fit, whose theta the Etienne estimate then carries.
    return {community.individuals, fit.theta.value, fit.m.value};
}

std::string parameter_text(const neutralsim::ModelFit& f, const char* equals, const char* separator,
                           const std::function<std::string(double)>& number) {
    std::string text;
    for (const auto& p : f.parameters) {
        if (!text.empty()) text += separator;
        text += p.name + equals + number(p.value);
    }
    return text;
}

double best_aic(const std::vector<neutralsim::ModelFit>& fits) {
    double best = fits.front().aic;
    for (const auto& f : fits) best = std::min(best, f.aic);
    return best;
}
}  // namespace

std::vector<neutralsim::ModelFit> sad_comparison(const std::string& file, const ObservedCommunity& community,
                                                 const EtienneFit& fit) {
    try {
        return neutralsim::compare_sad_models(community.abundances,
                                              {fit.ewens.theta.value, fit.theta.value, fit.m.value});
    } catch (const neutralsim::Error& error) {
        fail("community file %s: %s", file.c_str(), error.what());
    }
}

void print_comparison_text(const std::vector<neutralsim::ModelFit>& fits) {
    std::printf("\nSpecies-abundance models on one event: the S abundances as independent draws\n"
                "from each model's distribution of a present species' abundance, J as counted;\n"
                "the neutral models at their sampling formulas' estimates (see the README)\n");
    std::printf("  %-12s %3s %14s %12s %9s  %s\n", "model", "df", "log-likelihood", "AIC", "delta AIC", "estimates");
    const double best = best_aic(fits);
    for (const auto& f : fits)
        std::printf("  %-12s %3d %14.4f %12.2f %9.2f  %s\n", f.model.c_str(), f.df, f.loglik, f.aic, f.aic - best,
                    f.parameters.empty() ? "(no free parameter)" : parameter_text(f, " = ", ", ", shown).c_str());
}

void print_comparison_csv(const std::vector<neutralsim::ModelFit>& fits) {
    std::printf("model,df,loglik,aic,delta_aic,parameters\n");
    const double best = best_aic(fits);
    for (const auto& f : fits)
        std::printf("%s,%d,%s,%s,%s,%s\n", f.model.c_str(), f.df, csv_number(f.loglik).c_str(),
                    csv_number(f.aic).c_str(), csv_number(f.aic - best).c_str(),
                    parameter_text(f, "=", ";", csv_number).c_str());
}

void write_expected_curves(const std::string& name, const ObservedCommunity& community, const EtienneFit& fit) {
    const neutralsim::SadParameters parameters = fitted_parameters(community, fit);
    neutralsim::ExpectedSad expected;
    neutralsim::ExpectedRanks ranks;
    try {
        expected = neutralsim::expected_sad(parameters);
        ranks = neutralsim::expected_ranks(parameters);
    } catch (const neutralsim::Error& error) {
        fail("--expected %s: %s", name.c_str(), error.what());
    }
    std::vector<double> observed(static_cast<std::size_t>(community.individuals), 0.0);
    for (const int32_t n : community.abundances) observed[static_cast<std::size_t>(n - 1)] += 1.0;
    const std::vector<neutralsim::Octave> expected_octaves = neutralsim::expected_octaves(expected);
    const std::vector<neutralsim::Octave> observed_octaves = neutralsim::observed_octaves(community.abundances);
    std::vector<int32_t> ranked = community.abundances;
    std::sort(ranked.begin(), ranked.end(), std::greater<>());

    OutputFile out = open_output_file(name);
    bool written = std::fprintf(out.stream, "curve,x,observed,expected,lower,upper\n") > 0;
    const std::string none = csv_number(std::nan(""));
    auto row = [&](const char* curve, double x, double seen, double mean, const std::string& lower,
                   const std::string& upper) {
        written = written && std::fprintf(out.stream, "%s,%s,%s,%s,%s,%s\n", curve, csv_number(x).c_str(),
                                          csv_number(seen).c_str(), csv_number(mean).c_str(), lower.c_str(),
                                          upper.c_str()) > 0;
    };
    for (std::size_t n = 1; n <= expected.classes.size(); ++n)
        row("class", static_cast<double>(n), observed[n - 1], expected.classes[n - 1], none, none);
    for (std::size_t k = 0; k < expected_octaves.size(); ++k)
        row("octave", expected_octaves[k].bound, k < observed_octaves.size() ? observed_octaves[k].species : 0.0,
            expected_octaves[k].species, none, none);
    const std::size_t rows = std::max(ranked.size(), ranks.mean.size());
    for (std::size_t r = 0; r < rows; ++r)
        row("rank", static_cast<double>(r + 1), r < ranked.size() ? ranked[r] : 0.0,
            r < ranks.mean.size() ? ranks.mean[r] : 0.0, csv_number(r < ranks.lower.size() ? ranks.lower[r] : 0.0),
            csv_number(r < ranks.upper.size() ? ranks.upper[r] : 0.0));
    commit_output_file(out, written);
}

}  // namespace neutralsim::console
