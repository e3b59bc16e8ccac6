// The fitting library for R: the abundances arrive as doubles (the R functions have
// checked that they are a numeric vector without missing values), the library checks
// them as it checks a community file, and its refusal goes back to R through
// library_call. No formula lives here: every number is the
// library's.
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include <cpp11/doubles.hpp>
#include <cpp11/list.hpp>
#include <cpp11/strings.hpp>

#include "analyses/calibration/calibrated_tests.h"
#include "analyses/fit/etienne.h"
#include "analyses/fit/etienne_fit.h"
#include "analyses/fit/ewens.h"
#include "neutralsim/errors.h"
#include "neutralsim/fit.h"
#include "job_control.h"
#include "neutralsim/errors.h"

using namespace neutralsim;

namespace {
const char* boundary_name(Boundary boundary) {
    switch (boundary) {
        case Boundary::lower: return "lower";
        case Boundary::upper: return "upper";
        default: return "none";
    }
}

// An estimate as R receives it. The interval's pieces are listed even when there is
// only one (an infinite theta has none in the library: its interval is [lower, upper]).
cpp11::writable::list estimate_of(const Estimate& estimate) {
    using namespace cpp11::literals;
    std::vector<Interval> pieces = estimate.pieces;
    if (pieces.empty()) pieces.push_back({estimate.lower, estimate.upper});
    cpp11::writable::doubles lower(static_cast<R_xlen_t>(pieces.size()));
    cpp11::writable::doubles upper(static_cast<R_xlen_t>(pieces.size()));
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        lower[static_cast<R_xlen_t>(k)] = pieces[k].lower;
        upper[static_cast<R_xlen_t>(k)] = pieces[k].upper;
    }
    return cpp11::writable::list({"estimate"_nm = estimate.value, "se"_nm = estimate.se,
                                  "wald_se"_nm = estimate.wald_se, "lower"_nm = estimate.lower,
                                  "upper"_nm = estimate.upper,
                                  "boundary"_nm = cpp11::writable::strings({boundary_name(estimate.boundary)}),
                                  "pieces_lower"_nm = lower, "pieces_upper"_nm = upper});
}

cpp11::writable::list ewens_of(const EwensFit& fit) {
    using namespace cpp11::literals;
    return cpp11::writable::list({"J"_nm = static_cast<double>(fit.individuals),
                                  "S"_nm = static_cast<double>(fit.species), "theta"_nm = estimate_of(fit.theta),
                                  "loglik"_nm = fit.loglik});
}

cpp11::writable::list etienne_of(const EtienneFit& fit) {
    using namespace cpp11::literals;
    return cpp11::writable::list(
        {"J"_nm = static_cast<double>(fit.individuals), "S"_nm = static_cast<double>(fit.species),
         "theta"_nm = estimate_of(fit.theta), "m"_nm = estimate_of(fit.m), "I"_nm = fit.I, "loglik"_nm = fit.loglik,
         "ewens"_nm = ewens_of(fit.ewens), "likelihood_ratio"_nm = fit.likelihood_ratio, "p_value"_nm = fit.p_value,
         "aic"_nm = fit.aic, "aic_ewens"_nm = fit.aic_ewens, "wald_covariance"_nm = fit.wald_covariance});
}

// Runs `work` on the community of `abundances`.
template <class Work>
cpp11::writable::list on_community(const cpp11::doubles& abundances, Work work) {
    return library_call(
        [&] { return work(community_of({abundances.begin(), abundances.end()})); },
        "not enough memory for the fit of this community");
}

// The library's check of each value of a vector argument, its message naming the
// value's place when there are several.
template <class Check>
void check_each(const cpp11::doubles& values, Check check) {
    for (R_xlen_t k = 0; k < values.size(); ++k) {
        try {
            check(values[k]);
        } catch (const ParameterError& fault) {
            if (values.size() == 1) throw;
            throw ParameterError(std::string(fault.what()) + " (value " + std::to_string(k + 1) + ")", fault.subject(),
                                 fault.value());
        }
    }
}

}  // namespace

// level: of the intervals; R has checked that it lies strictly between 0 and 1.
[[cpp11::register]] cpp11::list engine_fit_ewens(cpp11::doubles abundances, double level) {
    return on_community(abundances,
                        [&](const ObservedCommunity& community) { return SEXP(ewens_of(fit_ewens(community, level))); });
}

[[cpp11::register]] cpp11::list engine_fit_etienne(cpp11::doubles abundances, double level) {
    return on_community(abundances, [&](const ObservedCommunity& community) {
        return SEXP(etienne_of(fit_etienne(community, EtienneFitOptions{.level = level})));
    });
}

// Etienne against Ewens by parametric bootstrap (see calibrated_tests.h).
[[cpp11::register]] cpp11::list engine_bootstrap_ewens(cpp11::doubles abundances, double sims, double seed,
                                                       bool progress, int interrupt_at_poll) {
    using namespace cpp11::literals;
    return on_community(abundances, [&](const ObservedCommunity& community) {
        CalibratedTestOptions options;
        options.sims = static_cast<int32_t>(sims);
        options.seed = static_cast<int32_t>(seed);
        RJobControl control("fit_etienne", progress, interrupt_at_poll);
        Observers observers;
        control.attach(observers);
        const LikelihoodRatioBootstrap bootstrap = bootstrap_ewens_against_etienne(community, options, observers);
        return SEXP(cpp11::writable::list({"statistic"_nm = bootstrap.statistic, "p_value"_nm = bootstrap.p_value,
                                           "sims"_nm = static_cast<double>(bootstrap.sims),
                                           "as_large"_nm = static_cast<double>(bootstrap.as_large),
                                           "ewens_theta"_nm = bootstrap.ewens_theta}));
    });
}

// theta recycled by R to one value per evaluation.
[[cpp11::register]] cpp11::list engine_loglik_ewens(cpp11::doubles abundances, cpp11::doubles theta) {
    return on_community(abundances, [&](const ObservedCommunity& community) {
        check_each(theta, require_theta);
        cpp11::writable::doubles loglik(theta.size());
        for (R_xlen_t k = 0; k < theta.size(); ++k) loglik[k] = loglik_ewens(community, theta[k]);
        return SEXP(loglik);
    });
}

// theta and m recycled by R to one pair per evaluation; the coefficients are prepared
// once for all of them.
[[cpp11::register]] cpp11::list engine_loglik_etienne(cpp11::doubles abundances, cpp11::doubles theta,
                                                      cpp11::doubles m) {
    return on_community(abundances, [&](const ObservedCommunity& community) {
        check_each(theta, require_theta);
        check_each(m, require_m);
        const EtienneCommunity prepared = prepare_etienne(community);
        cpp11::writable::doubles loglik(theta.size());
        for (R_xlen_t k = 0; k < theta.size(); ++k) loglik[k] = loglik_etienne(prepared, theta[k], m[k]);
        return SEXP(loglik);
    });
}
