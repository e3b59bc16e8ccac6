#include "analyses/fit/special.h"

#include <boost/math/special_functions/erf.hpp>

#include <cmath>

namespace neutralsim {

namespace {
// Stirling's series for log Gamma beyond its leading terms,
// sigma(z) = log Gamma(z) - (z - 1/2) log z + z - log(2 pi)/2, for z >= 16: the terms
// kept reach z^-11, and the first one left out is below 1e-18 there.
double stirling_remainder(double z) {
    const double inverse = 1.0 / z;
    const double square = inverse * inverse;
    // Bernoulli numbers B_2k / (2k (2k-1)) for k = 1..6, innermost last.
    double series = -691.0 / 360360.0;
    series = series * square + 1.0 / 1188.0;
    series = series * square - 1.0 / 1680.0;
    series = series * square + 1.0 / 1260.0;
    series = series * square - 1.0 / 360.0;
    series = series * square + 1.0 / 12.0;
    return series * inverse;
}

constexpr double stirling_from = 16.0;

// log((x)_n / x^n) for x >= 16, n >= 1, from Stirling's series:
// log Gamma(x+n) - log Gamma(x) - n log x = (x + n - 1/2) log1p(n/x) - n + sigma(x+n) - sigma(x).
// Every term is formed without subtracting large numbers except the last two, which
// are below 1/(12 x).
double log_rising_over_power_stirling(double x, double n) {
    return (x + n - 0.5) * std::log1p(n / x) - n +
           (stirling_remainder(x + n) - stirling_remainder(x));
}
}  // namespace

double log_rising(double x, int64_t n) {
    double sum = 0.0;
    // Below 16 Stirling's series is not accurate enough: take the first factors one by one.
    for (; n > 0 && x < stirling_from; --n, x += 1.0) sum += std::log(x);
    if (n == 0) return sum;
    return sum + static_cast<double>(n) * std::log(x) +
           log_rising_over_power_stirling(x, static_cast<double>(n));
}

double log_rising_over_power(double x, int64_t n) {
    if (n <= 0) return 0.0;
    if (x >= stirling_from) return log_rising_over_power_stirling(x, static_cast<double>(n));
    // Small x: (x)_n / x^n has no cancellation to fear.
    return log_rising(x, n) - static_cast<double>(n) * std::log(x);
}

RichnessMoments urn_richness_moments(double x, int64_t n) {
    RichnessMoments moments{0.0, 0.0, 0.0};
    for (int64_t j = 0; j < n; ++j) {
        const double reciprocal = 1.0 / (x + static_cast<double>(j));
        const double founds = x * reciprocal;                          // the (j+1)-th is new
        const double copies = static_cast<double>(j) * reciprocal;    // or copies one of j
        moments.mean += founds;
        moments.shortfall += copies;
        moments.variance += founds * copies;
    }
    return moments;
}

double chi_square_1_upper_tail(double statistic) {
    if (!(statistic > 0.0)) return 1.0;
    return std::erfc(std::sqrt(statistic / 2.0));
}

double chi_square_1_quantile(double level) {
    if (level == 0.95) return chi_square_1_quantile_95;
    // A chi-square(1) variable is the square of a standard normal one: its quantile is
    // that of |Z| squared, and P(|Z| > z) = erfc(z / sqrt 2).
    const double z_over_root_2 = boost::math::erfc_inv(1.0 - level);
    return 2.0 * z_over_root_2 * z_over_root_2;
}

}  // namespace neutralsim
