// The occupancy model for R: the table arrives compressed by sample (the layout of a
// dgCMatrix with taxa as rows; the R function builds it from a matrix, a sparse Matrix
// or a phyloseq object), the library checks and fits it, and its refusal goes back to R
// as an outcome naming the argument. No formula lives here: every number is the
// library's.
#include <new>
#include <string>
#include <vector>

#include <cpp11/doubles.hpp>
#include <cpp11/integers.hpp>
#include <cpp11/list.hpp>
#include <cpp11/strings.hpp>

#include "job_control.h"
#include "neutralsim/errors.h"
#include "neutralsim/occupancy.h"

namespace {

cpp11::writable::doubles doubles_of(const std::vector<double>& values) {
    cpp11::writable::doubles out(static_cast<R_xlen_t>(values.size()));
    for (size_t k = 0; k < values.size(); ++k) out[static_cast<R_xlen_t>(k)] = values[k];
    return out;
}

cpp11::writable::list fit_of(const neutralsim::OccupancyFit& fit) {
    using namespace cpp11::literals;
    const auto n = static_cast<R_xlen_t>(fit.taxon.size());
    cpp11::writable::integers taxon(n), partition(n);
    for (R_xlen_t k = 0; k < n; ++k) {
        taxon[k] = fit.taxon[k] + 1;
        partition[k] = static_cast<int>(fit.partition[k]);
    }
    cpp11::writable::list table({"samples"_nm = static_cast<double>(fit.samples),
                                 "empty_samples"_nm = static_cast<double>(fit.empty_samples),
                                 "taxa"_nm = static_cast<double>(fit.taxa),
                                 "absent_taxa"_nm = static_cast<double>(fit.absent_taxa), "reads"_nm = fit.reads,
                                 "N"_nm = fit.N, "depth_min"_nm = fit.depth_min, "depth_max"_nm = fit.depth_max});
    cpp11::writable::list models(
        {"sse"_nm = cpp11::writable::doubles({fit.sse, fit.binomial_sse, fit.poisson_sse}),
         "r_squared"_nm = cpp11::writable::doubles({fit.r_squared, fit.binomial_r_squared, fit.poisson_r_squared}),
         "aic"_nm = cpp11::writable::doubles({fit.aic, fit.binomial_aic, fit.poisson_aic})});
    cpp11::writable::list partitions(
        {"taxa"_nm = cpp11::writable::doubles({static_cast<double>(fit.below.taxa), static_cast<double>(fit.within.taxa),
                                               static_cast<double>(fit.above.taxa)}),
         "reads_share"_nm =
             cpp11::writable::doubles({fit.below.reads_share, fit.within.reads_share, fit.above.reads_share})});
    cpp11::writable::list taxa({"taxon"_nm = taxon, "reads"_nm = doubles_of(fit.taxon_reads), "p"_nm = doubles_of(fit.p),
                                "frequency"_nm = doubles_of(fit.frequency),
                                "predicted"_nm = doubles_of(fit.predicted), "lower"_nm = doubles_of(fit.lower),
                                "upper"_nm = doubles_of(fit.upper), "partition"_nm = partition});
    return cpp11::writable::list({"m"_nm = fit.m, "m_se"_nm = fit.m_se, "m_lower"_nm = fit.m_lower,
                                  "m_upper"_nm = fit.m_upper, "level"_nm = fit.level,
                                  "r_squared_correlation"_nm = fit.r_squared_correlation, "table"_nm = table,
                                  "models"_nm = models, "partitions"_nm = partitions, "taxa"_nm = taxa});
}

}  // namespace

// start: one offset per sample and one more; index: the taxon (from 0) of each entry.
[[cpp11::register]] cpp11::list engine_fit_occupancy(int ntaxa, cpp11::doubles start, cpp11::integers index,
                                                     cpp11::doubles count, double level) {
    return library_call([&] {
        neutralsim::CountTable table;
        table.compression = neutralsim::Compression::by_sample;
        // The fit reports taxa by index; R keeps the names.
        table.taxa.assign(static_cast<size_t>(ntaxa), std::string());
        table.samples.assign(static_cast<size_t>(start.size() > 0 ? start.size() - 1 : 0), std::string());
        table.start.reserve(static_cast<size_t>(start.size()));
        for (const double s : start) table.start.push_back(static_cast<int64_t>(s));
        table.index.assign(index.begin(), index.end());
        table.count.assign(count.begin(), count.end());
        neutralsim::OccupancyOptions options;
        options.level = level;
        return SEXP(fit_of(neutralsim::fit_occupancy(table, options)));
    }, "not enough memory for the fit of this table");
}
