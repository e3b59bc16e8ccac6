#include "stream/ran2_batch.h"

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

const char* name_of(Ran2Kernel kernel) { return kernel == Ran2Kernel::avx2 ? "avx2" : "portable"; }

// Every kernel this processor can run; the test names the one it skips.
std::vector<Ran2Kernel> kernels() {
    std::vector<Ran2Kernel> available = {Ran2Kernel::portable};
    if (ran2_kernel_available(Ran2Kernel::avx2))
        available.push_back(Ran2Kernel::avx2);
    else
        std::printf("this processor has no AVX2: only the portable kernel is tested\n");
    return available;
}

// Draws `count` values through a cursor on a stream that starts at `word`, beside the
// stream itself; the values must agree, and so must the streams after the cursor is
// stored back.
void expect_same_stream(int32_t word, int64_t count, Ran2Kernel kernel) {
    Ran2 plain(word), held(word);
    Ran2Cursor cursor(held, kernel);
    for (int64_t call = 0; call < count; ++call)
        ASSERT_EQ(bits(cursor()), bits(plain())) << name_of(kernel) << ", word " << word << ", call " << call;
    cursor.store(held);
    EXPECT_TRUE(held == plain) << name_of(kernel) << ", word " << word << ", after " << count << " draws";
    EXPECT_EQ(held.word(), plain.word());
}
}  // namespace

// The state handed back after any number of draws: inside the first chunk, at a
// chunk's end and just past it, and far into the stream. The first chunk hands out
// capacity - lookahead values, each later one capacity values. A stream that starts by
// seeding takes its first chunk from its own step, one already seeded from the kernel.
TEST(Ran2Batch, HandsBackTheStreamAfterAnyNumberOfDraws) {
    constexpr int64_t first = Ran2Batch::capacity - Ran2Batch::lookahead, later = Ran2Batch::capacity;
    const int64_t counts[] = {0,         1,         2,         first - 1,         first,
                              first + 1, first + 2, first + later - 1, first + later, first + later + 1,
                              first + 7 * later + 123, 100000};
    for (const Ran2Kernel kernel : kernels()) {
        for (const int64_t count : counts) {
            expect_same_stream(-271828, count, kernel);
            expect_same_stream(271828, count, kernel);  // a positive word: no seeding
        }
    }
}

// The values read ahead of the cursor are the values it then draws, across chunk
// boundaries too.
TEST(Ran2Batch, ValuesAheadAreTheNextDraws) {
    for (const Ran2Kernel kernel : kernels()) {
        Ran2 held(-99);
        Ran2Cursor cursor(held, kernel);
        std::vector<float> drawn;
        std::vector<std::vector<float>> seen_ahead;
        for (int32_t call = 0; call < 5 * Ran2Batch::capacity; ++call) {
            drawn.push_back(cursor());  // the values ahead are known from the first draw on
            std::vector<float> ahead;
            for (int32_t k = 0; k < Ran2Batch::lookahead; ++k) ahead.push_back(cursor.ahead(k));
            seen_ahead.push_back(ahead);
        }
        for (int32_t call = 0; call < Ran2Batch::capacity; ++call) drawn.push_back(cursor());
        for (std::size_t call = 0; call < seen_ahead.size(); ++call)
            for (std::size_t k = 0; k < seen_ahead[call].size(); ++k)
                ASSERT_EQ(bits(seen_ahead[call][k]), bits(drawn[call + 1 + k]))
                    << name_of(kernel) << ", call " << call << ", " << k << " ahead";
    }
}

// The seeding rule: words 0, the most negative word and -1 give one stream; a seed of
// magnitude m1 draws once from an all-zero table, leaves the word 0 and seeds again;
// a seed of magnitude m2 stops the second generator at 0; a positive word on a fresh
// stream draws from the start-up state without seeding, and the word m1 is mapped to
// 0 by the first generator, so the draw after it seeds.
TEST(Ran2Batch, FollowsTheSeedingRule) {
    const int32_t words[] = {-1, 0, INT32_MIN, -2147483563, 2147483563, -2147483399, 1, 40014, 2147483647};
    for (const Ran2Kernel kernel : kernels())
        for (const int32_t word : words) expect_same_stream(word, 3 * Ran2Batch::capacity + 5, kernel);
}

// A stream handed back and taken again, reseeded in between, goes on as the stream
// itself would.
TEST(Ran2Batch, StreamTakenAgainAfterReseedingGoesOn) {
    for (const Ran2Kernel kernel : kernels()) {
        Ran2 plain(-31), held(-31);
        for (const int32_t stop : {700, 1, 513, 0, 2000}) {
            Ran2Cursor cursor(held, kernel);
            for (int32_t call = 0; call < stop; ++call) ASSERT_EQ(bits(cursor()), bits(plain()));
            cursor.store(held);
            ASSERT_TRUE(held == plain) << name_of(kernel) << ", stop " << stop;
            held.set_word(-stop);
            plain.set_word(-stop);
        }
    }
}

// The shuffle guesses the next table entry from the raw difference and takes the exact
// entry only where ran2_guess_may_fail says so; elsewhere the guess must be the exact
// entry. Both are step functions of the difference c, so checking every c within 400
// of each multiple of 2^26 (where both steps lie, for c >= 1 and for c < 1 alike) and
// c spread over the whole range covers every case.
TEST(Ran2Batch, GuessedEntryIsExactWhereverItIsTrusted) {
    using namespace ran2_constants;
    auto check = [](int64_t c) {
        const auto output = static_cast<int32_t>(c < 1 ? c + output_range : c);
        const uint32_t doubled_difference = 2 * static_cast<uint32_t>(static_cast<int32_t>(c));
        if (ran2_guess_may_fail(doubled_difference)) return false;
        EXPECT_EQ(ran2_guessed_entry(doubled_difference), ran2_table_index(output)) << "c " << c;
        return true;
    };
    // c = v - y with table entries v in 0..m1 - 1 and second-generator values y in
    // 0..m2 - 1.
    const int64_t lowest = -(int64_t{m2} - 1), highest = m1 - 1;
    int64_t flagged = 0;
    for (int64_t multiple = -32; multiple <= 32; ++multiple)
        for (int64_t c = multiple * (int64_t{1} << 26) - 400; c <= multiple * (int64_t{1} << 26) + 400; ++c)
            if (c >= lowest && c <= highest && !check(c)) ++flagged;
    for (int64_t c = lowest; c <= highest; c += 9973) check(c);
    // The exact entry is taken for 150 differences around each of the 63 multiples of
    // 2^26 inside the range (64 below it, 86 from it on), none near its ends.
    EXPECT_EQ(flagged, 63 * 150);
}

// The long comparison: 10^8 draws per kernel over seven seeds, the largest output (the
// cap) and the repaired guesses included, with the state compared at the end (about
// 1.5 s per kernel, 3 s under the sanitizers).
TEST(Ran2Batch, LongStreamsEqualThePlainStream) {
    const int32_t seeds[] = {-1, -12345, -2147483563, -2147483399, -777, -20261211, -1000003};
    const int64_t per_seed = 100000000 / 7 + 1;
    for (const Ran2Kernel kernel : kernels()) {
        int64_t capped = 0, repairs = 0;
        for (const int32_t seed : seeds) {
            Ran2 plain(seed), held(seed);
            Ran2Cursor cursor(held, kernel);
            for (int64_t call = 0; call < per_seed; ++call) {
                const float value = cursor();
                ASSERT_EQ(bits(value), bits(plain())) << name_of(kernel) << ", seed " << seed << ", call " << call;
                capped += value == ran2_constants::cap;
            }
            repairs += cursor.batch().repairs();
            cursor.store(held);
            EXPECT_TRUE(held == plain) << name_of(kernel) << ", seed " << seed;
        }
        // 319 of the 2^31 - 86 outputs are capped (about 15 expected in 10^8 draws), and
        // a few guesses in 10^7 are wrong: these seeds draw the cap 11 times and repair 43
        // guesses.
        EXPECT_GT(capped, 0) << name_of(kernel);
        EXPECT_GT(repairs, 0) << name_of(kernel);
    }
}
