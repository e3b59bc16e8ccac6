// A replay stream for tests: hands out chosen values in order, so a test can fix the
// exact draws a routine receives and check what it did with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

#include "stream/ran2.h"

namespace neutralsim {

class ScriptedDraw {
public:
    ScriptedDraw(std::initializer_list<float> values) : values_(values) {}
    explicit ScriptedDraw(std::vector<float> values) : values_(std::move(values)) {}
    float operator()() {
        if (next_ >= values_.size()) throw std::runtime_error("more draws than scripted");
        return values_[next_++];
    }
    std::size_t used() const { return next_; }
    std::size_t left() const { return values_.size() - next_; }

protected:
    std::vector<float> values_;
    std::size_t next_ = 0;
};

// The same script, also shown ahead as a chunked cursor shows its values (see
// DrawsInWindows and DrawsAhead): code under test may take its windowed paths, which
// must use the values exactly as the plain steps would. The whole remaining script is
// one chunk.
class WindowedScriptedDraw : public ScriptedDraw {
public:
    using ScriptedDraw::ScriptedDraw;
    const float* upcoming() const { return values_.data() + next_; }
    int32_t available() const { return static_cast<int32_t>(left()); }
    void take(int32_t n) {
        if (n < 0 || static_cast<std::size_t>(n) > left()) throw std::runtime_error("took more than scripted");
        next_ += static_cast<std::size_t>(n);
    }
    float ahead(int32_t k) const {
        const std::size_t at = next_ + static_cast<std::size_t>(k);
        return at < values_.size() ? values_[at] : 0.5f;
    }
};

// A stream of its own, counting the draws.
struct CountingRan2 {
    Ran2 stream;
    long long draws = 0;
    explicit CountingRan2(int32_t word) : stream(word) {}
    float operator()() {
        ++draws;
        return stream();
    }
};

}  // namespace neutralsim
