// Series of non-negative terms whose magnitudes span far more than a double's range.
//
// The coefficients of Etienne's sampling formula run from 1 to beyond 10^10000 within one
// community, so no single scale holds them. Here each block of `block` consecutive terms
// shares one power-of-two exponent: term k = mantissa[k] * 2^exponent[k / block]. Scaling
// by a power of two is exact, so a term carries a double's full relative precision
// whatever its size, as long as the terms of one block lie within about 2^700 of each
// other. The coefficients this library builds change slowly from one term to the next
// (at most by a factor near J/2 or S (1 + log n_max), below 2^18 within the fit's
// limit), so a block of 16 spans far less: under 2^200 in every community measured up
// to 250,000 individuals.
//
// After `normalise_blocks` the largest mantissa of every block with a term above 0 is in
// [1, 2).
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace neutralsim {

// 2^e, built from its bits where it is a normal double (the common case in the inner
// loops here, where a call to ldexp would cost more than the arithmetic).
inline double power_of_two(int e) {
    if (e >= -1022 && e <= 1023) return std::bit_cast<double>(static_cast<uint64_t>(e + 1023) << 52);
    return std::ldexp(1.0, e);
}

// floor(log2(v)) of a normal double v > 0, read from its bits.
inline int binary_exponent(double v) {
    return static_cast<int>((std::bit_cast<uint64_t>(v) >> 52) & 0x7ff) - 1023;
}

struct ScaledSeries {
    static constexpr std::size_t block = 16;
    // Exponent of a block whose terms are all 0: far below any real term, and small
    // enough in magnitude that sums of two exponents stay inside int.
    static constexpr int zero_exponent = -(1 << 28);

    std::size_t size = 0;          // number of terms
    std::vector<double> mantissa;  // padded with zeros to whole blocks
    std::vector<int> exponent;     // one per block

    ScaledSeries() = default;
    // `size` terms, all 0 (blocks with exponent 0).
    explicit ScaledSeries(std::size_t size);

    std::size_t blocks() const { return exponent.size(); }
    // The natural log of term k; -infinity for a term equal to 0.
    double log_term(std::size_t k) const;
};

// Rescales each block so that its largest mantissa lies in [1, 2) (exactly, by a power of
// two); a block of zeros gets zero_exponent.
void normalise_blocks(ScaledSeries& series);

// The coefficients of the product of the two polynomials whose coefficients are p and q
// (term k of each is the coefficient of x^k), normalised. Both must be normalised. A
// contribution below 2^-1070 of its block's scale is left out: it lies below the
// smallest double of that block and could not change any term.
ScaledSeries multiply(const ScaledSeries& p, const ScaledSeries& q);

// The product of all the factors, the two smallest multiplied first each time: products of
// polynomials of similar degree keep the work near its least. An empty list gives an
// empty series (size 0), which the caller reads as the product of nothing.
ScaledSeries product_smallest_first(std::vector<ScaledSeries> factors);

}  // namespace neutralsim
