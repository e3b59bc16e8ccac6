#include "stream/ran2_batch.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define RAN2_HAVE_AVX2_KERNEL 1
#else
#define RAN2_HAVE_AVX2_KERNEL 0
#endif

namespace neutralsim {

namespace {
using namespace ran2_constants;
constexpr int32_t capacity = Ran2Batch::capacity;

// The shuffle of a chunk, eight draws at a time. The table is held doubled during the
// chunk (entries are below 2^31), and so are the state words x and second-generator
// values y, so that the difference an entry read gives, 2c modulo 2^32, is one
// subtraction and the guess of the next entry one shift (see ran2_guessed_entry): a
// read, a subtraction and a shift per draw on the chain from one read to the next,
// which sets the speed of the whole stream. Beside it, off the chain, the few
// differences where the guess may fail are picked out (ran2_guess_may_fail) and take
// the exact entry instead; that branch is almost never taken, so the processor runs
// ahead on the guess, and when it is taken the exact entry replaces the guess before
// the next read. Everything else is left for later: the entries read are kept, and the
// outputs and values are formed from them and y, eight at a time.
//
// The kernels work out each group's x and y just before its shuffle and the values of
// the outputs after it: that work does not wait for the chain, so the processor does
// it in the cycles the chain leaves idle.
constexpr int32_t group = 8;

struct ShuffleTable {
    uint32_t doubled[table_size];  // the table, each entry times 2

    explicit ShuffleTable(const Ran2State& g) {
        for (int32_t i = 0; i < table_size; ++i) doubled[i] = 2 * static_cast<uint32_t>(g.iv[i]);
    }
    void hand_back(Ran2State& g) const {
        for (int32_t i = 0; i < table_size; ++i) g.iv[i] = static_cast<int32_t>(doubled[i] >> 1);
    }
};

// The combined output of a draw, 1..m1 - 1, from the doubled entry it read and its
// doubled second-generator value.
inline int32_t combined_output(uint32_t entry, uint32_t y) {
    const int32_t combined = static_cast<int32_t>(entry >> 1) - static_cast<int32_t>(y >> 1);
    return combined < 1 ? combined + output_range : combined;
}

// j (the entry the next draw reads) and repairs are kept apart from the table, so
// that they stay in registers. x and y are doubled; read receives the doubled entries.
[[gnu::always_inline]] inline void shuffle_group(ShuffleTable& table, uint32_t& j, int64_t& repairs,
                                                 const uint32_t* x, const uint32_t* y, uint32_t* read) {
    const uint32_t* doubled = table.doubled;
    // The same table for the stores, through a pointer the compiler cannot see is the
    // same: otherwise it computes the entry's address once for both, an addition more
    // on the chain than the read's own addressing.
    uint32_t* stores = table.doubled;
    asm("" : "+r"(stores));
    for (int32_t i = 0; i < group; ++i) {
        const uint32_t entry = doubled[j];
        stores[j] = x[i];  // after the read
        read[i] = entry;
        const uint32_t difference = entry - y[i];
        j = ran2_guessed_entry(difference);
        if (ran2_guess_may_fail(difference)) [[unlikely]] {
            // The asm keeps this a branch: computed on every draw and selected, the
            // exact entry would put the output and the division back on the chain.
            asm volatile("");
            const uint32_t exact = ran2_table_index(combined_output(entry, y[i]));
            repairs += exact != j;
            j = exact;
        }
    }
}

// The stream at a point of a chunk: the state word, the second generator, the last
// output and the table, as the plain stream holds them after the same draws.
struct StreamPoint {
    int32_t word;
    Ran2State state;
};

// The point after the group whose doubled x, y and entries read end at x, y, read.
void record_point(const ShuffleTable& table, const uint32_t* x, const uint32_t* y, const uint32_t* read,
                  StreamPoint& point) {
    point.word = static_cast<int32_t>(x[group - 1] >> 1);
    point.state.idum2 = static_cast<int32_t>(y[group - 1] >> 1);
    point.state.iy = combined_output(read[group - 1], y[group - 1]);
    table.hand_back(point.state);
}

// A kernel draws one chunk of `capacity` values from `stream` into `values`, leaves
// `stream` at the chunk's end and `middle` where the last `lookahead` values start
// (the point the next chunk's values are counted from), and returns the repairs made.
constexpr int32_t middle_steps = capacity - Ran2Batch::lookahead;
static_assert(middle_steps % group == 0);

// The portable kernel steps the two generators one value at a time, as the stream
// does; the shuffle and everything after it are the vector kernel's.
int64_t chunk_portable(StreamPoint& stream, StreamPoint& middle, float* values) {
    int32_t idum = stream.word, idum2 = stream.state.idum2;
    ShuffleTable table(stream.state);
    uint32_t j = ran2_table_index(stream.state.iy);
    int64_t repairs = 0;
    uint32_t x[group], y[group], read[group];
    for (int32_t k = 0; k < capacity; k += group) {
        for (int32_t i = 0; i < group; ++i) {
            idum = ran2_g1(idum);
            idum2 = ran2_g2(idum2);
            x[i] = 2 * static_cast<uint32_t>(idum);
            y[i] = 2 * static_cast<uint32_t>(idum2);
        }
        shuffle_group(table, j, repairs, x, y, read);
        for (int32_t i = 0; i < group; ++i) values[k + i] = ran2_value(combined_output(read[i], y[i]));
        if (k + group == middle_steps) record_point(table, x, y, read, middle);
    }
    record_point(table, x, y, read, stream);
    return repairs;
}

#if RAN2_HAVE_AVX2_KERNEL
// multiplier[k] = a^(k + 1) mod m: the generator's value k + 1 steps after x is
// multiplier[k] x mod m, for every x the state can hold. The vector kernel takes a
// chunk's values this way, each independently of the others.
struct JumpTable {
    alignas(32) uint32_t multiplier[capacity];
};

constexpr JumpTable jump_table(uint64_t a, uint64_t m) {
    JumpTable table{};
    uint64_t power = 1;
    for (int32_t k = 0; k < capacity; ++k) {
        power = power * a % m;
        table.multiplier[k] = static_cast<uint32_t>(power);
    }
    return table;
}

constexpr JumpTable jump1 = jump_table(a1, m1);
constexpr JumpTable jump2 = jump_table(a2, m2);
static_assert(jump1.multiplier[0] == a1 && jump2.multiplier[0] == a2);

// p mod m in four 64-bit lanes, for p < 2^62 and m = 2^31 - c, c < 2^8 (the products
// here are a multiplier below m times a state below 2^31). Since 2^31 = m + c,
// p = hi 2^31 + lo is congruent to lo + c hi; folded twice the sum lies below
// 2^31 + c^2 < 2m, so one subtraction of m leaves the remainder.
template <uint32_t c>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i fold_avx2(__m256i p) {
    const __m256i low = _mm256_set1_epi64x((int64_t{1} << 31) - 1);
    const __m256i factor = _mm256_set1_epi64x(c);
    const __m256i m = _mm256_set1_epi64x((int64_t{1} << 31) - c);
    const __m256i m_minus_1 = _mm256_set1_epi64x((int64_t{1} << 31) - c - 1);
    const __m256i once = _mm256_add_epi64(_mm256_and_si256(p, low),
                                          _mm256_mul_epu32(_mm256_srli_epi64(p, 31), factor));
    const __m256i twice = _mm256_add_epi64(_mm256_and_si256(once, low),
                                           _mm256_mul_epu32(_mm256_srli_epi64(once, 31), factor));
    // twice >= m: subtract m (a signed comparison, exact since every lane is below 2^32)
    const __m256i reached = _mm256_cmpgt_epi64(twice, m_minus_1);
    return _mm256_sub_epi64(twice, _mm256_and_si256(reached, m));
}

// Eight values of one generator: multipliers times the state, lanes 0, 2, 4, 6 and
// lanes 1, 3, 5, 7 as two sets of 64-bit products, put back in order.
template <uint32_t c>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i jump_avx2(const uint32_t* multiplier, __m256i state) {
    const __m256i factors = _mm256_load_si256(reinterpret_cast<const __m256i*>(multiplier));
    const __m256i even = fold_avx2<c>(_mm256_mul_epu32(factors, state));
    const __m256i odd = fold_avx2<c>(_mm256_mul_epu32(_mm256_srli_epi64(factors, 32), state));
    return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
}

// Four values from the doubled entries read and the doubled y: the outputs as
// combined_output forms them; each widened to double exactly, one double product
// rounded to double, then to single; the cap from first_capped_output on.
[[gnu::target("avx2"), gnu::always_inline]] inline void values_avx2(const uint32_t* read, const uint32_t* y, float* values) {
    const __m128i entries = _mm_loadu_si128(reinterpret_cast<const __m128i*>(read));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    const __m128i combined = _mm_sub_epi32(_mm_srli_epi32(entries, 1), _mm_srli_epi32(second, 1));
    const __m128i wraps = _mm_cmpgt_epi32(_mm_set1_epi32(1), combined);
    const __m128i outputs = _mm_add_epi32(combined, _mm_and_si128(wraps, _mm_set1_epi32(output_range)));
    const __m128 temp = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(outputs), _mm256_set1_pd(scale)));
    const __m128 capped = _mm_castsi128_ps(_mm_cmpgt_epi32(outputs, _mm_set1_epi32(first_capped_output - 1)));
    _mm_storeu_ps(values, _mm_blendv_ps(temp, _mm_set1_ps(cap), capped));
}

[[gnu::target("avx2"), gnu::always_inline]] inline void group_values_avx2(const uint32_t* read, const uint32_t* y,
                                                                          float* values) {
    values_avx2(read, y, values);
    values_avx2(read + 4, y + 4, values + 4);
}

// Eight doubled values of one generator.
template <uint32_t c>
[[gnu::target("avx2"), gnu::always_inline]] inline void doubled_jump_avx2(const uint32_t* multiplier, __m256i state, uint32_t* out) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(out), _mm256_slli_epi32(jump_avx2<c>(multiplier, state), 1));
}

// The values of a group are formed one group later, when the stores of its entries
// have left for the cache: a vector read of eight fresh scalar stores would wait.
[[gnu::target("avx2")]] int64_t chunk_avx2(StreamPoint& stream, StreamPoint& middle, float* values) {
    const __m256i word_lanes = _mm256_set1_epi64x(static_cast<uint32_t>(stream.word));
    const __m256i idum2_lanes = _mm256_set1_epi64x(static_cast<uint32_t>(stream.state.idum2));
    ShuffleTable table(stream.state);
    uint32_t j = ran2_table_index(stream.state.iy);
    int64_t repairs = 0;
    alignas(32) uint32_t x[group], y[capacity], read[capacity];
    for (int32_t k = 0; k < capacity; k += group) {
        doubled_jump_avx2<c1>(jump1.multiplier + k, word_lanes, x);
        doubled_jump_avx2<c2>(jump2.multiplier + k, idum2_lanes, y + k);
        shuffle_group(table, j, repairs, x, y + k, read + k);
        if (k > 0) group_values_avx2(read + k - group, y + k - group, values + k - group);
        if (k + group == middle_steps) record_point(table, x, y + k, read + k, middle);
    }
    group_values_avx2(read + capacity - group, y + capacity - group, values + capacity - group);
    record_point(table, x, y + capacity - group, read + capacity - group, stream);
    return repairs;
}
#endif
}  // namespace

bool ran2_kernel_available(Ran2Kernel kernel) {
    if (kernel == Ran2Kernel::portable) return true;
#if RAN2_HAVE_AVX2_KERNEL
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

Ran2Kernel ran2_best_kernel() {
    static const Ran2Kernel best = [] {
        const char* asked = std::getenv("NEUTRAL_RAN2_KERNEL");
        if (asked != nullptr && std::strcmp(asked, "portable") == 0) return Ran2Kernel::portable;
        return ran2_kernel_available(Ran2Kernel::avx2) ? Ran2Kernel::avx2 : Ran2Kernel::portable;
    }();
    return best;
}

Ran2Batch::Ran2Batch(const Ran2& stream, Ran2Kernel kernel)
    : origin_(stream), generator_(stream), middle_(stream),
      kernel_(ran2_kernel_available(kernel) ? kernel : Ran2Kernel::portable) {}

Ran2Batch::Chunk Ran2Batch::refill() {
    if (!started_) {
        started_ = true;
        origin_ = generator_;
        origin_position_ = lookahead;
        const int32_t word = generator_.word_;
        if (word <= 0 || word == m1) {
            // Seeding, and a state word the first generator maps to 0 (after which the
            // next draw seeds again), take at most the first two draws: the stream's own
            // step draws this first chunk. From then on the state word lies in
            // 1..m1 - 1, where the kernels' jump-ahead multipliers give the generators'
            // values.
            for (int32_t k = 0; k < capacity; ++k) {
                if (k == capacity - lookahead) middle_ = generator_;
                values_[lookahead + k] = generator_();
            }
        } else {
            draw_chunk(values_ + lookahead);
        }
        return {values_ + lookahead, values_ + capacity};
    }
    // The last `lookahead` values, drawn but not yet used, move to the front, and the
    // new chunk follows them: values ahead of the cursor are always the stream's own.
    for (int32_t k = 0; k < lookahead; ++k) values_[k] = values_[capacity + k];
    origin_ = middle_;
    origin_position_ = 0;
    draw_chunk(values_ + lookahead);
    return {values_, values_ + capacity};
}

void Ran2Batch::draw_chunk(float* fresh) {
    StreamPoint stream{generator_.word_, generator_.state_}, middle{};
#if RAN2_HAVE_AVX2_KERNEL
    repairs_ += kernel_ == Ran2Kernel::avx2 ? chunk_avx2(stream, middle, fresh) : chunk_portable(stream, middle, fresh);
#else
    repairs_ += chunk_portable(stream, middle, fresh);
#endif
    generator_.word_ = stream.word;
    generator_.state_ = stream.state;
    middle_.word_ = middle.word;
    middle_.state_ = middle.state;
}

Ran2 Ran2Batch::stream_at(const float* next) const {
    Ran2 stream = origin_;
    const auto used = static_cast<int32_t>(next - values_) - origin_position_;
    for (int32_t k = 0; k < used; ++k) stream();
    return stream;
}

}  // namespace neutralsim
