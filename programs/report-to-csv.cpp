// report-to-csv: the three tables of a commsim report as one tidy CSV on standard
// output, read by the one report reader. The plots and the sweep workflow read reports
// through it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "console/failure.h"
#include "neutralsim/errors.h"
#include "neutralsim/report.h"

using namespace neutralsim;
using namespace neutralsim::console;

namespace {
const char* const usage = "usage: report-to-csv REPORT";

void print_help() {
    std::printf(
        "%s\n"
        "\n"
        "Writes the three tables of a commsim report as one CSV on standard output, one row\n"
        "per report row, with the report's parameters as columns:\n"
        "  table,x,mean,var,sd,input_file,nruns,icycles,J,D,m\n"
        "table is rank (x = rank), individuals (x = number of individuals n) or octave\n"
        "(x = the octave's upper bound). Numbers are written as in the report; a value that\n"
        "is not a number is written NaN, which R's read.csv and pandas both read as such.\n"
        "\n"
        "A file that is not a complete commsim report is named with its fault on one line,\n"
        "exit status 1, and nothing else is written.\n",
        usage);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        print_help();
        return 0;
    }
    if (argc != 2) fail("%s", usage);
    const char* name = argv[1];
    std::FILE* in = std::fopen(name, "r");
    if (in == nullptr) fail("report-to-csv: cannot read report %s", name);
    ReportFile report;
    try {
        report = read_report(in);
    } catch (const FileError&) {
        fail("report-to-csv: cannot read report %s", name);
    } catch (const DataError& fault) {
        fail("report-to-csv: %s is not a commsim report: %s", name, fault.what());
    }
    std::fclose(in);
    if (!write_report_csv(stdout, report)) {
        std::fprintf(stderr, "error writing standard output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
