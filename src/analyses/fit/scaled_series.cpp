#include "analyses/fit/scaled_series.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace neutralsim {

ScaledSeries::ScaledSeries(std::size_t terms)
    : size(terms),
      mantissa((terms + block - 1) / block * block, 0.0),
      exponent((terms + block - 1) / block, 0) {}

double ScaledSeries::log_term(std::size_t k) const {
    const double value = mantissa[k];
    if (value == 0.0) return -std::numeric_limits<double>::infinity();
    return std::log(value) + exponent[k / block] * std::log(2.0);
}

void normalise_blocks(ScaledSeries& series) {
    for (std::size_t b = 0; b < series.blocks(); ++b) {
        double* values = &series.mantissa[b * ScaledSeries::block];
        const double largest = *std::max_element(values, values + ScaledSeries::block);
        if (largest == 0.0) {
            series.exponent[b] = ScaledSeries::zero_exponent;
            continue;
        }
        const int shift = std::ilogb(largest);
        if (shift == 0) continue;
        for (std::size_t k = 0; k < ScaledSeries::block; ++k) values[k] = std::ldexp(values[k], -shift);
        series.exponent[b] += shift;
    }
}

namespace {
// Contributions smaller than this power of two relative to their block's scale cannot
// reach the smallest subnormal of the block (2^-1074) and are skipped.
constexpr int negligible = -1070;
}  // namespace

ScaledSeries multiply(const ScaledSeries& p, const ScaledSeries& q) {
    constexpr std::size_t B = ScaledSeries::block;
    ScaledSeries product(p.size + q.size - 1);
    const std::size_t blocks = product.blocks();
    // Each block of the product takes the largest scale of the block pairs that reach it
    // (a pair of blocks i, j lands on product blocks i+j and i+j+1), so nothing overflows.
    std::fill(product.exponent.begin(), product.exponent.end(), ScaledSeries::zero_exponent);
    for (std::size_t i = 0; i < p.blocks(); ++i)
        for (std::size_t j = 0; j < q.blocks(); ++j) {
            const int scale = p.exponent[i] + q.exponent[j];
            for (std::size_t b = i + j; b <= i + j + 1 && b < blocks; ++b)
                product.exponent[b] = std::max(product.exponent[b], scale);
        }
    double local[2 * B];
    for (std::size_t i = 0; i < p.blocks(); ++i) {
        const double* p_block = &p.mantissa[i * B];
        for (std::size_t j = 0; j < q.blocks(); ++j) {
            const int scale = p.exponent[i] + q.exponent[j];
            const std::size_t b = i + j;
            const int low_shift = scale - product.exponent[b];
            const int high_shift = b + 1 < blocks ? scale - product.exponent[b + 1] : negligible - 1;
            if (low_shift < negligible && high_shift < negligible) continue;
            const double* q_block = &q.mantissa[j * B];
            std::fill(local, local + 2 * B, 0.0);
            for (std::size_t k = 0; k < B; ++k) {
                const double factor = p_block[k];
                for (std::size_t l = 0; l < B; ++l) local[k + l] += factor * q_block[l];
            }
            double* low = &product.mantissa[b * B];
            if (low_shift >= negligible) {
                const double factor = power_of_two(low_shift);
                for (std::size_t k = 0; k < B; ++k) low[k] += local[k] * factor;
            }
            if (high_shift >= negligible) {
                const double factor = power_of_two(high_shift);
                for (std::size_t k = 0; k + 1 < B; ++k) low[B + k] += local[B + k] * factor;
            }
        }
    }
    normalise_blocks(product);
    return product;
}

ScaledSeries product_smallest_first(std::vector<ScaledSeries> factors) {
    const auto larger = [](const ScaledSeries& p, const ScaledSeries& q) { return p.size > q.size; };
    std::make_heap(factors.begin(), factors.end(), larger);
    while (factors.size() > 1) {
        std::pop_heap(factors.begin(), factors.end(), larger);
        ScaledSeries p = std::move(factors.back());
        factors.pop_back();
        std::pop_heap(factors.begin(), factors.end(), larger);
        ScaledSeries q = std::move(factors.back());
        factors.pop_back();
        factors.push_back(multiply(p, q));
        std::push_heap(factors.begin(), factors.end(), larger);
    }
    return factors.empty() ? ScaledSeries() : std::move(factors.front());
}

}  // namespace neutralsim
