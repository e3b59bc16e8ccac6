// The stream as its publication describes it, written the straightforward way: one
// call per draw on the caller's state word, the generator state in static storage,
// each generator stepped by Schrage's method with its divisions, the table entry
// found by a division, the value capped by a comparison in double. The benchmark's
// textbook floor: what the stream costs without any of this project's speed-ups. It
// must give exactly the values of Ran2 (the benchmark checks that it does).
#pragma once

#include <cstdint>

namespace neutralsim {

namespace textbook {
inline constexpr int32_t m1 = 2147483563, a1 = 40014, q1 = 53668, r1 = 12211;
inline constexpr int32_t m2 = 2147483399, a2 = 40692, q2 = 52774, r2 = 3791;
inline constexpr int32_t table_size = 32;
inline constexpr int32_t output_range = m1 - 1;
inline constexpr int32_t shuffle_divisor = 1 + output_range / table_size;
inline constexpr double scale = 1.0 / m1;
inline constexpr double threshold = 1.0 - 1.2e-7;

// a x mod m for 0 <= x: a (x mod q) - r (x / q), plus m if negative; no product
// leaves 32 bits.
inline int32_t schrage(int32_t x, int32_t a, int32_t m, int32_t q, int32_t r) {
    const int32_t k = x / q;
    const int32_t next = a * (x - k * q) - k * r;
    return next < 0 ? next + m : next;
}

[[gnu::noinline]] inline float ran2(int32_t* idum) {
    static int32_t idum2 = 123456789;
    static int32_t iy = 0;
    static int32_t iv[table_size];
    if (*idum <= 0) {
        // The negation wraps, so the most negative word stays negative and gives 1.
        const auto negated = static_cast<int32_t>(0u - static_cast<uint32_t>(*idum));
        *idum = negated > 0 ? negated : 1;
        idum2 = *idum;
        for (int32_t j = table_size + 7; j >= 0; --j) {
            *idum = schrage(*idum, a1, m1, q1, r1);
            if (j < table_size) iv[j] = *idum;
        }
        iy = iv[0];
    }
    *idum = schrage(*idum, a1, m1, q1, r1);
    idum2 = schrage(idum2, a2, m2, q2, r2);
    const int32_t j = iy / shuffle_divisor;
    iy = iv[j] - idum2;
    iv[j] = *idum;
    if (iy < 1) iy += output_range;
    const auto temp = static_cast<float>(scale * iy);
    return static_cast<double>(temp) > threshold ? static_cast<float>(threshold) : temp;
}
}  // namespace textbook

}  // namespace neutralsim
