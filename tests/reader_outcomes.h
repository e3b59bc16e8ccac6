// The readers' outcomes as values, for tables of cases: whether a file was read, and
// the fault's phrase when it was not.
#pragma once

#include <cstdio>
#include <string>

#include "neutralsim/errors.h"
#include "neutralsim/metacommunity.h"
#include "neutralsim/report.h"

namespace neutralsim {

struct ReportRead {
    enum Status { read, not_a_report, unreadable } status;
    std::string fault;  // the phrase after "NAME is not a commsim report: ", or the system's reason
};

inline ReportRead read_report_file(std::FILE* in, ReportFile& report) {
    try {
        report = read_report(in);
        return {ReportRead::read, {}};
    } catch (const FileError& failure) {
        return {ReportRead::unreadable, failure.value()};
    } catch (const DataError& fault) {
        return {ReportRead::not_a_report, fault.what()};
    }
}

// The metacommunity reader as a flag and the fault's message.
inline bool try_read_metacommunity(std::FILE* in, Metacommunity& meta, std::string& error) {
    try {
        meta = read_metacommunity(in);
        return true;
    } catch (const DataError& fault) {
        error = fault.what();
        return false;
    }
}

}  // namespace neutralsim
