// The report reader's outcome as a value, for tables of cases: read, or the fault's
// phrase, or the stream's failure.
#pragma once

#include <cstdio>
#include <string>

#include "neutralsim/errors.h"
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

}  // namespace neutralsim
