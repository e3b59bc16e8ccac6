// The numbers of a commsim report, and the report file: written, read back and turned
// into a tidy CSV.
//
// The report holds six parameter lines, then three tables (ranks, number of species
// with n individuals, Preston octaves), each row giving the mean over the simulations,
// the sample variance (divisor nruns - 1) and the standard deviation. Rows whose mean is
// not above 0 are left out. Read back and written again, a report is the same file byte
// for byte.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "neutralsim/parameters.h"

namespace neutralsim {

// One row of a table. x is the first column: the rank, the number of individuals n, or
// the octave's upper bound 2^k. From single-precision totals the mean and variance are
// the single values the program writes, widened exactly.
struct TableRow {
    double x;
    double mean;
    double var;
    double sd;
};

struct ReportTables {
    std::vector<TableRow> rank_rows;
    std::vector<TableRow> class_rows;
    std::vector<TableRow> octave_rows;
};

// Writes the whole report in one pass. False if a write failed; the caller closes the
// stream and must check that too.
[[nodiscard]] bool write_report(std::FILE* out, const CommsimParameters& parameters, const ReportTables& tables,
                                const char* meta_file_name);

// A report read back.
struct ReportFile {
    std::string input_file;  // the metacommunity file's name, as the first line shows it
    int32_t nruns = 0;
    int32_t icycles = 0;
    int32_t J = 0;
    int32_t D = 0;
    double m = 0.0;  // as written: the single-precision m to six decimals
    ReportTables tables;
    // The parameters as write_report takes them. m rounded to single precision writes
    // back as the same six decimals: below 16 in size floats lie closer together than
    // 1e-6, so the float nearest the decimals is within half a unit of their last place;
    // from 16 up they lie further apart, so it is the very float that was written.
    CommsimParameters parameters() const;
};

// Reads a report as write_report lays it out: "input file NAME ", five parameter lines
// ("nruns= ", "icycles= ", "J= ", "D= ", "M= ", each a number and a space), then three
// tables, each after one or more empty lines, a title line and a heading line, with one
// row of four numbers per line up to an empty line or the end of the file. A line may
// end in CR LF, and fields may be separated by any run of blanks; nothing else is
// tolerated. Numbers are read as the report shows them (six decimals): "nan" and "-nan"
// keep their sign. Every line is read no further than any line of a report can be, and
// a table no further than the most rows a report can hold, so endless input is refused
// at once.
//
// A file that is not a complete report throws DataError whose message is a phrase that
// follows "NAME is not a commsim report: " ("it has no table headed ... (the file ends
// after line 34)"); a stream that fails (a folder, an I/O error) throws FileError whose
// value() is the system's reason.
ReportFile read_report(std::FILE* in);

// The three tables as one tidy CSV with the parameters as columns:
//   table,x,mean,var,sd,input_file,nruns,icycles,J,D,m
// table is "rank", "individuals" or "octave"; numbers are written as in the report, a
// value that is not a number as NaN (which R's read.csv and pandas read as such), and
// the file name quoted when it holds a comma or a quote. False if a write failed.
[[nodiscard]] bool write_report_csv(std::FILE* out, const ReportFile& report);

}  // namespace neutralsim
