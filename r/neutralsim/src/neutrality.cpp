// The neutrality test and the per-rank envelopes for R. The abundances arrive as doubles
// and are checked by the fitting library's reader of abundances (whole, >= 0, a total
// it handles), as the neutraltest tool reads its file; theta, m and the metacommunity
// are checked by the equilibrium sampler with the programs' messages. No statistic
// lives here: every number is the neutrality library's.
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <vector>

#include <cpp11/doubles.hpp>
#include <cpp11/integers.hpp>
#include <cpp11/list.hpp>
#include <cpp11/strings.hpp>

#include "neutralsim/fit.h"
#include "neutralsim/errors.h"
#include "job_control.h"
#include "analyses/calibration/calibrated_tests.h"
#include "analyses/neutrality/neutrality_test.h"
#include "tables.h"

using namespace neutralsim;

namespace {
cpp11::writable::list count_of(const CountComparison& count) {
    using namespace cpp11::literals;
    return cpp11::writable::list({"observed"_nm = static_cast<double>(count.observed), "mean"_nm = count.mean,
                                  "sd"_nm = count.sd, "lower"_nm = count.lower, "upper"_nm = count.upper,
                                  "p_value"_nm = count.p_value});
}

// I: the immigration number of the null model (Inf for m = 1, NA for null communities at
// hand).
cpp11::writable::list test_of(const NeutralityTest& test, double I) {
    using namespace cpp11::literals;
    const std::size_t ranks = test.envelope.size();
    std::vector<double> rank(ranks), observed(ranks), lower(ranks), upper(ranks), mean(ranks);
    cpp11::writable::strings side(static_cast<R_xlen_t>(ranks));
    for (std::size_t r = 0; r < ranks; ++r) {
        const EnvelopeRow& row = test.envelope[r];
        rank[r] = row.rank;
        observed[r] = row.observed;
        lower[r] = row.lower;
        upper[r] = row.upper;
        mean[r] = row.mean;
        side[static_cast<R_xlen_t>(r)] = envelope_side_name(row.side);
    }
    return cpp11::writable::list(
        {"J"_nm = static_cast<double>(test.J), "species"_nm = static_cast<double>(test.species),
         "sims"_nm = static_cast<double>(test.sims),
         "envelope"_nm = cpp11::writable::list({"rank"_nm = doubles_of(rank), "observed"_nm = doubles_of(observed),
                                                "lower"_nm = doubles_of(lower), "upper"_nm = doubles_of(upper),
                                                "mean"_nm = doubles_of(mean), "side"_nm = side}),
         "statistic"_nm = test.deviation.observed, "simulated_mean"_nm = test.deviation.simulated_mean,
         "p_value"_nm = test.deviation.p_value, "richness"_nm = count_of(test.richness),
         "singletons"_nm = count_of(test.singletons), "I"_nm = I});
}

// The calibrated test as R receives it: the global envelope test with both bands, T
// (given parameters), and the counts.
cpp11::writable::list calibrated_of(const neutralsim::CalibratedNeutralityTest& test, double I) {
    using namespace cpp11::literals;
    const std::size_t ranks = test.bands.size();
    std::vector<double> rank(ranks), observed(ranks), lower(ranks), upper(ranks), mean(ranks), pointwise_lower(ranks),
        pointwise_upper(ranks);
    cpp11::writable::strings side(static_cast<R_xlen_t>(ranks)), pointwise_side(static_cast<R_xlen_t>(ranks));
    for (std::size_t r = 0; r < ranks; ++r) {
        const neutralsim::BandRow& row = test.bands[r];
        rank[r] = row.rank;
        observed[r] = row.observed;
        lower[r] = row.lower;
        upper[r] = row.upper;
        mean[r] = row.mean;
        pointwise_lower[r] = row.pointwise_lower;
        pointwise_upper[r] = row.pointwise_upper;
        side[static_cast<R_xlen_t>(r)] = envelope_side_name(row.side);
        pointwise_side[static_cast<R_xlen_t>(r)] = envelope_side_name(row.pointwise_side);
    }
    const auto count = [](const neutralsim::CompanionCount& c) {
        return cpp11::writable::list({"observed"_nm = static_cast<double>(c.observed), "mean"_nm = c.expected,
                                      "lower"_nm = c.lower, "upper"_nm = c.upper, "p_value"_nm = c.p_value});
    };
    return cpp11::writable::list(
        {"J"_nm = static_cast<double>(test.J), "species"_nm = static_cast<double>(test.species),
         "sims"_nm = static_cast<double>(test.sims),
         "envelope"_nm = cpp11::writable::list({"rank"_nm = doubles_of(rank), "observed"_nm = doubles_of(observed),
                                                "lower"_nm = doubles_of(lower), "upper"_nm = doubles_of(upper),
                                                "mean"_nm = doubles_of(mean), "side"_nm = side,
                                                "pointwise_lower"_nm = doubles_of(pointwise_lower),
                                                "pointwise_upper"_nm = doubles_of(pointwise_upper),
                                                "pointwise_side"_nm = pointwise_side}),
         "p_value"_nm = test.p_value, "basic_p_value"_nm = test.fitted ? test.basic_p_value : NA_REAL,
         "statistic"_nm = test.fitted ? NA_REAL : test.deviation.observed,
         "simulated_mean"_nm = test.fitted ? NA_REAL : test.deviation.simulated_mean,
         "statistic_p_value"_nm = test.fitted ? NA_REAL : test.deviation.p_value, "richness"_nm = count(test.richness),
         "singletons"_nm = count(test.singletons), "theta"_nm = test.theta, "m"_nm = test.m,
         "refits_failed"_nm = static_cast<double>(test.refits_failed), "I"_nm = I});
}

// The kept final communities of forward runs (a species-by-run integer matrix) as
// ranked curves, one per run.
std::vector<std::vector<int32_t>> curves_of(const cpp11::integers& kept, int nspecies) {
    std::vector<std::vector<int32_t>> curves;
    if (nspecies <= 0) return curves;
    const std::span<const int> all(INTEGER(kept), static_cast<std::size_t>(kept.size()));
    for (std::size_t start = 0; start < all.size(); start += static_cast<std::size_t>(nspecies))
        curves.push_back(ranked_curve(all.subspan(start, static_cast<std::size_t>(nspecies))));
    return curves;
}

// Runs `work` on the observed community.
template <class Work>
cpp11::writable::list on_observed(const cpp11::doubles& abundances, Work work) {
    return library_call(
        [&] { return SEXP(work(community_of({abundances.begin(), abundances.end()}))); },
        "not enough memory for the communities of the test");
}
}  // namespace

// meta: the metacommunity's values, or NULL for a neutral metacommunity of diversity
// theta; fitted: theta and m fitted (theta, m and meta unused) and the test adjusted.
[[cpp11::register]] cpp11::list engine_neutrality_test(cpp11::doubles abundances, double theta, double m, SEXP meta,
                                                       double sims, double seed, bool progress,
                                                       int interrupt_at_poll, bool fitted) {
    return on_observed(abundances, [&](const ObservedCommunity& community) {
            const auto J = static_cast<int32_t>(community.individuals);
            RJobControl control("neutrality_test", progress, interrupt_at_poll);
            Observers observers;
            control.attach(observers);
            neutralsim::CalibratedTestOptions options;
            options.sims = static_cast<int32_t>(sims);
            options.seed = static_cast<int32_t>(seed);
            if (fitted) {
                const neutralsim::CalibratedNeutralityTest test =
                    neutralsim::fitted_neutrality_test(community.abundances, options, observers);
                const EquilibriumModel model = equilibrium_with_theta(J, test.m, test.theta);
                return calibrated_of(test, model.immigrants_only ? R_PosInf : model.I);
            }
            EquilibriumModel model;
            if (meta == R_NilValue) {
                model = equilibrium_with_theta(J, m, theta);
            } else {
                const cpp11::doubles values(meta);
                model = equilibrium_with_weights(J, m, std::vector<float>(values.begin(), values.end()));
            }
            const neutralsim::CalibratedNeutralityTest test =
                neutralsim::calibrated_neutrality_test(community.abundances, model, options, observers);
            return calibrated_of(test, model.immigrants_only ? R_PosInf : model.I);
        });
}

// The observed community against the kept final communities of forward runs.
[[cpp11::register]] cpp11::list engine_neutrality_test_against(cpp11::doubles abundances, cpp11::integers kept,
                                                               int nspecies) {
    return on_observed(abundances, [&](const ObservedCommunity& community) {
        return test_of(neutrality_test_against(community.abundances, curves_of(kept, nspecies)), NA_REAL);
    });
}

// Per rank of the kept communities' curves: the mean and the probs-quantiles (R has
// checked that probs lie in 0..1), as a list of columns.
[[cpp11::register]] cpp11::list engine_rank_envelope(cpp11::integers kept, int nspecies, cpp11::doubles probs) {
    using namespace cpp11::literals;
    return library_call([&] {
        const std::vector<std::vector<int32_t>> curves = curves_of(kept, nspecies);
        const std::vector<double> p(probs.begin(), probs.end());
        const std::vector<RankQuantiles> rows = rank_quantiles(curves, p, longest_curve({}, curves));
        std::vector<double> rank, mean;
        std::vector<std::vector<double>> quantiles(p.size());
        for (const RankQuantiles& row : rows) {
            rank.push_back(row.rank);
            mean.push_back(row.mean);
            for (std::size_t k = 0; k < p.size(); ++k) quantiles[k].push_back(row.quantiles[k]);
        }
        cpp11::writable::list columns(static_cast<R_xlen_t>(p.size()));
        for (std::size_t k = 0; k < p.size(); ++k) columns[static_cast<R_xlen_t>(k)] = doubles_of(quantiles[k]);
        return cpp11::writable::list(
            {"rank"_nm = doubles_of(rank), "mean"_nm = doubles_of(mean), "quantiles"_nm = columns});
    }, "not enough memory for the envelope of the kept communities");
}
