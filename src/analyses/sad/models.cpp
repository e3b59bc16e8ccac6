// Species-abundance models fitted by maximum likelihood, all on one event: the S observed
// abundances as independent draws from the model's distribution of a present species'
// abundance, f(n), n >= 1. Each log-likelihood is sum_i log f(n_i); the combinatorial
// constant log(S!/prod_k Phi_k!) that turns it into the probability of the unlabelled
// pattern is the same for every model and left out.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "neutralsim/errors.h"
#include "neutralsim/sad.h"
#include "analyses/sad/sad_internal.h"

namespace neutralsim {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// J, the number of individuals counted, is fixed by the survey like S. The models of a
// sample of exactly J individuals (the neutral ones, the geometric series, the broken
// stick) take it as given and spend no degree of freedom on it. (Counting it as fitted
// would make the neutral models lose to any two-parameter distribution on their own
// draws; the log-series, which leaves J free, is Ewens' formula once J is given, and the
// two are then one model: see the README.)
constexpr int32_t sample_size_df = 0;

// The data as the likelihoods use them: each distinct abundance with its count.
struct Pattern {
    std::vector<int64_t> value;  // distinct abundances, ascending
    std::vector<double> count;   // species with that abundance
    int64_t J = 0;
    int64_t S = 0;
};

Pattern pattern_of(const std::vector<int32_t>& abundances) {
    std::map<int64_t, double> counts;
    Pattern p;
    for (const int32_t n : abundances) {
        if (n < 1)
            throw DataError("holds an abundance below 1 (" + std::to_string(n) + ")", "", std::to_string(n));
        counts[n] += 1.0;
        p.J += n;
        ++p.S;
    }
    if (p.S < 2) throw DataError("holds fewer than two species: no species-abundance model can be fitted", "");
    for (const auto& [n, c] : counts) p.value.push_back(n), p.count.push_back(c);
    return p;
}

double log_sum_exp(const std::vector<double>& terms) {
    double top = -infinity;
    for (const double t : terms) top = std::max(top, t);
    if (!std::isfinite(top)) return top;
    double sum = 0.0;
    for (const double t : terms) sum += std::exp(t - top);
    return top + std::log(sum);
}

// Nelder and Mead's simplex search for the least of `f` (a negative log-likelihood),
// restarted from its own answer until a restart gains nothing: the surfaces here are
// smooth and have one peak, and the restart guards against a collapsed simplex.
std::vector<double> minimise(const std::function<double(const std::vector<double>&)>& f, std::vector<double> x,
                             double step, int iterations = 4000, int restarts = 6) {
    const std::size_t d = x.size();
    double best = f(x);
    for (int restart = 0; restart < restarts; ++restart) {
        std::vector<std::vector<double>> simplex(d + 1, x);
        std::vector<double> value(d + 1, best);
        for (std::size_t i = 0; i < d; ++i) {
            simplex[i + 1][i] += step;
            value[i + 1] = f(simplex[i + 1]);
        }
        for (int iteration = 0; iteration < iterations; ++iteration) {
            std::vector<std::size_t> order(d + 1);
            std::iota(order.begin(), order.end(), 0);
            std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                // A NaN or infinite value (outside the model's range) sorts last.
                const double va = std::isnan(value[a]) ? infinity : value[a];
                const double vb = std::isnan(value[b]) ? infinity : value[b];
                return va < vb;
            });
            const std::size_t lo = order[0], hi = order[d], second = order[d - 1];
            double spread = 0.0;
            for (std::size_t i = 0; i <= d; ++i)
                for (std::size_t j = 0; j < d; ++j) spread = std::max(spread, std::fabs(simplex[i][j] - simplex[lo][j]));
            // Converged when the simplex has shrunk to 1e-8 or its values agree to 1e-10 of
            // their size (the likelihoods are accurate to about 1e-12 relative, no better).
            if (spread < 1e-8 || std::fabs(value[hi] - value[lo]) < 1e-10 * (1.0 + std::fabs(value[lo]))) break;
            std::vector<double> centre(d, 0.0);
            for (std::size_t i = 0; i <= d; ++i)
                if (i != hi)
                    for (std::size_t j = 0; j < d; ++j) centre[j] += simplex[i][j] / static_cast<double>(d);
            auto toward = [&](double t) {
                std::vector<double> p(d);
                for (std::size_t j = 0; j < d; ++j) p[j] = centre[j] + t * (simplex[hi][j] - centre[j]);
                return p;
            };
            auto better = [](double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); };
            const std::vector<double> reflected = toward(-1.0);
            const double fr = f(reflected);
            if (better(fr, value[lo])) {
                const std::vector<double> expanded = toward(-2.0);
                const double fe = f(expanded);
                if (better(fe, fr)) simplex[hi] = expanded, value[hi] = fe;
                else simplex[hi] = reflected, value[hi] = fr;
            } else if (better(fr, value[second])) {
                simplex[hi] = reflected, value[hi] = fr;
            } else {
                const std::vector<double> contracted = better(fr, value[hi]) ? toward(-0.5) : toward(0.5);
                const double fc = f(contracted);
                if (better(fc, std::min(fr, value[hi]))) {
                    simplex[hi] = contracted, value[hi] = fc;
                } else {
                    for (std::size_t i = 0; i <= d; ++i) {
                        if (i == lo) continue;
                        for (std::size_t j = 0; j < d; ++j) simplex[i][j] = simplex[lo][j] + 0.5 * (simplex[i][j] - simplex[lo][j]);
                        value[i] = f(simplex[i]);
                    }
                }
            }
        }
        std::size_t lo = 0;
        for (std::size_t i = 1; i <= d; ++i)
            if (!std::isnan(value[i]) && (std::isnan(value[lo]) || value[i] < value[lo])) lo = i;
        const bool gained = value[lo] < best - 1e-9 * (1.0 + std::fabs(best));
        if (!std::isnan(value[lo]) && value[lo] <= best) best = value[lo], x = simplex[lo];
        if (!gained && restart > 0) break;
        step = std::max(step * 0.1, 1e-4);
    }
    return x;
}

// The least of a function of one variable on [lo, hi]: golden-section search narrowed to
// 1e-12 of the range.
double minimise_1d(const std::function<double(double)>& f, double lo, double hi) {
    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = lo, b = hi;
    double c = b - ratio * (b - a), d = a + ratio * (b - a);
    double fc = f(c), fd = f(d);
    while (b - a > 1e-12 * (hi - lo)) {
        if (fc <= fd) b = d, d = c, fd = fc, c = b - ratio * (b - a), fc = f(c);
        else a = c, c = d, fc = fd, d = a + ratio * (b - a), fd = f(d);
    }
    return 0.5 * (a + b);
}

ModelFit finish(std::string model, std::vector<ModelParameter> parameters, int32_t df, double loglik) {
    if (std::isnan(loglik))
        throw DataError(model + ": the model cannot be fitted to these abundances (its likelihood is not a number)",
                        model);
    ModelFit fit{std::move(model), std::move(parameters), df, loglik, 2.0 * df - 2.0 * loglik};
    return fit;
}

// Fisher's log-series: log f(n) = n log x - log n - log(-log(1 - x)). The estimate of
// alpha = J (1 - x)/x solves S = alpha log(1 + J/alpha), the equation of vegan's fisherfit.
ModelFit fit_logseries(const Pattern& p) {
    if (p.J == p.S)
        throw DataError("logseries: every species is a singleton, so alpha is infinite and the model cannot be fitted",
                        "logseries");
    const double J = static_cast<double>(p.J), S = static_cast<double>(p.S);
    // alpha log(1 + J/alpha) rises from 0 to J as alpha goes from 0 to infinity: bisect
    // in log alpha, then polish with Newton steps.
    auto g = [&](double alpha) { return alpha * std::log1p(J / alpha) - S; };
    double lo = -40.0, hi = 60.0;
    for (int k = 0; k < 200; ++k) {
        const double mid = 0.5 * (lo + hi);
        if (g(std::exp(mid)) < 0) lo = mid;
        else hi = mid;
    }
    double alpha = std::exp(0.5 * (lo + hi));
    for (int k = 0; k < 3; ++k) {
        const double slope = std::log1p(J / alpha) - J / (alpha + J);
        const double next = alpha - g(alpha) / slope;
        if (next > 0 && std::isfinite(next)) alpha = next;
    }
    const double x = J / (J + alpha);
    double sum_log_n = 0.0;
    for (std::size_t i = 0; i < p.value.size(); ++i) sum_log_n += p.count[i] * std::log(static_cast<double>(p.value[i]));
    // log(1 - x) = log(alpha/(J + alpha)), formed without cancelling.
    const double loglik = J * std::log(x) - sum_log_n - S * std::log(std::log1p(J / alpha));
    return finish("logseries", {{"alpha", alpha}, {"x", x}}, 1, loglik);
}

// The Poisson-lognormal: log abundance z normal (mu, sigma), the count Poisson(e^z). Each
// probability is an integral over z, taken by the trapezoidal rule in a variable centred
// on the integrand's peak and scaled by its width (a near-Gaussian integrand, for which
// 80 steps of a quarter width over +-10 widths are exact to rounding).
double pln_log_probability(int64_t n, double mu, double sigma) {
    const double nn = static_cast<double>(n);
    const double lf = std::lgamma(nn + 1.0);
    auto log_g = [&](double z) {
        const double u = (z - mu) / sigma;
        return nn * z - std::exp(z) - lf - 0.5 * u * u - std::log(sigma) - 0.9189385332046727;
    };
    // The peak: n - e^z - (z - mu)/sigma^2 = 0, by Newton steps from a safe start.
    double z = n > 0 ? std::min(std::log(nn), mu + sigma * sigma * nn) : mu;
    for (int k = 0; k < 100; ++k) {
        const double slope = nn - std::exp(z) - (z - mu) / (sigma * sigma);
        const double curvature = -std::exp(z) - 1.0 / (sigma * sigma);
        const double next = z - slope / curvature;
        if (std::fabs(next - z) < 1e-13 * (1.0 + std::fabs(z))) {
            z = next;
            break;
        }
        z = next;
    }
    const double width = 1.0 / std::sqrt(std::exp(z) + 1.0 / (sigma * sigma));
    const double h = 0.25;
    std::vector<double> terms;
    terms.reserve(81);
    for (int k = -40; k <= 40; ++k) terms.push_back(log_g(z + width * h * k));
    return log_sum_exp(terms) + std::log(width * h);
}

double pln_loglik(const Pattern& p, double mu, double sigma) {
    const double p0 = std::exp(pln_log_probability(0, mu, sigma));
    if (!(p0 < 1.0)) return -infinity;
    const double log_present = std::log1p(-p0);
    double sum = 0.0;
    for (std::size_t i = 0; i < p.value.size(); ++i)
        sum += p.count[i] * (pln_log_probability(p.value[i], mu, sigma) - log_present);
    return sum;
}

ModelFit fit_lognormal(const Pattern& p) {
    double mean = 0.0, square = 0.0;
    for (std::size_t i = 0; i < p.value.size(); ++i) {
        const double l = std::log(static_cast<double>(p.value[i]));
        mean += p.count[i] * l;
        square += p.count[i] * l * l;
    }
    mean /= static_cast<double>(p.S);
    const double sd = std::sqrt(std::max(0.09, square / static_cast<double>(p.S) - mean * mean));
    auto negative = [&](const std::vector<double>& v) {
        if (v[1] < -7.0 || v[1] > 4.0 || std::fabs(v[0]) > 60.0) return infinity;
        return -pln_loglik(p, v[0], std::exp(v[1]));
    };
    const std::vector<double> best = minimise(negative, {mean, std::log(sd)}, 0.5);
    const double loglik = -negative(best);
    if (!std::isfinite(loglik))
        throw DataError("lognormal: the model cannot be fitted to these abundances", "lognormal");
    return finish("lognormal", {{"mu", best[0]}, {"sigma", std::exp(best[1])}}, 2, loglik);
}

// Zero-truncated negative binomial with size k and mean mu (of the untruncated law).
double negbin_loglik(const Pattern& p, double k, double mu) {
    const double log_q = std::log(k / (k + mu));      // log P(n = 0) / k
    const double log_r = std::log(mu / (k + mu));
    const double log_present = std::log(-std::expm1(k * log_q));
    const double lk = std::lgamma(k);
    double sum = 0.0;
    for (std::size_t i = 0; i < p.value.size(); ++i) {
        const double n = static_cast<double>(p.value[i]);
        sum += p.count[i] * (std::lgamma(n + k) - lk - std::lgamma(n + 1.0) + k * log_q + n * log_r - log_present);
    }
    return sum;
}

ModelFit fit_negbin(const Pattern& p) {
    const double mean = static_cast<double>(p.J) / static_cast<double>(p.S);
    auto negative = [&](const std::vector<double>& v) {
        if (std::fabs(v[0]) > 25.0 || std::fabs(v[1]) > 40.0) return infinity;
        return -negbin_loglik(p, std::exp(v[0]), std::exp(v[1]));
    };
    const std::vector<double> best = minimise(negative, {0.0, std::log(mean)}, 0.5);
    const double loglik = -negative(best);
    if (!std::isfinite(loglik)) throw DataError("negbin: the model cannot be fitted to these abundances", "negbin");
    return finish("negbin", {{"size", std::exp(best[0])}, {"mu", std::exp(best[1])}}, 2, loglik);
}

// Motomura's geometric series: species r (r = 1..S) holds the share
// p_r = k (1-k)^(r-1) / (1 - (1-k)^S); a species of a random rank has a binomial(J, p_r)
// abundance, and f(n) is that mixture given n >= 1.
double geometric_loglik(const Pattern& p, double k) {
    const int64_t S = p.S;
    const double J = static_cast<double>(p.J);
    const double log_norm = std::log(-std::expm1(static_cast<double>(S) * std::log1p(-k)));
    std::vector<double> log_share(static_cast<std::size_t>(S)), log_rest(static_cast<std::size_t>(S));
    std::vector<double> absent(static_cast<std::size_t>(S));
    for (int64_t r = 0; r < S; ++r) {
        const double ls = std::log(k) + static_cast<double>(r) * std::log1p(-k) - log_norm;
        log_share[static_cast<std::size_t>(r)] = ls;
        log_rest[static_cast<std::size_t>(r)] = std::log1p(-std::exp(ls));
        absent[static_cast<std::size_t>(r)] = J * log_rest[static_cast<std::size_t>(r)];
    }
    const double log_absent = log_sum_exp(absent) - std::log(static_cast<double>(S));
    if (!(log_absent < 0.0)) return -infinity;
    const double log_present = std::log(-std::expm1(log_absent));
    std::vector<double> terms(static_cast<std::size_t>(S));
    double sum = 0.0;
    for (std::size_t i = 0; i < p.value.size(); ++i) {
        const double n = static_cast<double>(p.value[i]);
        const double lc = std::lgamma(J + 1.0) - std::lgamma(n + 1.0) - std::lgamma(J - n + 1.0);
        for (int64_t r = 0; r < S; ++r)
            terms[static_cast<std::size_t>(r)] = lc + n * log_share[static_cast<std::size_t>(r)] +
                                                 (J - n) * log_rest[static_cast<std::size_t>(r)];
        sum += p.count[i] * (log_sum_exp(terms) - std::log(static_cast<double>(S)) - log_present);
    }
    return sum;
}

ModelFit fit_geometric(const Pattern& p) {
    // k in logit form over (1e-9, 1 - 1e-9).
    auto k_of = [](double v) { return 1.0 / (1.0 + std::exp(-v)); };
    auto negative = [&](double v) {
        const double value = -geometric_loglik(p, k_of(v));
        return std::isnan(value) ? infinity : value;
    };
    // The likelihood can have more than one local peak in k: scan, then narrow the best.
    double best_v = 0.0, best_f = infinity;
    for (double v = -20.0; v <= 20.0; v += 0.25) {
        const double value = negative(v);
        if (value < best_f) best_f = value, best_v = v;
    }
    const double v = minimise_1d(negative, best_v - 0.25, best_v + 0.25);
    const double loglik = -negative(v);
    if (!std::isfinite(loglik))
        throw DataError("geometric: the model cannot be fitted to these abundances", "geometric");
    return finish("geometric", {{"k", k_of(v)}}, 1 + sample_size_df, loglik);
}

// MacArthur's broken stick: the shares are uniform on the simplex, so one species' count
// among J is beta-binomial(J, 1, S - 1): P(n) = (S-1) C(J,n) Gamma(n+1) Gamma(J-n+S-1)/Gamma(J+S);
// P(0) = (S-1)/(J+S-1).
ModelFit fit_brokenstick(const Pattern& p) {
    const double J = static_cast<double>(p.J), b = static_cast<double>(p.S - 1);
    const double log_present = std::log(J / (J + b));
    double sum = 0.0;
    for (std::size_t i = 0; i < p.value.size(); ++i) {
        const double n = static_cast<double>(p.value[i]);
        const double log_p = std::log(b) + std::lgamma(J + 1.0) - std::lgamma(J - n + 1.0) + std::lgamma(J - n + b) -
                             std::lgamma(J + b + 1.0);
        sum += p.count[i] * (log_p - log_present);
    }
    return finish("brokenstick", {}, sample_size_df, sum);
}

// A neutral model's log-likelihood on this event: f(n) = E[phi_n]/E[S].
double neutral_loglik(const Pattern& p, double theta, double m) {
    const ExpectedSad expected = expected_sad({p.J, theta, m});
    double sum = 0.0;
    for (std::size_t i = 0; i < p.value.size(); ++i)
        sum += p.count[i] * std::log(expected.classes[static_cast<std::size_t>(p.value[i] - 1)]);
    return sum - static_cast<double>(p.S) * std::log(expected.richness);
}

// The neutral models enter with the estimates of their own sampling formulas, the
// maximum of the likelihood of the whole pattern. They are not maximised again on this
// event, which could only raise their log-likelihoods here: the comparison is
// conservative for them (and each fit costs one expected curve, not hundreds).
ModelFit neutral_row(const Pattern& p, const std::string& model, double theta, double m, int32_t df) {
    if (!std::isfinite(theta) || theta <= 0.0)
        throw DataError(model + ": theta is not a finite positive number here (every individual of its own species, or "
                                "one species), so the expected distribution cannot be scored",
                        model);
    const double loglik = neutral_loglik(p, theta, m);
    if (!std::isfinite(loglik))
        throw DataError(model + ": the expected distribution gives these abundances no probability", model);
    std::vector<ModelParameter> parameters{{"theta", theta}};
    if (df == 2) parameters.push_back({"m", m});
    return finish(model, std::move(parameters), df + sample_size_df, loglik);
}

}  // namespace

ModelFit fit_sad_model(const std::string& model, const std::vector<int32_t>& abundances) {
    using Fitter = ModelFit (*)(const Pattern&);
    static const std::map<std::string, Fitter> fitters{{"logseries", fit_logseries},
                                                      {"lognormal", fit_lognormal},
                                                      {"negbin", fit_negbin},
                                                      {"geometric", fit_geometric},
                                                      {"brokenstick", fit_brokenstick}};
    const auto found = fitters.find(model);
    if (found == fitters.end())
        throw ParameterError("model: expected one of logseries, lognormal, negbin, geometric, brokenstick, got \"" +
                                 model + "\"",
                             "model", model);
    return found->second(pattern_of(abundances));
}

std::vector<ModelFit> compare_sad_models(const std::vector<int32_t>& abundances, const NeutralEstimates& neutral) {
    const Pattern p = pattern_of(abundances);
    std::vector<ModelFit> fits;
    fits.push_back(neutral_row(p, "ewens", neutral.theta_ewens, 1.0, 1));
    fits.push_back(neutral_row(p, "etienne", neutral.theta, neutral.m, 2));
    fits.push_back(fit_logseries(p));
    fits.push_back(fit_lognormal(p));
    fits.push_back(fit_negbin(p));
    fits.push_back(fit_geometric(p));
    fits.push_back(fit_brokenstick(p));
    return fits;
}

}  // namespace neutralsim
