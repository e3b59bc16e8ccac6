// Special functions of the sampling formulas, accurate in absolute terms over the whole
// range the fit visits (theta and I from 1e-10 to 1e15 and beyond, J up to the fit's
// limit), where the obvious differences of lgamma lose every digit.
#pragma once

#include <cstdint>

namespace neutralsim {

// log of the rising factorial (x)_n = x (x+1) ... (x+n-1) = Gamma(x+n)/Gamma(x), x > 0.
double log_rising(double x, int64_t n);

// log((x)_n / x^n) = sum_{j<n} log(1 + j/x): what (x)_n adds to x^n. It tends to 0 as x
// grows, and is computed without cancelling against n log x.
double log_rising_over_power(double x, int64_t n);

// The number of species in an urn sample of n individuals with parameter x (Ewens'
// sampling with theta = x): its mean sum_{j<n} x/(x+j), how far that falls short of n,
// sum_{j<n} j/(x+j) (formed directly: it is tiny for large x, where n - mean would lose
// it), and its variance sum_{j<n} x j/(x+j)^2.
struct RichnessMoments {
    double mean;
    double shortfall;
    double variance;
};
RichnessMoments urn_richness_moments(double x, int64_t n);

// The upper tail P(X > statistic) of a chi-square variable with one degree of freedom.
double chi_square_1_upper_tail(double statistic);

// The 95% quantile of a chi-square variable with one degree of freedom: the drop of
// twice the log-likelihood that bounds a 95% likelihood-ratio interval.
inline constexpr double chi_square_1_quantile_95 = 3.841458820694124;

// The quantile of that variable at probability 0 < level < 1: the drop of twice the
// log-likelihood that bounds a likelihood-ratio interval of that level (exactly the
// constant above at 0.95).
double chi_square_1_quantile(double level);

}  // namespace neutralsim
