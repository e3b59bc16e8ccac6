// Fuzz target for the report reader: the input is a file from anywhere. A refused file
// must come with a one-line fault; an accepted one must hold what its users rely on
// (whole ranks and numbers of individuals from 1, tables no longer than a report's, a
// finite m that single precision holds), and written back as a report it must read
// again, and write again to the same text: after one round a report is stable.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "models/commsim/parameters.h"
#include "neutralsim/report.h"
#include "reader_outcomes.h"

using namespace neutralsim;

namespace {
[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void check_whole_first_column(const std::vector<TableRow>& rows) {
    if (rows.size() > static_cast<std::size_t>(commsim_max_individuals)) broken("a table longer than a report's");
    for (const TableRow& row : rows)
        if (!(row.x >= 1.0 && row.x <= 2147483647.0 && row.x == std::floor(row.x))) broken("a first column not whole");
}

std::string written(const ReportFile& report) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    if (out == nullptr) std::abort();
    if (!write_report(out, report.parameters(), report.tables, report.input_file.c_str())) broken("write failed");
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

ReportFile read_back(const std::string& text) {
    std::FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (in == nullptr) std::abort();
    ReportFile report;
    const ReportRead read = read_report_file(in, report);
    std::fclose(in);
    if (read.status != ReportRead::read) broken("a report written back is refused");
    return report;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;  // fmemopen needs a buffer
    std::FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (in == nullptr) return 0;
    ReportFile report;
    const ReportRead read = read_report_file(in, report);
    std::fclose(in);
    if (read.status == ReportRead::not_a_report) {
        if (read.fault.empty() || read.fault.find('\n') != std::string::npos) broken("a fault that is not one line");
        return 0;
    }
    if (read.status != ReportRead::read) broken("a memory stream could not be read");
    check_whole_first_column(report.tables.rank_rows);
    check_whole_first_column(report.tables.class_rows);
    if (report.tables.octave_rows.size() > static_cast<std::size_t>(octave_classes)) broken("too many octaves");
    if (!std::isfinite(report.m) || std::fabs(report.m) > std::numeric_limits<float>::max()) broken("m not a float");

    const std::string once = written(report);
    const std::string twice = written(read_back(once));
    if (once != twice) broken("a report written back does not write back the same");
    return 0;
}
