#include "stream/ran2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace neutralsim;

namespace {
uint32_t bits(float value) {
    uint32_t pattern;
    std::memcpy(&pattern, &value, 4);
    return pattern;
}
uint64_t bits(double value) {
    uint64_t pattern;
    std::memcpy(&pattern, &value, 8);
    return pattern;
}

struct StreamRow {
    int32_t first_word;  // the state word handed to the first call
    int call;
    uint32_t result_bits;
    int32_t word_after;
};

// The published reference stream, to the bit, with the state word after each call.
const StreamRow reference_stream[] = {
    {-1, 1, 0x3E921D72, 1454538876},       {-1, 2, 0x3E81B82A, 819059838},
    {-1, 3, 0x3DBF6C6E, 1113702789},       {-12345, 1, 0x3CDED11E, 1172353977},
    {-12345, 2, 0x3D717877, 941085506},    {-12345, 3, 0x3E74E86C, 471159879},
    {-2147483563, 1, 0x3F7F3457, 0},       {-2147483563, 2, 0x3E921D72, 1454538876},
    {1, 1, 0x3F27C95E, 40014},  // a positive word on a fresh process: no seeding
};
}  // namespace

TEST(Ran2, ConstantsHaveTheirBitPatterns) {
    EXPECT_EQ(bits(ran2_constants::scale), 0x3E0000000AA00007u);
    EXPECT_EQ(bits(ran2_constants::threshold), 0x3FEFFFFFBF935359u);
    EXPECT_EQ(bits(ran2_constants::cap), 0x3F7FFFFEu);
    EXPECT_EQ(ran2_constants::shuffle_divisor, 67108862);
    EXPECT_EQ(ran2_constants::m1 + int64_t{ran2_constants::c1}, int64_t{1} << 31);
    EXPECT_EQ(ran2_constants::m2 + int64_t{ran2_constants::c2}, int64_t{1} << 31);
}

TEST(Ran2, ReproducesTheReferenceStream) {
    for (const StreamRow& row : reference_stream) {
        Ran2 stream(row.first_word);  // the stream of a fresh process
        float result = 0.0f;
        for (int call = 1; call <= row.call; ++call) result = stream();
        EXPECT_EQ(bits(result), row.result_bits) << "first word " << row.first_word << ", call " << row.call;
        EXPECT_EQ(stream.word(), row.word_after) << "first word " << row.first_word << ", call " << row.call;
    }
}

TEST(Ran2, ZeroAndMostNegativeWordGiveTheStreamOfMinusOne) {
    for (const int32_t word : {0, INT32_MIN}) {
        Ran2 stream(word), reference(-1);
        for (int call = 0; call < 100; ++call) {
            ASSERT_EQ(bits(stream()), bits(reference())) << "word " << word << ", call " << call;
            ASSERT_EQ(stream.word(), reference.word());
        }
    }
}

TEST(Ran2, ReseedingMidStreamRestartsTheStream) {
    Ran2 stream(-777);
    float first[5];
    for (float& value : first) value = stream();
    for (int call = 0; call < 1000; ++call) stream();
    stream.set_word(-777);  // a word <= 0 seeds again, whatever came before
    for (const float value : first) EXPECT_EQ(bits(stream()), bits(value));
}

TEST(Ran2, SeedOfMagnitudeM1FallsBackToTheStreamOfMinusOne) {
    Ran2 stream(-2147483563);
    stream();
    EXPECT_EQ(stream.word(), 0);  // the next draw seeds again from 0
    Ran2 reference(-1);
    EXPECT_EQ(bits(stream()), bits(reference()));
}

// Streams are values: drawing from one never moves another, a copy goes on exactly as
// the original, and streams used alternately give what each gives alone.
TEST(Ran2, StreamsAreIndependentValues) {
    Ran2 alone_a(-11), alone_b(-12);
    std::vector<float> expected_a, expected_b;
    for (int call = 0; call < 5000; ++call) expected_a.push_back(alone_a());
    for (int call = 0; call < 5000; ++call) expected_b.push_back(alone_b());

    Ran2 a(-11), b(-12);
    std::size_t b_calls = 0;
    for (int call = 0; call < 5000; ++call) {
        // irregular interleaving: a draws twice in a row every third call
        ASSERT_EQ(bits(a()), bits(expected_a[call])) << "call " << call;
        if (call % 3 != 2) {
            ASSERT_EQ(bits(b()), bits(expected_b[b_calls++])) << "call " << call;
        }
    }
    Ran2 copy = a;
    for (int call = 0; call < 100; ++call) ASSERT_EQ(bits(copy()), bits(a()));
    EXPECT_TRUE(copy == a);
}

// A cursor on the stream's own step draws the stream's values and, stored back, leaves
// the stream exactly where drawing from the stream itself would have; until then the
// stream itself does not move.
TEST(Ran2, StepCursorDrawsTheStreamAndHandsItBack) {
    for (const int32_t word : {-3, 0, 17}) {
        Ran2 direct(word), held(word);
        const Ran2 before = held;
        Ran2StepCursor cursor(held);
        for (int call = 0; call < 3000; ++call) ASSERT_EQ(bits(cursor()), bits(direct())) << "call " << call;
        EXPECT_TRUE(held == before);
        cursor.store(held);
        EXPECT_TRUE(held == direct);
        for (int call = 0; call < 100; ++call) ASSERT_EQ(bits(held()), bits(direct()));
    }
}

// The classic interface is the same stream on the caller's word, wherever the process
// stream stood: a word <= 0 reseeds everything.
TEST(Ran2, ClassicInterfaceFollowsTheCallersWord) {
    int32_t other = -5;
    for (int call = 0; call < 37; ++call) ran2(&other);  // move the process stream on
    int32_t word = -4242;
    Ran2 stream(-4242);
    for (int call = 0; call < 1000; ++call) {
        ASSERT_EQ(bits(ran2(&word)), bits(stream())) << "call " << call;
        ASSERT_EQ(word, stream.word());
    }
}

TEST(Ran2, ValueBoundsAreTwoToMinus31AndTheCap) {
    struct Case {
        int32_t iy;
        float value;
    } cases[] = {
        {1, 4.656612873077392578125e-10f},             // 2^-31, the smallest result
        {2147483243, 0.999999821186065673828125f},     // 1 - 3 * 2^-24, below the cap
        {2147483244, ran2_constants::cap},             // from here on the cap
        {2147483562, ran2_constants::cap},             // the largest output
    };
    for (const Case& c : cases) EXPECT_EQ(bits(ran2_value(c.iy)), bits(c.value)) << "iy " << c.iy;
    EXPECT_EQ(ran2_constants::smallest, ran2_value(1));
}

TEST(Ran2, LongStreamStaysWithinBounds) {
    Ran2 stream(-31415);
    float lowest = 1.0f, highest = 0.0f;
    for (int call = 0; call < 2000000; ++call) {
        const float value = stream();
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    EXPECT_GE(lowest, ran2_constants::smallest);
    EXPECT_LE(highest, ran2_constants::cap);
    EXPECT_LT(lowest, 1e-5f);  // the stream does reach near both ends
    EXPECT_GT(highest, 0.99999f);
}

// The two generators' step a*x mod m is taken from a 64-bit product folded once; the
// result must be the remainder itself for every x the generators can hold, including
// the x whose folded sum reaches m and needs the subtraction.
TEST(Ran2, GeneratorStepsAreTheExactRemainder) {
    using namespace ran2_constants;
    auto expect_remainder = [](auto step, int64_t a, int64_t m, int32_t x) {
        EXPECT_EQ(step(x), static_cast<int32_t>(a * x % m)) << "a " << a << " x " << x;
    };
    std::vector<int32_t> xs = {0, 1, 2, 53667, 53668, 52774, m2 - 1, m2, m1 - 2, m1 - 1};
    // Multiples of m / a and their neighbours sit where the folded sum crosses m.
    for (int64_t k = 1; k < 40; ++k) {
        for (const int64_t m : {int64_t{m1}, int64_t{m2}}) {
            for (const int64_t a : {int64_t{a1}, int64_t{a2}}) {
                const int64_t x = k * m / a;
                for (int64_t d = -1; d <= 1; ++d)
                    if (x + d >= 0 && x + d < m2) xs.push_back(static_cast<int32_t>(x + d));
            }
        }
    }
    uint32_t z = 12345;
    for (int i = 0; i < 200000; ++i) {
        z = z * 1664525u + 1013904223u;
        xs.push_back(static_cast<int32_t>(z % static_cast<uint32_t>(m2)));
    }
    for (const int32_t x : xs) {
        expect_remainder(ran2_g1, a1, m1, x);
        expect_remainder(ran2_g2, a2, m2, x);
    }
}

// The shuffle-table index replaces a division by 2^26 - 2. Both are non-decreasing
// step functions of iy, so agreeing at both ends of every step of the division (and
// at the ends of the range) makes them agree for every iy in 0..m1 - 1.
TEST(Ran2, TableIndexIsTheQuotientByTheShuffleDivisor) {
    using namespace ran2_constants;
    std::vector<int32_t> ends = {0, m1 - 1};
    for (int32_t k = 1; k < table_size; ++k) {
        ends.push_back(k * shuffle_divisor - 1);
        ends.push_back(k * shuffle_divisor);
    }
    for (const int32_t iy : ends)
        EXPECT_EQ(ran2_table_index(iy), static_cast<uint32_t>(iy / shuffle_divisor)) << "iy " << iy;
}

// The value of an output is capped by comparing the output itself with the first
// capped one instead of the rounded value with the threshold in double. The rounded
// value never decreases with iy, so the two agree everywhere if they agree at both
// sides of the flip; checked over the whole top of the range and at outputs spread
// over the rest.
TEST(Ran2, CappingByOutputEqualsCappingByThreshold) {
    using namespace ran2_constants;
    // The value as defined: the comparison with the threshold in double.
    auto ran2_value_by_threshold = [](int32_t iy) {
        const float temp = static_cast<float>(scale * static_cast<double>(iy));
        return static_cast<double>(temp) > threshold ? cap : temp;
    };
    auto expect_same = [&](int32_t iy) {
        EXPECT_EQ(bits(ran2_value(iy)), bits(ran2_value_by_threshold(iy))) << "iy " << iy;
    };
    for (int32_t iy = first_capped_output - (1 << 20); iy < m1; ++iy) expect_same(iy);
    for (int64_t iy = 1; iy < first_capped_output - (1 << 20); iy += 1 + iy / 64)
        expect_same(static_cast<int32_t>(iy));
    EXPECT_NE(bits(ran2_value_by_threshold(first_capped_output - 1)), bits(cap));
    EXPECT_EQ(bits(ran2_value_by_threshold(first_capped_output)), bits(cap));
}
