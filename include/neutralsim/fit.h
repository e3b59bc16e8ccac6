// Fits of theta and m to one observed community by maximum likelihood: Ewens' sampling
// formula (no dispersal limitation, m = 1) and Etienne's (immigration with probability m
// from a neutral metacommunity of diversity theta), with standard errors, 95% likelihood
// intervals and the comparison of the two. Plain functions on plain values: each call is
// independent of every other, so calls may run on several threads at once. A fault
// throws an exception of neutralsim/errors.h; nothing is printed.
//
// The observed community is the abundance of each species present. A community file
// holds whole numbers separated by any white space, in one of two layouts:
//   - the metacommunity file's layout: a count n, then n abundances;
//   - one abundance per entry, with no count.
// The first number is taken as a count exactly when it equals the number of entries
// after it; otherwise every number is an abundance. (A list whose first abundance
// happens to equal the number of other entries reads as a count file: put the count
// first to remove the doubt.) Zeros are species absent from the plot and are ignored.
// An abundance is written in digits, optionally with a sign or a decimal point followed
// by zeros only ("12", "+12", "12.000000").
//
// Refused, with a phrase that follows the data's name: an entry that is not a number, a
// negative or fractional one, no species at all, or more individuals in all than
// `largest_fit_total`.
#pragma once

#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "neutralsim/errors.h"

namespace neutralsim {

// The largest community the fit handles. Etienne's coefficients cost time of order J^2
// (less where far-apart terms are negligible, more where one species holds most of the
// individuals): at this size a typical community takes about 5 seconds on one core, a
// single dominant species about 25.
inline constexpr int64_t largest_fit_total = 250000;

struct ObservedCommunity {
    std::vector<int32_t> abundances;  // each species present, in the order given, each >= 1
    int64_t individuals = 0;          // J, their sum
    bool counted = false;             // the file started with the count of its entries

    int64_t species() const { return static_cast<int64_t>(abundances.size()); }
};

// Reads a community file; throws DataError with a phrase such as
// "entry 4 \"2.5\" is not a whole number written in digits".
ObservedCommunity read_community(std::FILE* in);

// The same checks on abundances handed over as numbers (an R vector): each must be
// finite, >= 0 and whole. Messages name the position from 1: "value 3 (2.5) is not a
// whole number".
ObservedCommunity community_of(const std::vector<double>& values);

// Where an estimate lies: inside the parameter's range, or at one of its ends.
enum class Boundary { none, lower, upper };

struct Interval {
    double lower;
    double upper;
};

// What a fit reports for one parameter.
struct Estimate {
    double value;      // maximum likelihood; at a boundary, the boundary value
    double se;         // standard error; not a number where it has no meaning
    double lower;      // 95% interval from the likelihood ratio (a profile where there
    double upper;      //   are other parameters); a range limit when the interval reaches it
    Boundary boundary;
    // The interval itself, piece by piece, when the likelihood falls below the level
    // inside [lower, upper] and rises again; one piece [lower, upper] otherwise.
    std::vector<Interval> pieces;
    // The standard error on the scale where the likelihood is close to quadratic, so
    // that estimate +- 1.96 errors there is a usable Wald interval: log theta for theta,
    // logit m = log(m / (1 - m)) for m (which is log I less log(J - 1), so the error is
    // that of log I too). On the natural scale (`se`) the likelihood is far from
    // quadratic: Wald intervals from `se` cover 63-67% where they claim 95%. Not a number
    // at a boundary or where the profile interval reaches an end of the range or comes
    // in pieces: there no Wald interval describes the likelihood.
    double wald_se = std::numeric_limits<double>::quiet_NaN();
};

// log P(Phi | theta) under Ewens' formula, for theta > 0 (ParameterError otherwise),
// the constant J!/(prod n_i prod Phi_k!) included.
double loglik_ewens(const ObservedCommunity& community, double theta);
// log P(D | theta, m) under Etienne's formula, the same constant included, so that the two
// are comparable: theta > 0, 0 < m <= 1 (ParameterError otherwise); m = 1 is Ewens'.
double loglik_etienne(const ObservedCommunity& community, double theta, double m);

struct EwensFit {
    int64_t individuals = 0;  // J
    int64_t species = 0;      // S
    // The estimate of theta: its standard error comes from the expected information
    // sum_{j<J} j / (theta (theta + j)^2) (wald_se: that of log theta, sqrt(Var S)^-1);
    // the interval holds every theta whose twice
    // log-likelihood is within 3.841 of the highest. With every individual of its own
    // species (S = J) the likelihood rises for ever: theta is infinite (boundary upper,
    // standard error not a number).
    Estimate theta{};
    double loglik = 0.0;  // at the estimate
};

// Needs at least two species (DataError otherwise: one species puts theta at 0, where no
// interval or error can be given).
// `level`: that of the likelihood-ratio interval, 0 < level < 1.
EwensFit fit_ewens(const ObservedCommunity& community, double level = 0.95);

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

// Needs at least two species (DataError otherwise).
EtienneFit fit_etienne(const ObservedCommunity& community, const EtienneFitOptions& options = {});

}  // namespace neutralsim
