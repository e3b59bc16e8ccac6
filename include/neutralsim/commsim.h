// Local community simulations: the work of the commsim program for any caller, any
// number of times in one process. Each LocalSimulations object owns all of its state,
// its random stream included, so objects never affect one another (two on two threads,
// or one inside another's hook, give what each gives alone).
//
//   LocalSimulations job({.nruns = 10, .icycles = 50000, .J = 2000, .D = 10, .m = 0.1f},
//                        metacommunity_values, {.seed = 1});   // checks, allocates
//   ReportTables tables = job.run();                            // the report's numbers
//
// For the same parameters, metacommunity and seed the tables hold exactly the numbers
// the program writes (single-precision values widened exactly), unless double sums are
// asked for. A fault throws an exception of neutralsim/errors.h; nothing is printed,
// nothing ends the process.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "neutralsim/metacommunity.h"
#include "neutralsim/observers.h"
#include "neutralsim/parameters.h"
#include "neutralsim/report.h"

namespace neutralsim {

struct CommsimOptions {
    int32_t seed = 0;  // as typed: s and -s give the same stream, and so do 0, 1 and -1
    // Add the run totals in double precision, which stays accurate past 10^5 runs; off,
    // the sums are the program's single-precision ones.
    bool double_sums = false;
};

class LocalSimulations {
public:
    // Checks the parameters with the program's rules (ParameterError with the program's
    // message, subject "J", "D" or "m") and the metacommunity values (DataError with
    // subject "metacommunity": "metacommunity has value 3 \"-1\", which is negative"),
    // and allocates everything the runs need (std::bad_alloc when it does not fit).
    LocalSimulations(const CommsimParameters& parameters, const std::vector<float>& metacommunity,
                     const CommsimOptions& options = {});
    // The same from a metacommunity already checked (as read_metacommunity gives it).
    LocalSimulations(const CommsimParameters& parameters, Metacommunity metacommunity,
                     const CommsimOptions& options = {});
    ~LocalSimulations();
    LocalSimulations(LocalSimulations&&) noexcept;
    LocalSimulations& operator=(LocalSimulations&&) noexcept;

    // Runs the simulations and returns tables(); once per object. Throws Cancelled when
    // the poll hook says stop; the object then holds no result and cannot run again.
    ReportTables run(const Observers& observers = {});
    // Means, variances and SDs of the three tables, from the totals in use.
    ReportTables tables() const;

    const CommsimParameters& parameters() const;
    const CommsimOptions& options() const;
    // Species of the metacommunity: the length of every abundance vector the hooks see.
    int32_t nspecies() const;
    // Units of work of the whole job, as JobStatus counts them (one per fill and cycle).
    int64_t total_work() const;

private:
    struct State;
    std::unique_ptr<State> state_;
    friend struct JobInternals;
};

}  // namespace neutralsim
