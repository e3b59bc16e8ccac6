#include "analyses/fit/ewens.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "neutralsim/errors.h"
#include "analyses/fit/special.h"

namespace neutralsim {

void require_theta(double theta) {
    if (!(theta > 0.0) || !std::isfinite(theta)) {
        char shown[48];
        std::snprintf(shown, sizeof shown, "%.17g", theta);
        throw ParameterError(std::string("theta must be a finite number above 0, got ") + shown, "theta", shown);
    }
}

namespace {
// Tolerance on log(theta): far below any interval's width.
constexpr double log_tolerance = 1e-10;
}  // namespace

double log_sampling_constant(const ObservedCommunity& community) {
    std::map<int32_t, int64_t> species_with;  // Phi_k by abundance k
    double sum = std::lgamma(static_cast<double>(community.individuals) + 1.0);
    for (const int32_t n : community.abundances) {
        sum -= std::log(static_cast<double>(n));
        ++species_with[n];
    }
    for (const auto& [n, count] : species_with) sum -= std::lgamma(static_cast<double>(count) + 1.0);
    return sum;
}

double ewens_value(int64_t species, int64_t individuals, double log_constant, double x) {
    return log_constant + static_cast<double>(species) * x - log_rising(std::exp(x), individuals);
}

Probe ewens_probe(int64_t species, int64_t individuals, double log_constant, double x) {
    const RichnessMoments richness = urn_richness_moments(std::exp(x), individuals);
    return {ewens_value(species, individuals, log_constant, x),
            static_cast<double>(species) - richness.mean,  // d/dx of S x - log (theta)_J
            -richness.variance};
}

double loglik_ewens(const ObservedCommunity& community, double theta) {
    require_theta(theta);
    return ewens_value(community.species(), community.individuals, log_sampling_constant(community), std::log(theta));
}

void require_two_species(const ObservedCommunity& community) {
    if (community.species() < 2)
        throw DataError("holds a single species; theta and m can only be estimated from two or more");
}

void require_level(double level) {
    if (!(level > 0.0 && level < 1.0)) {
        char shown[48];
        std::snprintf(shown, sizeof shown, "%.17g", level);
        throw ParameterError(std::string("level must be a number above 0 and below 1, got ") + shown, "level", shown);
    }
}

EwensFit fit_ewens(const ObservedCommunity& community, double level) {
    require_two_species(community);
    require_level(level);
    EwensFit fit;
    fit.individuals = community.individuals;
    fit.species = community.species();
    const double log_constant = log_sampling_constant(community);
    const Curve curve = [&](double x) {
        return ewens_probe(community.species(), community.individuals, log_constant, x);
    };
    const double infinity = std::numeric_limits<double>::infinity();
    const double not_a_number = std::numeric_limits<double>::quiet_NaN();

    Probe top{};
    double x_hat = largest_log_theta;
    if (fit.species == fit.individuals) {
        // theta^J / (theta)_J rises to 1: the supremum is at theta = infinity, where P = 1.
        fit.theta = {infinity, not_a_number, 0.0, infinity, Boundary::upper, {}};
        fit.loglik = log_constant + 0.0;
        top = curve(x_hat);
        top.value = fit.loglik;
    } else {
        // Start from S = theta log(1 + J/theta) solved roughly; the climb needs no more.
        const double start = std::log(static_cast<double>(fit.species) /
                                      std::log(static_cast<double>(fit.individuals)));
        const Peak peak = climb(curve, start, smallest_log_theta, largest_log_theta, 1.0, log_tolerance);
        x_hat = peak.at;
        top = peak.probe;
        const double theta = std::exp(x_hat);
        // Expected information in theta: Var[S] / theta^2.
        const double se = theta / std::sqrt(urn_richness_moments(theta, fit.individuals).variance);
        fit.theta = {theta, se, 0.0, infinity, Boundary::none, {}, se / theta};
        fit.loglik = top.value;
    }
    const double cut = fit.loglik - chi_square_1_quantile(level) / 2.0;
    const Crossing below = fall_to(curve, cut, x_hat, top, smallest_log_theta, 1.0, log_tolerance);
    fit.theta.lower = below.reached_limit ? 0.0 : std::exp(below.at);
    if (fit.theta.boundary == Boundary::none) {
        const Crossing above = fall_to(curve, cut, x_hat, top, largest_log_theta, 1.0, log_tolerance);
        fit.theta.upper = above.reached_limit ? infinity : std::exp(above.at);
    }
    // log (theta)_J is convex in log theta, so the likelihood has one peak and the
    // interval is one piece.
    fit.theta.pieces = {{fit.theta.lower, fit.theta.upper}};
    return fit;
}

}  // namespace neutralsim
