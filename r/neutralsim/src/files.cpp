// The programs' two files from R, read and written by the engine's own readers and
// writers, with the programs' messages when a file cannot be used.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <cpp11/doubles.hpp>
#include <cpp11/list.hpp>
#include <cpp11/strings.hpp>

#include "common/answers.h"
#include "common/failure.h"
#include "common/metafile.h"
#include "common/output_file.h"
#include "commsim/report.h"
#include "commsim/report_file.h"
#include "job_control.h"
#include "tables.h"

namespace {
// Writes a file with `write` (false when a write failed) through the programs' writer of
// whole files: into a temporary beside it, renamed over the name only when complete, so
// that a full disk or a failure leaves the previous file as it was. The outcome carries
// "error opening file NAME" (with the system's reason) or "error writing file NAME:
// reason" as the programs say it.
template <class Write>
cpp11::writable::list write_file(const std::string& path, Write write) {
    OutputFile out;
    try {
        out = begin_output_file(path);
    } catch (const OutputFileFailure& failure) {
        return job_failed("file", std::string(failure.what()) + ": " + failure.reason, "file");
    }
    bool written = false;
    try {
        written = write(out.stream);
    } catch (...) {
        abandon_output_file(out);
        throw;
    }
    try {
        finish_output_file(out, written);
    } catch (const OutputFileFailure& failure) {
        return job_failed("file", failure.what(), "file");
    }
    return job_succeeded(R_NilValue);
}

std::vector<float> singles_of(const cpp11::doubles& values) { return {values.begin(), values.end()}; }
}  // namespace

[[cpp11::register]] cpp11::list engine_read_metacommunity(std::string path) {
    std::FILE* in = std::fopen(path.c_str(), "r");
    if (in == nullptr) return job_failed("file", "error opening file " + path, "file");
    Metacommunity meta;
    std::string fault;
    bool read;
    try {
        read = read_metacommunity(in, meta, fault);
    } catch (const std::bad_alloc&) {
        std::fclose(in);
        return job_failed("file", "metacommunity file " + path + ": too many species to hold in memory", "file");
    }
    std::fclose(in);
    if (!read) return job_failed("file", "metacommunity file " + path + " " + fault, "file");
    cpp11::writable::doubles values(static_cast<R_xlen_t>(meta.values.size()));
    for (std::size_t i = 0; i < meta.values.size(); ++i) values[static_cast<R_xlen_t>(i)] = meta.values[i];
    return job_succeeded(values);
}

[[cpp11::register]] cpp11::list engine_write_metacommunity(cpp11::doubles values, std::string path) {
    const std::vector<float> singles = singles_of(values);
    // What the readers would refuse is never written: the same checks as theirs, on the
    // values as the file would hold them (single precision). No values at all is the
    // file metagen writes for no runs, which write_metacommunity(metagen()) must give.
    Metacommunity checked;
    std::string fault;
    if (!singles.empty() && !check_metacommunity(singles, checked, fault))
        return job_failed("argument", "a metacommunity file with these values " + fault, "meta");
    return write_file(path, [&](std::FILE* out) {
        return write_metacommunity(out, static_cast<int32_t>(singles.size()), singles.data());
    });
}

// The report of a result: its parameters (as the engine holds them) and its tables.
[[cpp11::register]] cpp11::list engine_write_report(std::string path, double nruns, double icycles, double J,
                                                    double D, double m, cpp11::list rank, cpp11::list classes,
                                                    cpp11::list octave, std::string input_file) {
    // The programs refuse such names, and the report reader a report that holds one.
    if (const std::optional<std::string> fault = file_name_fault(input_file))
        return job_failed("argument", quoted_for_message(input_file) + " " + *fault, "input_file");
    const CommsimParameters parameters{static_cast<int32_t>(nruns), static_cast<int32_t>(icycles),
                                       static_cast<int32_t>(J), static_cast<int32_t>(D), static_cast<float>(m)};
    const ReportTables tables{rows_of(rank), rows_of(classes), rows_of(octave)};
    return write_file(path, [&](std::FILE* out) { return write_report(out, parameters, tables, input_file.c_str()); });
}

// A report: its parameters as the report shows them and its tables as columns.
[[cpp11::register]] cpp11::list engine_read_report(std::string path) {
    using namespace cpp11::literals;
    std::FILE* in = std::fopen(path.c_str(), "r");
    if (in == nullptr) return job_failed("file", "error opening file " + path, "file");
    ReportFile report;
    ReportRead read;
    try {
        read = read_report_file(in, report);
    } catch (const std::bad_alloc&) {
        std::fclose(in);
        return job_failed("memory", "not enough memory to read report " + path);
    }
    std::fclose(in);
    if (read.status == ReportRead::unreadable)
        return job_failed("file", "error reading file " + path + ": " + std::strerror(read.error), "file");
    if (read.status == ReportRead::not_a_report)
        return job_failed("file", path + " is not a commsim report: " + read.fault, "file");
    return job_succeeded(cpp11::writable::list(
        {"input_file"_nm = cpp11::writable::strings({report.input_file}), "nruns"_nm = static_cast<double>(report.nruns),
         "icycles"_nm = static_cast<double>(report.icycles), "J"_nm = static_cast<double>(report.J),
         "D"_nm = static_cast<double>(report.D), "m"_nm = report.m, "rank"_nm = columns_of(report.tables.rank_rows),
         "class"_nm = columns_of(report.tables.class_rows), "octave"_nm = columns_of(report.tables.octave_rows)}));
}
