// A metacommunity draw: the work of the metagen program for any caller, any number of
// times in one process. Each draw owns all of its state, its random stream included, so
// draws never affect one another (two on two threads give what each gives alone).
//
//   MetacommunityDraw draw({.theta = 50, .J = 10000, .nruns = 10}, {.seed = 1});
//   std::vector<float> values = draw.run();   // what the program writes
//
// For the same parameters and seed the values are the program's, bit for bit. A fault
// throws an exception of neutralsim/errors.h; nothing is printed, nothing ends the process.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "neutralsim/observers.h"
#include "neutralsim/parameters.h"

namespace neutralsim {

struct MetagenOptions {
    int32_t seed = 0;  // as typed: s and -s give the same stream, and so do 0, 1 and -1
};

class MetacommunityDraw {
public:
    // Checks the parameters with the program's rules (ParameterError with the program's
    // message, subject "theta" or "J") and allocates the urn's tables (std::bad_alloc
    // when they do not fit).
    explicit MetacommunityDraw(const MetagenParameters& parameters, const MetagenOptions& options = {});
    ~MetacommunityDraw();
    MetacommunityDraw(MetacommunityDraw&&) noexcept;
    MetacommunityDraw& operator=(MetacommunityDraw&&) noexcept;

    // Draws the nruns samples and returns values(); once per object. Throws Cancelled
    // when the poll hook says stop (polled between blocks of individuals), and
    // std::bad_alloc when a sample founds more species than the tables can grow to
    // hold; the object then holds no result and cannot run again. Only the poll hook of
    // `observers` applies.
    std::vector<float> run(const Observers& observers = {});

    // The mean percentage at ranks 1..n, n the most species any sample had: the values
    // of the metacommunity file, in single precision.
    std::vector<float> values() const;
    // Ranks in the curve so far: the most species any sample had.
    int32_t ranks() const;
    // Samples drawn so far (the one under way when run() was left by an exception is
    // not counted).
    int32_t runs_done() const;
    // Units of work of the whole job, as JobStatus counts them (one per individual).
    int64_t total_work() const;
    const MetagenParameters& parameters() const;

private:
    struct State;
    std::unique_ptr<State> state_;
    friend struct JobInternals;
};

}  // namespace neutralsim
