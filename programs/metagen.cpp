// metagen: draws urn samples with diversity parameter theta and writes their averaged
// rank-abundance curve as a metacommunity file for commsim. The dialogue and the file
// are this program's; the draw is the library's (neutralsim/metagen.h).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "console/answers.h"
#include "console/failure.h"
#include "console/notes.h"
#include "models/notes.h"
#include "console/output_file.h"
#include "console/progress.h"
#include "models/metagen/parameters.h"
#include "neutralsim/metacommunity.h"
#include "neutralsim/metagen.h"

using namespace neutralsim;
using namespace neutralsim::console;

int main() {
    MetagenParameters parameters;
    prompt("Input theta\n");
    parameters.theta = answer_float(stdin, metagen_answer::theta, metagen_answer::theta_range, theta_is_valid);
    prompt("Input number of individuals\n");
    parameters.J = answer_int32(stdin, metagen_answer::J, 1, urn_max_individuals);
    prompt("Input number of runs\n");
    parameters.nruns = answer_int32(stdin, metagen_answer::nruns, INT32_MIN, INT32_MAX);
    prompt("Type seed for the random number generator\n"
           "(for generating the same sequence of random numbers,\n"
           " type the same seed)\n");
    const int32_t seed = answer_seed(stdin);
    prompt("Type output file name ");
    const std::string out_name = answer_file_name(stdin, "output file name");

    std::printf("\nINPUT PARAMETERS\n");
    std::printf("theta= %f \n", static_cast<double>(parameters.theta));
    std::printf("number of individuals = %ld \n", static_cast<long>(parameters.J));
    std::printf("number of independent simulations = %d \n", parameters.nruns);
    std::printf("output file: %s \n", out_name.c_str());
    std::printf("\nWORKING...\n\n");
    std::fflush(stdout);

    // The tables are obtained before the file is opened, so a failure leaves it as it was.
    std::unique_ptr<MetacommunityDraw> job;
    try {
        job = std::make_unique<MetacommunityDraw>(parameters, MetagenOptions{.seed = seed});
    } catch (const std::bad_alloc&) {
        fail("not enough memory for a sample of %d individuals", parameters.J);
    }

    OutputFile out = open_output_file(out_name);
    print_note(many_runs_note(parameters.nruns));

    // A run that founds many species grows the tables; when memory runs out, the
    // output's temporary is removed at the exit and the previous file stays.
    std::vector<float> means;
    try {
        Progress progress("metagen", job->total_work());
        means = job->run(showing(progress));
    } catch (const std::bad_alloc&) {
        if (job->runs_done() == parameters.nruns)
            fail("not enough memory to average the %d ranks over the runs", job->ranks());
        fail("not enough memory while drawing run %d of %d: its species no longer fit in memory",
             job->runs_done() + 1, parameters.nruns);
    }
    commit_output_file(out, write_metacommunity(out.stream, static_cast<int32_t>(means.size()), means.data()));
    return 0;
}
