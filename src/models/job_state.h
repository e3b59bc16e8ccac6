// What a job object holds behind its public header: the state of local simulations and
// of a metacommunity draw. The library's own code and its white-box tests reach it
// through JobInternals; callers of the public headers never see it.
#pragma once

#include "models/commsim/community.h"
#include "models/commsim/parameters.h"
#include "models/commsim/sampler.h"
#include "models/commsim/totals.h"
#include "models/metagen/parameters.h"
#include "models/metagen/urn.h"
#include "neutralsim/commsim.h"
#include "neutralsim/metagen.h"
#include "stream/ran2.h"

namespace neutralsim {

// A job runs once: ready, then done, or spent when its run was left by an exception.
enum class JobStage { ready, done, spent };

struct LocalSimulations::State {
    CommsimParameters parameters;
    CommsimOptions options;
    SpeciesSampler sampler;
    Community community;
    RunTallies tallies;
    RunTotals<float> totals;          // in use unless options.double_sums
    RunTotals<double> double_totals;  // in use with options.double_sums
    Ran2 stream;
    JobStage stage = JobStage::ready;
};

struct MetacommunityDraw::State {
    MetagenParameters parameters;
    UrnTables tables;
    Ran2 stream;
    int32_t runs_done = 0;
    JobStage stage = JobStage::ready;
};

struct JobInternals {
    static const LocalSimulations::State& state(const LocalSimulations& job) { return *job.state_; }
    static const MetacommunityDraw::State& state(const MetacommunityDraw& draw) { return *draw.state_; }
};

}  // namespace neutralsim
