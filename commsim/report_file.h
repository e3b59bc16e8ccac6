// A commsim report read back: the one reader of the report file, for every tool that
// needs its numbers (the R package, report-to-csv and through it the plots).
//
// The layout is the one write_report gives: "input file NAME ", five parameter lines
// ("nruns= ", "icycles= ", "J= ", "D= ", "M= ", each a number and a space), then three
// tables, each after one or more empty lines, a title line and a heading line, with one
// row of four numbers per line up to an empty line or the end of the file. A line may
// end in CR LF, and fields may be separated by any run of blanks; nothing else is
// tolerated, so that a file of another kind or a report cut short is named as such.
// Completeness is judged by the report's structure: every line ends in a line break
// (the last one too), every row holds four numbers in the shape the writer gives them
// ("%d" for ranks and numbers of individuals, "%f" with six decimals otherwise). So a
// cut anywhere but at the end of a row is refused; a cut exactly at the end of a row of
// the last table leaves a well-formed report with fewer octave rows, which no structure
// tells from a community with fewer octaves.
//
// Numbers are read as the report shows them (six decimals): "nan" and "-nan" keep their
// sign, so that a report read and written again with write_report is the same file
// byte for byte.
//
// Every line is read no further than any line of a report can be, and a table no
// further than the most rows a report can hold, so endless input is refused at once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "commsim/parameters.h"
#include "commsim/report.h"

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

struct ReportRead {
    enum Status {
        read,          // the report is complete
        not_a_report,  // `fault` says what is wrong, as a phrase after "NAME is not a commsim report: "
        unreadable     // the stream failed (a directory, an I/O error); `error` is its errno
    } status;
    std::string fault;
    int error = 0;
};

[[nodiscard]] ReportRead read_report_file(std::FILE* in, ReportFile& report);

// The three tables as one tidy CSV with the parameters as columns:
//   table,x,mean,var,sd,input_file,nruns,icycles,J,D,m
// table is "rank", "individuals" or "octave"; numbers are written as in the report, a
// value that is not a number as NaN (which R's read.csv and pandas read as such), and
// the file name quoted when it holds a comma or a quote. False if a write failed.
bool write_report_csv(std::FILE* out, const ReportFile& report);
