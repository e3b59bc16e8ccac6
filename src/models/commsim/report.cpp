#include "models/commsim/report.h"

#include <cmath>
#include <cstdint>

namespace neutralsim {

namespace {
// The row estimator shared by the three tables, in the program's precision. Returns
// false for a row that is left out (a mean that is not above 0, which a not-a-number
// fails as well).
bool estimate_row(float sum, float sumsq, int32_t nruns, TableRow& row) {
    const auto N = static_cast<float>(nruns);
    const float mean = sum / N;
    if (!(mean > 0.0f)) return false;
    const float scaled = N * mean;            // two single products, then a
    const float square = scaled * mean;       // single subtraction: the one-pass
    const float numerator = sumsq - square;   // estimator, residue of either sign
    const auto var = static_cast<float>(static_cast<double>(numerator) /
                                        (static_cast<double>(nruns) - 1.0));
    row.mean = mean;
    row.var = var;
    row.sd = std::sqrt(static_cast<double>(var));  // written unrounded
    return true;
}

// The same estimator with every step in double.
bool estimate_row(double sum, double sumsq, int32_t nruns, TableRow& row) {
    const auto N = static_cast<double>(nruns);
    const double mean = sum / N;
    if (!(mean > 0.0)) return false;
    row.mean = mean;
    row.var = (sumsq - N * mean * mean) / (N - 1.0);
    row.sd = std::sqrt(row.var);
    return true;
}

template <class Real, class FirstColumn>
std::vector<TableRow> estimate_rows(const Real* sum, const Real* sumsq, std::size_t n, int32_t nruns,
                                    FirstColumn first_column) {
    std::vector<TableRow> rows;
    TableRow row{};
    for (std::size_t i = 0; i < n; ++i) {
        if (!estimate_row(sum[i], sumsq[i], nruns, row)) continue;
        row.x = first_column(static_cast<int32_t>(i));
        rows.push_back(row);
    }
    return rows;
}

template <class Real>
ReportTables estimate(const RunTotals<Real>& totals) {
    auto count_from_one = [](int32_t i) { return static_cast<double>(i + 1); };
    ReportTables tables;
    tables.rank_rows = estimate_rows(totals.rank_sum.data(), totals.rank_sumsq.data(), totals.rank_sum.size(),
                                     totals.runs, count_from_one);
    tables.class_rows = estimate_rows(totals.class_sum.data(), totals.class_sumsq.data(),
                                      totals.class_sum.size(), totals.runs, count_from_one);
    tables.octave_rows = estimate_rows(totals.octave_sum.data(), totals.octave_sumsq.data(),
                                       totals.octave_sum.size(), totals.runs,
                                       [](int32_t k) { return static_cast<double>(octave_bound(k)); });
    return tables;
}

void write_separator(std::FILE* out) { std::fprintf(out, "\n\n\n"); }

// One table: each row's first column ("%d" for counts, "%f" for the octave bounds),
// then "%f %f %f\n" of mean, var and SD.
void write_rows(std::FILE* out, const std::vector<TableRow>& rows, bool whole_first_column) {
    for (const TableRow& row : rows) {
        if (whole_first_column)
            std::fprintf(out, "%d ", static_cast<int32_t>(row.x));
        else
            std::fprintf(out, "%f ", row.x);
        std::fprintf(out, "%f %f %f\n", row.mean, row.var, row.sd);
    }
}
}  // namespace

ReportTables estimate_tables(const RunTotals<float>& totals) { return estimate(totals); }
ReportTables estimate_tables(const RunTotals<double>& totals) { return estimate(totals); }

bool write_report(std::FILE* out, const CommsimParameters& parameters, const ReportTables& tables,
                  const char* meta_file_name) {
    std::fprintf(out, "input file %s \n", meta_file_name);
    std::fprintf(out, "nruns= %d \n", parameters.nruns);
    std::fprintf(out, "icycles= %d \n", parameters.icycles);
    std::fprintf(out, "J= %ld \n", static_cast<long>(parameters.J));
    std::fprintf(out, "D= %ld \n", static_cast<long>(parameters.D));
    std::fprintf(out, "M= %f \n", static_cast<double>(parameters.m));

    for (std::size_t t = 0; t < std::size(report_table_layouts); ++t) {
        const ReportTableLayout& layout = report_table_layouts[t];
        write_separator(out);
        std::fprintf(out, "%s\n%s\n", layout.title, layout.heading);
        write_rows(out, table_rows(tables, t), layout.whole_first_column);
    }
    std::fflush(out);
    return !std::ferror(out);
}

}  // namespace neutralsim
