// Local community simulations as a library: the work of the commsim program for any
// caller, any number of times in one process. Each LocalSimulations object owns all of
// its state, its random stream included, so objects never affect one another.
//
//   LocalSimulations job(parameters, metacommunity_values, seed);  // checks, allocates
//   job.run();                                                      // draws
//   ReportTables tables = job.tables();                             // the report's numbers
//
// For the same parameters, metacommunity and seed the tables hold exactly the numbers
// the program writes (single-precision values widened exactly), unless double sums
// were asked for.
#pragma once

#include <cstdint>
#include <vector>

#include "common/metafile.h"
#include "common/ran2.h"
#include "commsim/community.h"
#include "commsim/parameters.h"
#include "commsim/report.h"
#include "commsim/sampler.h"
#include "commsim/totals.h"
#include "engine/errors.h"
#include "engine/observers.h"

class LocalSimulations {
public:
    // Checks the parameters with the program's rules (throws ParameterError with the
    // program's message) and the metacommunity values (ParameterError "metacommunity
    // has value 3 \"-1\", which is negative", ...), and allocates everything the runs
    // need (std::bad_alloc when it does not fit). seed as typed: s and -s give the
    // same stream. double_sums: accumulate the run totals in double precision, which
    // stays accurate past 10^5 runs; off, the sums are the program's.
    LocalSimulations(const CommsimParameters& parameters, std::vector<float> metacommunity, int32_t seed,
                     bool double_sums = false);
    // The same from a metacommunity already checked (as read_metacommunity gives it).
    LocalSimulations(const CommsimParameters& parameters, Metacommunity&& metacommunity, int32_t seed,
                     bool double_sums = false);

    // Runs the simulations; once per object. Throws JobCancelled when the poll hook
    // says stop; the object then holds no result and cannot run again.
    void run(const Observers& observers = {});

    const CommsimParameters& parameters() const { return parameters_; }
    const SpeciesSampler& sampler() const { return sampler_; }
    bool double_sums() const { return double_sums_; }
    // The accumulators; the one not in use stays empty.
    const RunTotals<float>& totals() const { return totals_; }
    const RunTotals<double>& double_totals() const { return double_totals_; }
    // Means, variances and SDs of the three tables, from the totals in use.
    ReportTables tables() const;
    // The stream as the runs left it.
    const Ran2& stream() const { return stream_; }

private:
    enum class Stage { ready, done, spent };
    CommsimParameters parameters_;
    SpeciesSampler sampler_;
    Community community_;
    RunTallies tallies_;
    RunTotals<float> totals_;
    RunTotals<double> double_totals_;
    Ran2 stream_;
    bool double_sums_;
    Stage stage_ = Stage::ready;
};
