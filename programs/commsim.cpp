// commsim: simulates a zero-sum local community of J individuals that receives
// immigrants from a metacommunity file, and writes a report of the mean
// rank-abundance curve, the number of species with n individuals and the Preston
// octaves over independent simulations. The dialogue and the files are this program's;
// the simulations are the library's (neutralsim/commsim.h).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "console/answers.h"
#include "console/failure.h"
#include "console/metacommunity_file.h"
#include "console/notes.h"
#include "models/notes.h"
#include "console/output_file.h"
#include "console/progress.h"
#include "core/files.h"
#include "models/commsim/parameters.h"
#include "neutralsim/commsim.h"

using namespace neutralsim;
using namespace neutralsim::console;

namespace {
CommsimParameters ask_parameters() {
    CommsimParameters p;
    prompt("type number of independent simulations\n");
    p.nruns = answer_int32(stdin, commsim_answer::nruns, INT32_MIN, INT32_MAX);
    prompt("type number of birth_death cycles\n");
    p.icycles = answer_int32(stdin, commsim_answer::icycles, INT32_MIN, INT32_MAX);
    prompt("type size of the community\n");
    p.J = answer_int32(stdin, commsim_answer::J, 1, commsim_max_individuals);
    prompt("type number of deaths per cycle\n");
    p.D = answer_int32(stdin, commsim_answer::D, INT32_MIN, INT32_MAX);
    check_answers([&] { check_deaths(p.D, p.J); });
    prompt("type probability of immigration per cycle (0<=m<=1) \n");
    p.m = answer_float(stdin, commsim_answer::m, commsim_answer::m_range);
    check_answers([&] { check_parent(p.D, p.J, p.m); });
    return p;
}
}  // namespace

int main() {
    const CommsimParameters parameters = ask_parameters();
    prompt("type seed for the random number generator\n"
           "(for generating the same sequence of random numbers,\n"
           " type always the same seed)\n");
    const int32_t seed = answer_seed(stdin);
    prompt("type the name of the metacommunity file\n");
    const std::string meta_file_name = answer_file_name(stdin, "metacommunity file name");
    prompt("type name of output file\n");
    const std::string out_file_name = answer_file_name(stdin, "output file name");

    std::printf("\nINPUT PARAMETERS\n");
    std::printf("Number of independent simulations = %d \n", parameters.nruns);
    std::printf("Number of birth_death cycles = %d \n", parameters.icycles);
    std::printf("Size of the community = %ld \n", static_cast<long>(parameters.J));
    std::printf("Number of deaths per cycle = %ld \n", static_cast<long>(parameters.D));
    std::printf("Probability of immigration = %f \n", static_cast<double>(parameters.m));
    std::printf("Input file: %s \n", meta_file_name.c_str());
    std::printf("Output file: %s \n", out_file_name.c_str());
    std::printf("\nWORKING...\n\n");
    std::fflush(stdout);

    std::FILE* meta_file = std::fopen(meta_file_name.c_str(), "r");
    if (meta_file == nullptr)
        fail_opening(meta_file_name.c_str(), cannot_open(meta_file_name.c_str(), errno));
    // The metacommunity is read and checked completely before the report is opened, so
    // a bad file never truncates an existing report.
    Metacommunity meta = read_metacommunity_file(meta_file, meta_file_name.c_str());
    if (is_same_file(meta_file, meta_file_name, out_file_name))
        fail("output file %s is the metacommunity file; writing the report would destroy it",
             out_file_name.c_str());

    const std::size_t species = meta.values.size();
    std::unique_ptr<LocalSimulations> job;
    try {
        job = std::make_unique<LocalSimulations>(parameters, std::move(meta), CommsimOptions{.seed = seed});
    } catch (const std::bad_alloc&) {
        fail("not enough memory for %zu species and a community of %d", species, parameters.J);
    }

    OutputFile out_file = open_output_file(out_file_name);
    print_note(short_run_note(parameters.nruns, parameters.icycles, parameters.J, parameters.D, parameters.m));
    print_note(many_runs_note(parameters.nruns));
    print_note(clamped_m_note(parameters.m));

    ReportTables tables;
    {
        Progress progress("commsim", job->total_work());
        tables = job->run(showing(progress));
    }

    const bool written = write_report(out_file.stream, parameters, tables, meta_file_name.c_str());
    std::fclose(meta_file);
    commit_output_file(out_file, written);
    return 0;
}
