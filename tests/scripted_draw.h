// A replay stream for tests: hands out chosen values in order, so a test can fix the
// exact draws a routine receives and check what it did with them.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/ran2.h"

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

private:
    std::vector<float> values_;
    std::size_t next_ = 0;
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
