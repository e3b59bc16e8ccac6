// What the statistical tests need to compare draws with theory: running moments of a
// sample, the uniformity of p-values (Kolmogorov-Smirnov), and how far a chi-square
// statistic lies above its degrees of freedom.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace neutralsim {

// Mean and variance of a sample, added one value at a time (Welford's update, so that
// the variance of values far from 0 keeps its digits).
class Moments {
public:
    void add(double x) {
        ++count_;
        const double delta = x - mean_;
        mean_ += delta / static_cast<double>(count_);
        squares_ += delta * (x - mean_);
    }
    int64_t count() const { return count_; }
    double mean() const { return mean_; }
    // The sample variance, divisor count - 1.
    double variance() const { return count_ > 1 ? squares_ / static_cast<double>(count_ - 1) : 0.0; }
    // The standard error of the mean.
    double standard_error() const { return std::sqrt(variance() / static_cast<double>(count_)); }

private:
    int64_t count_ = 0;
    double mean_ = 0.0;
    double squares_ = 0.0;
};

// The distance of the difference of two sample means from 0, in standard errors of the
// difference.
inline double difference_in_standard_errors(const Moments& a, const Moments& b) {
    const double error = std::sqrt(a.variance() / static_cast<double>(a.count()) +
                                   b.variance() / static_cast<double>(b.count()));
    return (a.mean() - b.mean()) / error;
}

// The probability that the Kolmogorov-Smirnov distance of n uniform values from the
// uniform distribution reaches that of `values` (each in [0, 1]): the asymptotic
// Kolmogorov distribution at sqrt(n) D with Stephens' correction for finite n.
inline double uniformity_p_value(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto n = static_cast<double>(values.size());
    double distance = 0.0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        distance = std::max(distance, static_cast<double>(i + 1) / n - values[i]);
        distance = std::max(distance, values[i] - static_cast<double>(i) / n);
    }
    const double t = (std::sqrt(n) + 0.12 + 0.11 / std::sqrt(n)) * distance;
    // Below 0.2 the distribution function is below 1e-10, and the alternating series
    // below would need more terms.
    if (t < 0.2) return 1.0;
    double p = 0.0;
    for (int k = 1; k <= 100; ++k) p += 2.0 * ((k % 2 == 1) ? 1.0 : -1.0) * std::exp(-2.0 * k * k * t * t);
    return std::clamp(p, 0.0, 1.0);
}

// A chi-square statistic with `dof` degrees of freedom as a standard normal deviate
// (Wilson and Hilferty's cube root), so that its tail is judged in standard errors.
inline double chi_square_in_standard_errors(double statistic, double dof) {
    const double spread = 2.0 / (9.0 * dof);
    return (std::cbrt(statistic / dof) - (1.0 - spread)) / std::sqrt(spread);
}

}  // namespace neutralsim
