#include "analyses/fit/etienne.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <utility>

#include "analyses/fit/ewens.h"
#include "neutralsim/errors.h"
#include "analyses/fit/special.h"

namespace neutralsim {

namespace {
constexpr std::size_t B = ScaledSeries::block;

ScaledSeries row_as_series(const std::vector<double>& mantissa, const std::vector<int>& exponent,
                           std::size_t terms) {
    ScaledSeries series(terms);
    std::copy(mantissa.begin(), mantissa.begin() + static_cast<std::ptrdiff_t>(series.mantissa.size()),
              series.mantissa.begin());
    std::copy(exponent.begin(), exponent.begin() + static_cast<std::ptrdiff_t>(series.blocks()),
              series.exponent.begin());
    return series;
}
}  // namespace

std::vector<ScaledSeries> ancestor_polynomials(const std::vector<int32_t>& wanted) {
    std::vector<ScaledSeries> rows;
    if (wanted.empty()) return rows;
    const std::size_t largest = static_cast<std::size_t>(wanted.back());
    const std::size_t capacity = (largest + B - 1) / B * B;
    // The row of n in `row`, the row of n + 1 formed in `next`; each block keeps its own
    // power-of-two scale.
    std::vector<double> row(capacity, 0.0), next(capacity, 0.0);
    std::vector<int> exponent(capacity / B, 0), next_exponent(capacity / B, 0);
    // Term k's index as a double, so that the sweep below is plain arithmetic on arrays.
    std::vector<double> index(capacity);
    for (std::size_t k = 0; k < capacity; ++k) index[k] = static_cast<double>(k);
    row[0] = 1.0;  // P_1(x) = x
    std::size_t w = 0;
    if (wanted[0] == 1) rows.push_back(row_as_series(row, exponent, 1)), ++w;
    for (std::size_t n = 1; n < largest; ++n) {
        // c(n+1, a) = c(n, a) + (a-1)/n c(n, a-1), from s(n+1,a) = s(n,a-1) + n s(n,a);
        // term k holds a = k + 1. The new last term starts a block with the scale of the
        // block before it, which holds c(n, n) = 1 as it does.
        const std::size_t blocks = (n + 1 + B - 1) / B;
        if (blocks > (n + B - 1) / B) exponent[blocks - 1] = exponent[blocks - 2];
        const double inverse = 1.0 / static_cast<double>(n);
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::size_t first = b * B;
            const double* in = &row[first];
            const double* a_minus_1 = &index[first];
            double* out = &next[first];
            if (b == 0) {
                out[0] = in[0];
            } else {
                // The term before the block is held at the previous block's scale.
                const double before = row[first - 1] * power_of_two(exponent[b - 1] - exponent[b]);
                out[0] = in[0] + (a_minus_1[0] * inverse) * before;
            }
            double top = out[0];
            for (std::size_t k = 1; k < B; ++k) {
                out[k] = in[k] + (a_minus_1[k] * inverse) * in[k - 1];
                top = std::max(top, out[k]);
            }
            next_exponent[b] = exponent[b];
            if (top > 0x1p+64 || top < 0x1p-64) {
                const int shift = std::ilogb(top);
                for (std::size_t k = 0; k < B; ++k) out[k] = std::ldexp(out[k], -shift);
                next_exponent[b] += shift;
            }
        }
        std::swap(row, next);
        std::swap(exponent, next_exponent);
        if (w < wanted.size() && static_cast<std::size_t>(wanted[w]) == n + 1)
            rows.push_back(row_as_series(row, exponent, n + 1)), ++w;
    }
    return rows;
}

EtienneCommunity prepare_etienne(const ObservedCommunity& community) {
    EtienneCommunity prepared;
    prepared.individuals = community.individuals;
    prepared.species = community.species();
    prepared.log_constant = log_sampling_constant(community);
    std::map<int32_t, int64_t> species_with;
    for (const int32_t n : community.abundances) ++species_with[n];
    std::vector<int32_t> abundances;
    for (const auto& [n, count] : species_with) abundances.push_back(n);
    const std::vector<ScaledSeries> rows = ancestor_polynomials(abundances);
    // The product of all P_n / x, smallest first (a singleton's is 1 and is left out).
    std::vector<ScaledSeries> pending;
    for (std::size_t i = 0; i < abundances.size(); ++i)
        if (abundances[i] > 1)
            for (int64_t copy = 0; copy < species_with[abundances[i]]; ++copy) pending.push_back(rows[i]);
    prepared.ancestors = product_smallest_first(std::move(pending));
    if (prepared.ancestors.size == 0) {
        prepared.ancestors = ScaledSeries(1);  // every species a singleton: K(D, J) = 1
        prepared.ancestors.mantissa[0] = 1.0;
    }
    return prepared;
}

double immigration_number(double m, int64_t individuals) {
    if (m >= 1.0) return std::numeric_limits<double>::infinity();
    return m * static_cast<double>(individuals - 1) / (1.0 - m);
}

double immigration_probability(double I, int64_t individuals) {
    if (std::isinf(I)) return 1.0;
    return I / (I + static_cast<double>(individuals - 1));
}

namespace {
// The terms T_A = K(D,A) I^(A-J) / (theta)_A, A = S..J, each as a double times a power of
// two, with h1 = sum_{a<A} 1/(theta+a) and h2 = sum_{a<A} 1/(theta+a)^2 (the derivatives
// of log (theta)_A in theta). The weight I^(A-J)/(theta)_A is carried from one A to the
// next by the factor I/(theta+A), so no logarithm is taken per term and the weight keeps
// its relative precision however far it runs from 1.
template <class Visit>
void visit_terms(const EtienneCommunity& community, double theta, double I, double u, Visit visit) {
    const int64_t S = community.species;
    double h1 = 0.0;
    double h2 = 0.0;
    for (int64_t a = 0; a < S; ++a) {
        const double r = 1.0 / (theta + static_cast<double>(a));
        h1 += r;
        h2 += r * r;
    }
    const double log2_weight =
        (static_cast<double>(S - community.individuals) * u - log_rising(theta, S)) / std::log(2.0);
    int weight_exponent = static_cast<int>(std::floor(log2_weight));
    double weight = std::exp2(log2_weight - weight_exponent);
    const ScaledSeries& K = community.ancestors;
    double A = static_cast<double>(S);
    for (std::size_t k = 0; k < K.size; ++k) {
        visit(k, K.mantissa[k] * weight, K.exponent[k / B] + weight_exponent, h1, h2);
        const double r = 1.0 / (theta + A);
        weight *= I * r;
        h1 += r;
        h2 += r * r;
        A += 1.0;
        if (!(weight < 0x1p+500 && weight > 0x1p-500)) {
            const int shift = std::ilogb(weight);
            weight = std::ldexp(weight, -shift);
            weight_exponent += shift;
        }
    }
}

// m = 1: Ewens' formula, flat in u.
EtiennePoint ewens_point(const EtienneCommunity& community, double x) {
    const Probe ewens = ewens_probe(community.species, community.individuals, community.log_constant, x);
    return {ewens.value, ewens.slope, 0.0, ewens.curvature, 0.0, 0.0};
}
}  // namespace

EtiennePoint etienne_point(const EtienneCommunity& community, double x, double u) {
    const double I = std::exp(u);
    if (std::isinf(I)) return ewens_point(community, x);
    const double theta = std::exp(x);
    // First pass: every term kept, and the largest, so that the second pass can scale
    // every term to it and centre the moments on that term's A and h1 (no cancellation in
    // the variances).
    struct Term {
        double v;
        int e;
        double h1, h2;
    };
    thread_local std::vector<Term> terms;
    terms.resize(community.ancestors.size);
    int largest = std::numeric_limits<int>::min();
    std::size_t k_top = 0;
    visit_terms(community, theta, I, u, [&](std::size_t k, double v, int e, double h1, double h2) {
        terms[k] = {v, e, h1, h2};
        if (v == 0.0) return;
        const int magnitude = e + binary_exponent(v);
        if (magnitude > largest) largest = magnitude, k_top = k;
    });
    const double h1_top = terms[k_top].h1;
    double sum = 0.0, sum_h = 0.0, sum_hh = 0.0, sum_h2 = 0.0, sum_a = 0.0, sum_aa = 0.0, sum_ha = 0.0;
    for (std::size_t k = 0; k < terms.size(); ++k) {
        const Term& term = terms[k];
        // Terms below 2^-1000 of the largest cannot change the sums.
        if (term.v == 0.0 || term.e + binary_exponent(term.v) - largest < -1000) continue;
        const double t = term.v * power_of_two(term.e - largest);
        const double dh = term.h1 - h1_top;
        const double da = static_cast<double>(k) - static_cast<double>(k_top);
        sum += t;
        sum_h += t * dh;
        sum_hh += t * dh * dh;
        sum_h2 += t * term.h2;
        sum_a += t * da;
        sum_aa += t * da * da;
        sum_ha += t * dh * da;
    }
    const double mean_dh = sum_h / sum;
    const double mean_da = sum_a / sum;
    const double var_h = sum_hh / sum - mean_dh * mean_dh;
    const double var_a = sum_aa / sum - mean_da * mean_da;
    const double cov_ha = sum_ha / sum - mean_dh * mean_da;
    const double mean_h1 = h1_top + mean_dh;
    const double mean_h2 = sum_h2 / sum;
    const double S = static_cast<double>(community.species);
    const double J = static_cast<double>(community.individuals);
    // The immigrants' urn depends on I alone, and the searches probe many theta at one
    // I: its O(J) sums are kept for the last I seen (the same values, not recomputed).
    struct ImmigrantUrn {
        double I = -1.0;
        int64_t individuals = -1;
        RichnessMoments moments{};
        double log_rising_over_power = 0.0;
    };
    thread_local ImmigrantUrn urn;
    if (urn.I != I || urn.individuals != community.individuals) {
        urn.moments = urn_richness_moments(I, community.individuals);
        urn.log_rising_over_power = log_rising_over_power(I, community.individuals);
        urn.I = I;
        urn.individuals = community.individuals;
    }
    const RichnessMoments& immigrants = urn.moments;
    EtiennePoint point;
    point.value = community.log_constant + S * x - urn.log_rising_over_power + std::log(sum) + largest * std::log(2.0);
    point.slope_x = S - theta * mean_h1;
    // E[A] - sum_j I/(I+j) = (E[A] - J) + sum_j j/(I+j), both small near m = 1.
    point.slope_u = (S + static_cast<double>(k_top) - J + mean_da) + immigrants.shortfall;
    point.curvature_xx = -theta * mean_h1 + theta * theta * (mean_h2 + var_h);
    point.curvature_uu = var_a - immigrants.variance;
    point.curvature_xu = -theta * cov_ha;
    return point;
}

double loglik_etienne(const ObservedCommunity& community, double theta, double m) {
    require_theta(theta);
    require_m(m);
    return loglik_etienne(prepare_etienne(community), theta, m);
}

void require_m(double m) {
    if (!(m > 0.0 && m <= 1.0)) {
        char shown[48];
        std::snprintf(shown, sizeof shown, "%.17g", m);
        throw ParameterError(std::string("m must be above 0 and at most 1, got ") + shown, "m", shown);
    }
}

double loglik_etienne(const EtienneCommunity& community, double theta, double m) {
    require_theta(theta);
    require_m(m);
    if (community.individuals == 1) return 0.0;  // one individual: the only pattern there is
    const double I = immigration_number(m, community.individuals);
    return etienne_point(community, std::log(theta), std::log(I)).value;
}

}  // namespace neutralsim
