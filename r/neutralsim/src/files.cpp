// The programs' two files from R, read and written by the library's own readers and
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

#include "core/output_file.h"
#include "core/text.h"
#include "neutralsim/errors.h"
#include "neutralsim/metacommunity.h"
#include "neutralsim/report.h"
#include "job_control.h"
#include "tables.h"

using namespace neutralsim;

namespace {
// "error opening file NAME", as the programs say it, with the system's reason.
[[noreturn]] void cannot_open(const std::string& path) {
    const std::string reason = std::strerror(errno);
    throw FileError("error opening file " + shown_name(path) + ": " + reason, path, reason);
}

// Writes a file with `write` (false when a write failed) through the programs' writer of
// whole files: into a temporary beside it, renamed over the name only when complete, so
// that a full disk or a failure leaves the previous file as it was. A failure is "error
// opening file NAME: reason" or "error writing file NAME: reason" as the programs say it.
template <class Write>
SEXP write_file(const std::string& path, Write write) {
    OutputFile out;
    try {
        out = begin_output_file(path);
    } catch (const FileError& failure) {
        throw FileError(std::string(failure.what()) + ": " + failure.value(), path, failure.value());
    }
    bool written = false;
    try {
        written = write(out.stream);
    } catch (...) {
        abandon_output_file(out);
        throw;
    }
    finish_output_file(out, written);
    return R_NilValue;
}

std::vector<float> singles_of(const cpp11::doubles& values) { return {values.begin(), values.end()}; }

// Runs `read` on the file at `path`, opened for reading, and closes it whatever happens.
template <class Read>
SEXP read_file(const std::string& path, Read read) {
    std::FILE* in = std::fopen(path.c_str(), "r");
    if (in == nullptr) cannot_open(path);
    struct Closer {
        std::FILE* file;
        ~Closer() { std::fclose(file); }
    } closer{in};
    return read(in);
}
}  // namespace

[[cpp11::register]] cpp11::list engine_read_metacommunity(std::string path) {
    return library_call([&] {
        return read_file(path, [&](std::FILE* in) {
            Metacommunity meta;
            try {
                meta = read_metacommunity(in);
            } catch (const ResourceError& fault) {
                throw FileError("metacommunity file " + path + ": " + fault.what(), path);
            } catch (const DataError& fault) {
                throw FileError("metacommunity file " + path + " " + fault.what(), path, fault.value());
            }
            cpp11::writable::doubles values(static_cast<R_xlen_t>(meta.values.size()));
            for (std::size_t i = 0; i < meta.values.size(); ++i) values[static_cast<R_xlen_t>(i)] = meta.values[i];
            return SEXP(values);
        });
    });
}

[[cpp11::register]] cpp11::list engine_write_metacommunity(cpp11::doubles values, std::string path) {
    const std::vector<float> singles = singles_of(values);
    return library_call([&] {
        // What the readers would refuse is never written: the same checks as theirs, on
        // the values as the file would hold them (single precision). No values at all is
        // the file metagen writes for no runs, which write_metacommunity(metagen()) must
        // give.
        if (!singles.empty()) check_metacommunity(singles);
        return write_file(path, [&](std::FILE* out) {
            return write_metacommunity(out, static_cast<int32_t>(singles.size()), singles.data());
        });
    });
}

// The report of a result: its parameters (as the library holds them) and its tables.
[[cpp11::register]] cpp11::list engine_write_report(std::string path, double nruns, double icycles, double J,
                                                    double D, double m, cpp11::list rank, cpp11::list classes,
                                                    cpp11::list octave, std::string input_file) {
    return library_call([&] {
        // The programs refuse such names, and the report reader a report that holds one.
        if (const std::optional<std::string> fault = file_name_fault(input_file))
            throw ParameterError(quoted_for_message(input_file) + " " + *fault, "input_file", input_file);
        const CommsimParameters parameters{static_cast<int32_t>(nruns), static_cast<int32_t>(icycles),
                                           static_cast<int32_t>(J), static_cast<int32_t>(D), static_cast<float>(m)};
        const ReportTables tables{rows_of(rank), rows_of(classes), rows_of(octave)};
        return write_file(path,
                          [&](std::FILE* out) { return write_report(out, parameters, tables, input_file.c_str()); });
    });
}

// A report: its parameters as the report shows them and its tables as columns.
[[cpp11::register]] cpp11::list engine_read_report(std::string path) {
    using namespace cpp11::literals;
    return library_call(
        [&] {
            return read_file(path, [&](std::FILE* in) {
                ReportFile report;
                try {
                    report = read_report(in);
                } catch (const FileError& failure) {
                    throw FileError("error reading file " + path + ": " + failure.value(), path, failure.value());
                } catch (const DataError& fault) {
                    throw FileError(path + " is not a commsim report: " + fault.what(), path);
                }
                return SEXP(cpp11::writable::list(
                    {"input_file"_nm = cpp11::writable::strings({report.input_file}),
                     "nruns"_nm = static_cast<double>(report.nruns), "icycles"_nm = static_cast<double>(report.icycles),
                     "J"_nm = static_cast<double>(report.J), "D"_nm = static_cast<double>(report.D),
                     "m"_nm = report.m, "rank"_nm = columns_of(report.tables.rank_rows),
                     "class"_nm = columns_of(report.tables.class_rows),
                     "octave"_nm = columns_of(report.tables.octave_rows)}));
            });
        },
        "not enough memory to read report " + path);
}
