// A metacommunity draw as a library: the work of the metagen program for any caller,
// any number of times in one process. Each MetacommunityDraw owns all of its state,
// its random stream included.
//
//   MetacommunityDraw job(parameters, seed);   // checks, allocates
//   job.run();                                 // draws
//   std::vector<float> values = job.values();  // what the program writes
#pragma once

#include <cstdint>
#include <vector>

#include "common/ran2.h"
#include "engine/errors.h"
#include "engine/observers.h"
#include "metagen/parameters.h"
#include "metagen/urn.h"

class MetacommunityDraw {
public:
    // Checks the parameters with the program's rules (throws ParameterError with the
    // program's message) and allocates the urn's tables (std::bad_alloc when they do
    // not fit). seed as typed: s and -s give the same stream.
    MetacommunityDraw(const MetagenParameters& parameters, int32_t seed);

    // Draws the nruns samples; once per object. Throws JobCancelled when the poll hook
    // says stop (polled between blocks of individuals), and std::bad_alloc when a
    // sample founds more species than the tables can grow to hold; the object then
    // holds no result and cannot run again. Only the poll hook of `observers` applies.
    void run(const Observers& observers = {});

    // The mean percentage at ranks 1..n, n the most species any sample had: the values
    // of the metacommunity file, in single precision.
    std::vector<float> values() const;
    // Ranks in the curve so far: the most species any sample had.
    int32_t ranks() const { return tables_.nspecies; }
    // Samples drawn so far (the one under way when run() was left by an exception is
    // not counted).
    int32_t runs_done() const { return runs_done_; }
    const MetagenParameters& parameters() const { return parameters_; }
    const Ran2& stream() const { return stream_; }

private:
    enum class Stage { ready, done, spent };
    MetagenParameters parameters_;
    UrnTables tables_;
    Ran2 stream_;
    int32_t runs_done_ = 0;
    Stage stage_ = Stage::ready;
};
