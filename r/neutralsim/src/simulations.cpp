// The library's two jobs for R: a metacommunity draw and local simulations with their
// observers. Arguments arrive checked for type by the R functions (whole numbers as
// doubles inside the 32-bit range); the library checks their values with the programs'
// rules, and its refusal goes back to R through library_call.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <cpp11/doubles.hpp>
#include <cpp11/integers.hpp>
#include <cpp11/list.hpp>

#include "core/memory.h"
#include "models/commsim/diversity.h"
#include "neutralsim/commsim.h"
#include "neutralsim/metagen.h"
#include "job_control.h"
#include "tables.h"

using namespace neutralsim;

namespace {
std::string format_memory_fault(const char* pattern, long long a, long long b = 0) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

// The time series: one row per snapshot of a run's community.
struct Series {
    std::vector<double> run, cycle, richness, shannon, simpson, rank1_share;

    void reserve(std::size_t rows) {
        for (std::vector<double>* column : {&run, &cycle, &richness, &shannon, &simpson, &rank1_share})
            column->reserve(rows);
    }

    void add(int32_t run_index, int32_t cycle_done, std::span<const float> abundance) {
        const DiversityIndices indices = diversity_indices(abundance);
        run.push_back(run_index + 1.0);  // R counts runs from 1
        cycle.push_back(cycle_done);
        richness.push_back(indices.richness);
        shannon.push_back(indices.shannon);
        simpson.push_back(indices.simpson);
        rank1_share.push_back(indices.rank1_share);
    }

    cpp11::writable::list columns() const {
        using namespace cpp11::literals;
        return cpp11::writable::list({"run"_nm = doubles_of(run), "cycle"_nm = doubles_of(cycle),
                                      "richness"_nm = doubles_of(richness), "shannon"_nm = doubles_of(shannon),
                                      "simpson"_nm = doubles_of(simpson), "rank1_share"_nm = doubles_of(rank1_share)});
    }
};
}  // namespace

[[cpp11::register]] cpp11::list engine_metagen(double theta, double J, double nruns, double seed, bool progress,
                                               int interrupt_at_poll) {
    const MetagenParameters parameters{static_cast<float>(theta), static_cast<int32_t>(J),
                                       static_cast<int32_t>(nruns)};
    return library_call(
        [&] {
            MetacommunityDraw job(parameters, {.seed = static_cast<int32_t>(seed)});
            RJobControl control("metagen", progress, interrupt_at_poll);
            Observers observers;
            control.attach(observers);
            const std::vector<float> values = job.run(observers);
            return doubles_of(std::vector<double>(values.begin(), values.end()));
        },
        format_memory_fault("not enough memory for a sample of %lld individuals", parameters.J));
}

[[cpp11::register]] cpp11::list engine_commsim(cpp11::doubles meta, double nruns, double icycles, double J,
                                               double D, double m, double seed, bool keep_abundances, double every,
                                               bool double_sums, bool progress, int interrupt_at_poll) {
    using namespace cpp11::literals;
    const CommsimParameters parameters{static_cast<int32_t>(nruns), static_cast<int32_t>(icycles),
                                       static_cast<int32_t>(J), static_cast<int32_t>(D), static_cast<float>(m)};
    const auto every_cycles = static_cast<int32_t>(every);
    const std::vector<float> values(meta.begin(), meta.end());  // each rounded once to single
    const std::size_t nspecies = values.size();
    const std::string out_of_memory = format_memory_fault("not enough memory for %lld species and a community of %lld",
                                                          static_cast<long long>(nspecies), parameters.J);
    std::optional<LocalSimulations> job;
    // Kept in an R vector allocated before the runs, so the hook only stores numbers.
    cpp11::sexp abundances = R_NilValue;
    const cpp11::list created = library_call(
        [&] {
            job.emplace(parameters, values, CommsimOptions{.seed = static_cast<int32_t>(seed), .double_sums = double_sums});
            return R_NilValue;
        },
        out_of_memory);
    if (!job) return created;

    Observers observers;
    int* kept = nullptr;
    if (keep_abundances && parameters.nruns > 0) {
        cpp11::writable::integers matrix(static_cast<R_xlen_t>(nspecies) * parameters.nruns);
        matrix.attr("dim") = cpp11::writable::integers({static_cast<int>(nspecies), parameters.nruns});
        abundances = matrix;
        kept = INTEGER(abundances);
        observers.run_end = [kept, nspecies](int32_t run, std::span<const float> abundance) {
            int* column = kept + static_cast<std::size_t>(run) * nspecies;
            for (std::size_t s = 0; s < nspecies; ++s) column[s] = static_cast<int>(abundance[s]);
        };
    }
    Series series;
    if (every_cycles > 0 && parameters.nruns > 0) {
        // The series grows with the runs and cycles over `every`: one row at the fill,
        // one every `every` cycles and one at the last cycle, per run, of six numbers,
        // kept here and copied into R. Checked against the machine's memory, then
        // reserved, before the first cycle: not hours later, nor blamed on the community.
        const double rows = static_cast<double>(parameters.nruns) *
                            (std::floor(static_cast<double>(std::max(parameters.icycles, 0)) / every_cycles) + 2.0);
        const double bytes = rows * 6.0 * sizeof(double) * 2.0;
        char text[400];
        std::snprintf(text, sizeof text,
                      "a series every %d cycles of %d runs of %d cycles holds %.0f rows, about %s, more than this "
                      "machine's memory (%s); record less often (a larger `every`)",
                      every_cycles, parameters.nruns, parameters.icycles, rows, shown_bytes(bytes).c_str(),
                      shown_bytes(physical_memory_bytes()).c_str());
        if (!fits_in_memory(bytes) || rows > static_cast<double>(series.run.max_size()))
            return job_failed(ParameterError(text, "every"));
        try {
            series.reserve(static_cast<std::size_t>(rows));
        } catch (const std::bad_alloc&) {
            std::snprintf(text, sizeof text, "not enough memory for a series of %.0f rows (%s); record less often (a larger `every`)",
                          rows, shown_bytes(bytes).c_str());
            return job_out_of_memory(text);
        }
    }
    if (every_cycles > 0) {
        observers.every_cycles = every_cycles;
        observers.cycles = [&series](int32_t run, int32_t cycle, std::span<const float> abundance) {
            series.add(run, cycle, abundance);
        };
        // The series ends with each run's final community, also between snapshots.
        if (parameters.icycles > 0 && parameters.icycles % every_cycles != 0) {
            auto keep_final = std::move(observers.run_end);
            observers.run_end = [&series, keep_final, icycles = parameters.icycles](int32_t run,
                                                                                   std::span<const float> abundance) {
                series.add(run, icycles, abundance);
                if (keep_final) keep_final(run, abundance);
            };
        }
    }

    return library_call(
        [&] {
            RJobControl control("commsim", progress, interrupt_at_poll);
            control.attach(observers);
            const ReportTables tables = job->run(observers);
            return cpp11::writable::list({"rank"_nm = columns_of(tables.rank_rows),
                                          "class"_nm = columns_of(tables.class_rows),
                                          "octave"_nm = columns_of(tables.octave_rows), "abundances"_nm = abundances,
                                          "series"_nm = every_cycles > 0 ? SEXP(series.columns()) : R_NilValue});
        },
        out_of_memory);
}
