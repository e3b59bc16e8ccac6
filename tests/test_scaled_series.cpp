#include "analyses/fit/scaled_series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace neutralsim;

namespace {
// A series from the natural logs of its terms.
ScaledSeries series_of_logs(const std::vector<long double>& logs) {
    ScaledSeries series(logs.size());
    for (std::size_t k = 0; k < logs.size(); ++k) {
        // Each term at its block's scale, taken from the block's largest term.
        const std::size_t block = k / ScaledSeries::block;
        long double top = -INFINITY;
        for (std::size_t i = block * ScaledSeries::block; i < logs.size() && i < (block + 1) * ScaledSeries::block; ++i)
            top = std::max(top, logs[i]);
        const long double scale = std::floor(top / std::log(2.0L));
        series.exponent[block] = static_cast<int>(scale);
        series.mantissa[k] = static_cast<double>(std::exp2(logs[k] / std::log(2.0L) - scale));
    }
    normalise_blocks(series);
    return series;
}

long double log_sum_exp(const std::vector<long double>& logs) {
    long double top = -INFINITY;
    for (const long double v : logs) top = std::max(top, v);
    long double sum = 0;
    for (const long double v : logs) sum += std::exp(v - top);
    return top + std::log(sum);
}
}  // namespace

// Three blocks far outside the double range of each other, each spanning 160 orders of
// magnitude inside.
TEST(ScaledSeries, NormalisedBlocksKeepTheirValues) {
    std::vector<long double> logs;
    for (const long double centre : {0.0L, 5000.0L, -3000.0L})
        for (int k = 0; k < 16; ++k) logs.push_back(centre + (k - 8) * 25.0L);
    logs.push_back(7.5L);  // a last block of one term
    const ScaledSeries series = series_of_logs(logs);
    for (std::size_t b = 0; b < series.blocks(); ++b) {
        double top = 0;
        for (std::size_t k = 0; k < ScaledSeries::block; ++k) top = std::max(top, series.mantissa[b * 16 + k]);
        EXPECT_GE(top, 1.0);
        EXPECT_LT(top, 2.0);
    }
    EXPECT_EQ(series.blocks(), 4u);
    for (std::size_t k = 0; k < logs.size(); ++k) {
        EXPECT_NEAR(series.log_term(k), static_cast<double>(logs[k]), 1e-12 * (1.0 + std::abs(static_cast<double>(logs[k]))))
            << k;
    }
}

// The product against the convolution done in logs in long double, on coefficients that
// run over thousands of orders of magnitude (the shape of Etienne's coefficients: a steep
// concave curve in log) and on flat ones.
TEST(ScaledSeries, ProductMatchesTheConvolutionInLogs) {
    struct Case {
        const char* name;
        std::size_t p_size, q_size;
        long double (*p_log)(std::size_t), (*q_log)(std::size_t);
    } cases[] = {
        {"flat", 40, 23, [](std::size_t) { return 0.0L; }, [](std::size_t) { return 0.0L; }},
        {"steep concave", 300, 170,
         [](std::size_t k) { return static_cast<long double>(k) * 15.0L - k * (k / 30.0L); },
         [](std::size_t k) { return static_cast<long double>(k) * 9.0L - k * (k / 40.0L); }},
        {"rising far past the double range", 200, 100,
         [](std::size_t k) { return static_cast<long double>(k) * 20.0L; },
         [](std::size_t k) { return static_cast<long double>(k) * 11.0L; }},
        {"one term", 1, 57, [](std::size_t) { return 3.0L; }, [](std::size_t k) { return -7.0L * static_cast<long double>(k); }},
    };
    for (const Case& c : cases) {
        std::vector<long double> p_logs(c.p_size), q_logs(c.q_size);
        for (std::size_t k = 0; k < c.p_size; ++k) p_logs[k] = c.p_log(k);
        for (std::size_t k = 0; k < c.q_size; ++k) q_logs[k] = c.q_log(k);
        const ScaledSeries product = multiply(series_of_logs(p_logs), series_of_logs(q_logs));
        ASSERT_EQ(product.size, c.p_size + c.q_size - 1) << c.name;
        for (std::size_t k = 0; k < product.size; ++k) {
            std::vector<long double> terms;
            for (std::size_t i = 0; i < c.p_size; ++i)
                if (k >= i && k - i < c.q_size) terms.push_back(p_logs[i] + q_logs[k - i]);
            const double expected = static_cast<double>(log_sum_exp(terms));
            EXPECT_NEAR(product.log_term(k), expected, 1e-13 * (1.0 + std::abs(expected))) << c.name << " term " << k;
        }
    }
}
