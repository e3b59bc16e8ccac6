// The joint maximum-likelihood fit of theta and m under Etienne's sampling formula, with
// 95% profile-likelihood intervals and the comparison with the Ewens fit (m = 1).
//
// How the search is guarded:
// - It works in x = log(theta) and u = log(I), I = m (J - 1)/(1 - m), where both range
//   over the whole line and the likelihood is smooth: theta > 0 and 0 < m < 1 hold by
//   construction. theta is searched within [1e-10, 1e15]; m = 1 is I = infinity, the
//   Ewens formula, evaluated exactly rather than approached.
// - The profile of u (theta at its best for each u) is first walked from m = 1 - 1e-12
//   down in steps of a factor e in I, until it has fallen well below the best point seen
//   (for two or more species it falls without end as I -> 0, like (S - 1) log I), so the
//   highest region is found before any local search; the best step is then refined by
//   Newton steps on the profile, whose slope and curvature follow from the joint
//   derivatives at the inner optimum.
// - An estimate that ends at a limit is reported as a boundary: m = 1 means the Ewens fit
//   is as good as any m < 1 (the estimate is then the Ewens theta); theta at 1e15 means
//   the likelihood still rises with theta (reported as infinite).
// - A profile interval that reaches a limit says so by its end: m from 0 or to 1, theta
//   from 0 or to infinity.
#pragma once

#include <limits>

#include "fit/abundances.h"
#include "fit/etienne.h"
#include "fit/ewens.h"
#include "fit/optimise.h"

// What a fit computes besides the estimates.
struct EtienneFitOptions {
    // The level of the profile-likelihood intervals (of Ewens' theta too), above 0 and
    // below 1: every value whose twice log-likelihood lies within the chi-square(1)
    // quantile of this level of the highest.
    double level = 0.95;
    // Without intervals a fit costs about a third of the time: what a parametric
    // bootstrap, which only needs the estimates and likelihoods, asks for. The interval
    // ends are then not a number.
    bool intervals = true;
    // The step, in log I, of the walk down the profile of m that finds its highest
    // region before any local search. 1 takes about a quarter of the likelihood
    // evaluations of the default and can miss a peak narrower than a step: what the
    // many refits of a parametric bootstrap use (the observed community's fit with them).
    double walk_step = 0.25;
};

struct EtienneFit {
    int64_t individuals = 0;  // J
    int64_t species = 0;      // S
    // Standard errors from the observed information at the estimate (inverse of the
    // Hessian in log theta and log I): `wald_se` on those scales (log theta, logit m),
    // `se` carried to theta and m; at m = 1 the errors of m are not a number and those
    // of theta are the Ewens ones.
    Estimate theta{};
    Estimate m{};
    // The covariance of log theta and logit m at the estimate (with theta.wald_se and
    // m.wald_se, the inverse of the observed information on those scales); not a number
    // where either error is.
    double wald_covariance = std::numeric_limits<double>::quiet_NaN();
    double I = 0.0;  // the immigration number at the estimate (infinite at m = 1)
    double loglik = 0.0;
    EwensFit ewens;  // the fit with m = 1
    // 2 (loglik - ewens.loglik): the likelihood-ratio statistic of m = 1 against m < 1,
    // and its approximate p-value, half the chi-square(1) tail: the rule for a parameter
    // at the end of its range, which assumes the statistic is 0 half the time under
    // m = 1. Ewens' model is reached twice in Etienne's (at m = 1 and along the ridge
    // theta -> infinity with theta = I), so the statistic is 0 less often and this value
    // is too small (8-10% of Ewens communities fall at or below 0.05): the parametric
    // bootstrap (analyses/calibration) gives a p-value of the right size.
    double likelihood_ratio = 0.0;
    double p_value = 1.0;
    double aic = 0.0;        // 2 * 2 - 2 loglik
    double aic_ewens = 0.0;  // 2 * 1 - 2 ewens.loglik
};

// Needs at least two species (FitError otherwise).
EtienneFit fit_etienne(const ObservedCommunity& community, const EtienneFitOptions& options = {});
// The same on coefficients already prepared for this community.
EtienneFit fit_etienne(const ObservedCommunity& community, const EtienneCommunity& prepared,
                       const EtienneFitOptions& options = {});
