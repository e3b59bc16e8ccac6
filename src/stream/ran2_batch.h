// The random stream drawn ahead in chunks: the values of `Ran2`, in the same order,
// from the same state, worked out a thousand at a time.
//
// Contract
// - A `Ran2Cursor` taken on a stream draws exactly the values the stream itself would
//   draw, and `store` hands back exactly the state the stream would have after as
//   many draws of its own (state word, second generator, last output and shuffle
//   table), whether the cursor stopped at the end of a chunk or inside one.
// - A state word of zero or below seeds at the next draw, as for the stream.
// - No thread and no state outside the cursor: each cursor owns its chunk.
//
// Why it is faster. A draw of the stream is two congruential steps and a Bays-Durham
// shuffle. The congruential generators do not depend on the shuffle, so a chunk of
// their values is worked out at once from the chunk's first state, each value with its
// own jump-ahead multiplier a^k mod m: no value waits for the one before, and vector
// lanes take several at once. What remains serial is the shuffle: the table entry to
// read depends on the output just formed. That chain is made as short as it can be by
// guessing the next entry from the raw difference just read (the output before its
// wrap into 1..m1 - 1 and before the exact division), which is the exact entry except
// within a few dozen outputs of an entry's boundary; those few draws are recognised
// beside the guess, off the chain, and take the exact entry before the next read, so
// every read uses the exact entry.
//
// The vector kernel (AVX2) is chosen at run time where the processor has it; the
// portable kernel gives the same values anywhere, but more slowly than the stream's
// own step, so without AVX2 the hot loops draw with that step (draw_with_hot_cursor).
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>

#include "stream/ran2.h"

namespace neutralsim {

enum class Ran2Kernel { portable, avx2 };

// The shuffle's guess. A draw reads table entry v, forms c = v - y with the second
// generator's value y, and its output iy = c, or c + 2^31 - 86 when c < 1; the next
// draw reads entry iy / shuffle_divisor. From d = 2c modulo 2^32, one subtraction of
// doubled values, the guess of that entry is bits 26..30 of c, d >> 27 (a shift instead
// of a wrap, two shifts and an addition).
// - For c >= 1 the guess is c / 2^26 = q and the entry is c / (2^26 - 2), which is q
//   too unless the low 26 bits L of c reach 2^26 - 2q - 2 >= 2^26 - 64.
// - For c < 1 the guess is (c + 2^31) / 2^26 (bits 26..30 of c modulo 2^32), the output
//   is 86 less than c + 2^31, and the same holds for c + 2^31 - 86 unless L < 86 (the
//   subtraction crosses a multiple of 2^26), or L - 86 comes within 64 of the next one.
// So the guess can be wrong only where L >= 2^26 - 64 or L < 86 (about one draw in
// 450,000, and far fewer are): ran2_guess_may_fail picks those out (and c = 0, whose
// output is the top of the range) as ((d + 128) mod 2^27) < 300: an addition, a shift
// and a comparison.
inline uint32_t ran2_guessed_entry(uint32_t doubled_difference) { return doubled_difference >> 27; }
inline bool ran2_guess_may_fail(uint32_t doubled_difference) {
    return ((doubled_difference + 128) << 5) < (300u << 5);
}

// Whether this processor (and this build) can run a kernel; portable always can.
bool ran2_kernel_available(Ran2Kernel kernel);
// AVX2 where available, otherwise portable; portable also when the environment
// variable NEUTRAL_RAN2_KERNEL is "portable" (the values are the same either way).
Ran2Kernel ran2_best_kernel();

// A stream's values drawn ahead in chunks, and the plain stream at the point the
// values in hand are counted from.
//
// The buffer holds `lookahead` values carried over from the chunk before, then a chunk
// of `capacity` fresh ones. A cursor uses the first `capacity` values of the buffer
// and then asks for a refill, so the `lookahead` values after any value it uses are
// always the stream's own next values (see Ran2Cursor::ahead).
class Ran2Batch {
public:
    // Values per chunk: large enough that the per-chunk work is a small share of a
    // draw, small enough to stay in the processor's first-level cache beside the
    // simulation's own data.
    static constexpr int32_t capacity = 1024;
    // Values that may be read ahead of the cursor.
    static constexpr int32_t lookahead = 64;

    struct Chunk {
        const float* begin;
        const float* end;
    };

    explicit Ran2Batch(const Ran2& stream, Ran2Kernel kernel = ran2_best_kernel());

    // Where a cursor starts: nothing in hand, the first draw refills.
    Chunk empty() const { return {values_ + capacity, values_ + capacity}; }
    // Moves the values not yet used to the front and draws a fresh chunk after them;
    // returns the values to use next. The first refill hands out capacity - lookahead
    // values (drawn by the stream's own step when it starts by seeding).
    Chunk refill();
    // The stream after the values before `next` (a position in the current buffer).
    Ran2 stream_at(const float* next) const;
    // Wrong guesses of a table entry that were repaired since construction.
    int64_t repairs() const { return repairs_; }

private:
    // A fresh chunk from generator_, which it leaves at the chunk's end; middle_ where
    // its last `lookahead` values start.
    void draw_chunk(float* fresh);

    Ran2 origin_;                          // the stream before the value at origin_position_
    int32_t origin_position_ = capacity;
    Ran2 generator_;                       // the stream after the last value drawn
    Ran2 middle_;                          // before the value that moves to the front next
    Ran2Kernel kernel_;
    bool started_ = false;
    int64_t repairs_ = 0;
    alignas(64) float values_[lookahead + capacity] = {};
};

// What a hot loop may ask of a stream besides its next value (Ran2Cursor offers both;
// the plain stream and the tests' scripted streams need not): the values ahead, for
// reading memory ahead of its use, and windows on them, for loops that decide how many
// values they use after looking at several.
template <class Draw>
concept DrawsAhead = requires(const Draw& draw) {
    { draw.ahead(0) } -> std::convertible_to<float>;
};

template <class Draw>
concept DrawsInWindows = requires(Draw& draw, int32_t n) {
    { draw.upcoming() } -> std::convertible_to<const float*>;
    { draw.available() } -> std::convertible_to<int32_t>;
    draw.take(n);
};

// A hot loop's hold on a stream, drawing from a chunk. Only two pointers are used per
// draw, and the cursor's address never escapes (the refill returns the new chunk by
// value), so the compiler keeps them in registers for the length of the loop. While a
// cursor is in use, draw only through it; store() hands the stream back (explicitly:
// a loop that ends by an exception leaves the stream where it was).
class Ran2Cursor {
public:
    explicit Ran2Cursor(const Ran2& stream, Ran2Kernel kernel = ran2_best_kernel())
        : batch_(std::make_unique<Ran2Batch>(stream, kernel)) {
        set(batch_->empty());
    }

    float operator()() {
        if (next_ == end_) [[unlikely]] set(refill(batch_.get()));
        return *next_++;
    }

    // The value `k` draws ahead (0: the next one), k < Ran2Batch::lookahead: the
    // stream's own, except before the first draw. For reading memory ahead of its use
    // (a prefetch), never for a result.
    float ahead(int32_t k) const { return next_[k]; }

    // A window on the values ahead in the current chunk, for a loop that looks at
    // several values before it knows how many it uses: upcoming()[0] is the next draw,
    // available() how many of them the chunk holds (0 when the next draw refills), and
    // take(n) draws the first n of them (n <= available()).
    const float* upcoming() const { return next_; }
    int32_t available() const { return static_cast<int32_t>(end_ - next_); }
    void take(int32_t n) { next_ += n; }

    void store(Ran2& stream) const { stream = batch_->stream_at(next_); }
    const Ran2Batch& batch() const { return *batch_; }

private:
    [[gnu::noinline]] static Ran2Batch::Chunk refill(Ran2Batch* batch) { return batch->refill(); }
    void set(const Ran2Batch::Chunk& chunk) {
        next_ = chunk.begin;
        end_ = chunk.end;
    }

    std::unique_ptr<Ran2Batch> batch_;
    const float* next_;
    const float* end_;
};

// Runs `work(draw)` with the cursor a hot loop should use on this processor, and hands
// the stream back when it returns: the chunked Ran2Cursor where its vector kernel
// runs, the stream's own step otherwise (without vector lanes a chunk costs more than
// the step, whose chain the processor overlaps with the loop's own work). The values
// are the same either way. `work` should be forced inline (a lambda marked
// __attribute__((always_inline))), so that the cursor stays in registers.
template <class Work>
[[gnu::always_inline]] inline void draw_with_hot_cursor(Ran2& stream, Work&& work) {
    if (ran2_best_kernel() == Ran2Kernel::avx2) {
        Ran2Cursor draw(stream, Ran2Kernel::avx2);
        work(draw);
        draw.store(stream);
    } else {
        Ran2StepCursor draw(stream);
        work(draw);
        draw.store(stream);
    }
}

}  // namespace neutralsim
