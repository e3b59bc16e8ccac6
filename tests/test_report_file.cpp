// The report read back: every report the program wrote reads and writes back byte for
// byte, the numbers are those the report shows (the sign of a not-a-number included),
// the layouts a report can take on its way read the same, files that are not reports
// are named with their fault, and the CSV of a report.
#include "neutralsim/report.h"
#include "models/commsim/parameters.h"
#include "reader_outcomes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "text_stream.h"

using namespace neutralsim;

namespace {
const std::string base_report =
    "input file meta.txt \n"             // line 1
    "nruns= 2 \nicycles= 1000 \nJ= 10 \nD= 3 \nM= 0.100000 \n"
    "\n\n\n"                             // lines 7 to 9
    "The mean dominance-diversity curve\nRank Mean Var SD\n"
    "1 55.000000 50.000000 7.071068\n"   // line 12
    "2 40.000000 -nan -nan\n"            // line 13
    "\n\n\n"
    "Number of species with n individuals\nnumber_of_ind Mean Var SD\n"
    "5 1.000000 nan nan\n"               // line 19
    "\n\n\n"
    "Mean Preston distribution of relative abundance\nabund_cls Mean Var SD\n"
    "1.000000 0.500000 0.000000 0.000000\n";  // line 25

// The text with the first `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

ReportRead read_text(const std::string& text, ReportFile& report) {
    std::FILE* in = stream_of(text);
    const ReportRead read = read_report_file(in, report);
    std::fclose(in);
    return read;
}

std::vector<uint64_t> bits_of(const std::vector<TableRow>& rows) {
    std::vector<uint64_t> bits;
    for (const TableRow& row : rows)
        for (const double value : {row.x, row.mean, row.var, row.sd}) bits.push_back(std::bit_cast<uint64_t>(value));
    return bits;
}

// Two reads are the same to the bit, not-a-numbers and their signs included.
void expect_same(const ReportFile& a, const ReportFile& b, const std::string& name) {
    EXPECT_EQ(a.input_file, b.input_file) << name;
    EXPECT_EQ(a.nruns, b.nruns) << name;
    EXPECT_EQ(a.icycles, b.icycles) << name;
    EXPECT_EQ(a.J, b.J) << name;
    EXPECT_EQ(a.D, b.D) << name;
    EXPECT_EQ(std::bit_cast<uint64_t>(a.m), std::bit_cast<uint64_t>(b.m)) << name;
    EXPECT_EQ(bits_of(a.tables.rank_rows), bits_of(b.tables.rank_rows)) << name;
    EXPECT_EQ(bits_of(a.tables.class_rows), bits_of(b.tables.class_rows)) << name;
    EXPECT_EQ(bits_of(a.tables.octave_rows), bits_of(b.tables.octave_rows)) << name;
}
}  // namespace

TEST(ReportFile, EveryReportTheProgramWroteWritesBackByteForByte) {
    int reports = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(NEUTRAL_SOURCE_DIR) + "/tests/e2e/commsim")) {
        const std::filesystem::path path = entry.path() / "expected" / "report.txt";
        if (!std::filesystem::exists(path)) continue;
        ++reports;
        const std::string text = contents_of(path);
        ReportFile report;
        const ReportRead read = read_text(text, report);
        ASSERT_EQ(read.status, ReportRead::read) << path << ": " << read.fault;
        EXPECT_EQ(written_by([&](std::FILE* out) {
                      return write_report(out, report.parameters(), report.tables, report.input_file.c_str());
                  }),
                  text)
            << path;
    }
    EXPECT_GE(reports, 10);  // the cases with a report: the folder was found
}

TEST(ReportFile, ReadsTheNumbersTheReportShows) {
    ReportFile report;
    ASSERT_EQ(read_text(replaced(base_report, "meta.txt", "my meta.txt"), report).status, ReportRead::read);
    EXPECT_EQ(report.input_file, "my meta.txt");  // only the space the writer adds is dropped
    EXPECT_EQ(report.nruns, 2);
    EXPECT_EQ(report.icycles, 1000);
    EXPECT_EQ(report.J, 10);
    EXPECT_EQ(report.D, 3);
    EXPECT_EQ(report.m, 0.1);  // the decimals as a double, as any reader of the text gets them
    EXPECT_EQ(report.parameters().m, 0.1f);
    ASSERT_EQ(report.tables.rank_rows.size(), 2u);
    EXPECT_EQ(report.tables.rank_rows[0].x, 1.0);
    EXPECT_EQ(report.tables.rank_rows[0].mean, 55.0);
    EXPECT_EQ(report.tables.rank_rows[0].var, 50.0);
    EXPECT_EQ(report.tables.rank_rows[0].sd, 7.071068);
    EXPECT_TRUE(std::isnan(report.tables.rank_rows[1].var) && std::signbit(report.tables.rank_rows[1].var));
    ASSERT_EQ(report.tables.class_rows.size(), 1u);
    EXPECT_EQ(report.tables.class_rows[0].x, 5.0);
    EXPECT_TRUE(std::isnan(report.tables.class_rows[0].sd) && !std::signbit(report.tables.class_rows[0].sd));
    ASSERT_EQ(report.tables.octave_rows.size(), 1u);
    EXPECT_EQ(report.tables.octave_rows[0].x, 1.0);
    EXPECT_EQ(report.tables.octave_rows[0].mean, 0.5);
}

// m as the report shows it comes back as the same six decimals through single precision,
// for small and large m, and for the negative m the program accepts (acting as 0).
TEST(ReportFile, MWritesBackAsItWasShown) {
    for (const float m : {0.1f, 0.3f, 1.0f / 3.0f, 0.999999f, 7.9999995f, 15.999999f, 16.000002f, 123456.79f,
                          3.0e38f, -0.5f, 0.0f}) {
        char shown[64];
        std::snprintf(shown, sizeof shown, "M= %f \n", static_cast<double>(m));
        ReportFile report;
        ASSERT_EQ(read_text(replaced(base_report, "M= 0.100000 \n", shown), report).status, ReportRead::read) << shown;
        char again[64];
        std::snprintf(again, sizeof again, "M= %f \n", static_cast<double>(report.parameters().m));
        EXPECT_STREQ(again, shown);
    }
}

TEST(ReportFile, LayoutsOnTheWayReadTheSame) {
    ReportFile base;
    ASSERT_EQ(read_text(base_report, base).status, ReportRead::read);
    std::string crlf;
    for (const char c : base_report) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"CR LF line ends", crlf},
        {"blank lines after the last table", base_report + "\n\n  \n"},
        {"one blank line between tables", replaced(base_report, "\n\n\nNumber", "\nNumber")},
        {"tabs and runs of blanks in a row", replaced(base_report, "1 55.000000 50.000000", "1\t55.000000   50.000000")},
        {"no space after a parameter", replaced(base_report, "nruns= 2 \n", "nruns= 2\n")},
    };
    for (const auto& c : cases) {
        ReportFile report;
        const ReportRead read = read_text(c.text, report);
        ASSERT_EQ(read.status, ReportRead::read) << c.name << ": " << read.fault;
        expect_same(report, base, c.name);
    }
}

TEST(ReportFile, FilesThatAreNotReportsAreNamedWithTheirFault) {
    std::string octaves;
    for (int k = 0; k <= octave_classes; ++k) octaves += "1.000000 0.500000 0.000000 0.000000\n";
    const struct {
        std::string text;
        std::string fault;
    } cases[] = {
        {"", "it must start with \"input file\""},
        {"3\n71.250000\n21.875000\n6.875000\n", "it must start with \"input file\""},
        {"input file", "it must start with \"input file\""},
        {replaced(base_report, "nruns= 2 ", "nruns= x "), "its header has no number after \"nruns=\" (line 2: \"nruns= x \")"},
        {replaced(base_report, "nruns= 2 ", "nruns= 2147483648 "),
         "its header has no number after \"nruns=\" (line 2: \"nruns= 2147483648 \")"},
        {replaced(base_report, "J= 10 \n", ""), "its header has no number after \"J=\" (line 4: \"D= 3 \")"},
        {replaced(base_report, "M= 0.100000", "M= nan"), "its header has no number after \"M=\" (line 6: \"M= nan \")"},
        {replaced(base_report, "M= 0.100000", "M= 0.1 0.2"), "its header has no number after \"M=\" (line 6: \"M= 0.1 0.2 \")"},
        {replaced(base_report, "M= 0.100000", "M= -1e39"),
         "its header has a number after \"M=\" beyond single precision (line 6: \"M= -1e39 \")"},
        {"input file meta.txt \nnruns= 2 \n", "its header has no number after \"icycles=\" (the file ends after line 2)"},
        {base_report.substr(0, base_report.find("The mean")),
         "it has no table headed \"Rank Mean Var SD\" (the file ends after line 9)"},
        {replaced(base_report, "The mean dominance-diversity curve\n", ""),
         "it has no table titled \"The mean dominance-diversity curve\" (line 10: \"Rank Mean Var SD\")"},
        {replaced(base_report, "Rank Mean Var SD\n", ""),
         "it has no table headed \"Rank Mean Var SD\" (line 11: \"1 55.000000 50.000000 7.071068\")"},
        {replaced(base_report, "abund_cls Mean Var SD\n", ""),
         "it has no table headed \"abund_cls Mean Var SD\" (line 24: \"1.000000 0.500000 0.000000 0.000000\")"},
        {base_report.substr(0, base_report.find("Number of")),
         "it has no table headed \"number_of_ind Mean Var SD\" (the file ends after line 16)"},
        {replaced(base_report, "1 55.000000 50.000000 7.071068", "1 55.000000 50.000000"),
         "a row of the table \"Rank Mean Var SD\" does not hold 4 numbers (line 12: \"1 55.000000 50.000000\")"},
        {replaced(base_report, "2 40.000000", "two 40.000000"),
         "the table \"Rank Mean Var SD\" holds a word that is not a number (line 13: \"two 40.000000 -nan -nan\")"},
        {replaced(base_report, "5 1.000000 nan", "5 1.000000 0x1p3"),
         "the table \"number_of_ind Mean Var SD\" holds a word that is not a number (line 19: \"5 1.000000 0x1p3 nan\")"},
        {replaced(base_report, "2 40.000000", "2.5 40.000000"),
         "the table \"Rank Mean Var SD\" has a first column that is not a whole number above 0 (line 13: \"2.5 40.000000 -nan -nan\")"},
        {replaced(base_report, "5 1.000000", "0 1.000000"),
         "the table \"number_of_ind Mean Var SD\" has a first column that is not a whole number above 0 (line 19: \"0 1.000000 nan nan\")"},
        {base_report + "\nwritten by hand\n", "it has text after its last table (line 27: \"written by hand\")"},
        {base_report + "written by hand\n",
         "a row of the table \"abund_cls Mean Var SD\" does not hold 4 numbers (line 26: \"written by hand\")"},
        {replaced(base_report, "1.000000 0.500000 0.000000 0.000000\n", octaves),
         "the table \"abund_cls Mean Var SD\" has more rows than a report holds (at most 25) (line 50: "
         "\"1.000000 0.500000 0.000000 0.000000\")"},
        {replaced(base_report, "meta.txt", "me\x01ta.txt"),
         "the file name on its first line contains the control character \\x01, which would act on the terminal when "
         "the name is shown (line 1: \"input file me\\x01ta.txt \")"},
        {replaced(base_report, "meta.txt", std::string("me\0ta.txt", 9)),
         "the file name on its first line contains a NUL byte, which no file name can hold (line 1: \"input file "
         "me\\x00ta.txt \")"},
        {"input file " + std::string(5000, 'a'), "line 1 is longer than any line of a report (more than 4108 characters)"},
        // Cut short: the last line lost its line break, wherever the cut fell.
        {base_report.substr(0, base_report.size() - 1),
         "it is cut short: its last line has no line break (line 25: \"1.000000 0.500000 0.000000 0.000000\")"},
        {base_report.substr(0, base_report.size() - 4),
         "it is cut short: its last line has no line break (line 25: \"1.000000 0.500000 0.000000 0.000\")"},
        {base_report.substr(0, base_report.size() - 2) + "\r",
         "it is cut short: its last line has no line break (line 25: \"1.000000 0.500000 0.000000 0.00000\\x0D\")"},
        {"input file meta.txt ", "it is cut short: its last line has no line break (line 1: \"input file meta.txt \")"},
        {base_report.substr(0, base_report.size() - std::string("\n1.000000 0.500000 0.000000 0.000000\n").size()),
         "it is cut short: its last line has no line break (line 24: \"abund_cls Mean Var SD\")"},
        // Numbers in a shape the writer never gives: a row whose last number lost digits.
        {replaced(base_report, "1.000000 0.500000 0.000000 0.000000\n", "1.000000 0.500000 0.000000 0.0000\n"),
         "the table \"abund_cls Mean Var SD\" holds a number not written with six decimals, as a report writes every "
         "number (line 25: \"1.000000 0.500000 0.000000 0.0000\")"},
        {replaced(base_report, "1 55.000000 50.000000", "1 55 50.000000"),
         "the table \"Rank Mean Var SD\" holds a number not written with six decimals, as a report writes every "
         "number (line 12: \"1 55 50.000000 7.071068\")"},
        {replaced(base_report, "1.000000 0.500000", "1e0 0.500000"),
         "the table \"abund_cls Mean Var SD\" holds a number not written with six decimals, as a report writes every "
         "number (line 25: \"1e0 0.500000 0.000000 0.000000\")"},
    };
    for (const auto& c : cases) {
        ReportFile report;
        const ReportRead read = read_text(c.text, report);
        EXPECT_EQ(read.status, ReportRead::not_a_report) << c.fault;
        EXPECT_EQ(read.fault, c.fault);
    }
}

// A line is never read past the longest a report can hold, so endless input ends at once.
TEST(ReportFile, EndlessInputIsRefusedAtOnce) {
    std::FILE* zeros = std::fopen("/dev/zero", "r");
    if (zeros == nullptr) GTEST_SKIP() << "no /dev/zero here";
    ReportFile report;
    const ReportRead read = read_report_file(zeros, report);
    std::fclose(zeros);
    EXPECT_EQ(read.status, ReportRead::not_a_report);
    EXPECT_EQ(read.fault, "it must start with \"input file\"");
}

TEST(ReportFile, AStreamThatCannotBeReadSaysWhy) {
    std::FILE* folder = std::fopen(".", "r");
    ASSERT_NE(folder, nullptr);
    ReportFile report;
    const ReportRead read = read_report_file(folder, report);
    std::fclose(folder);
    EXPECT_EQ(read.status, ReportRead::unreadable);
    EXPECT_EQ(read.fault, std::strerror(EISDIR));
}

TEST(ReportFile, CsvHasOneRowPerReportRowWithTheParameters) {
    ReportFile report;
    ASSERT_EQ(read_text(replaced(base_report, "meta.txt", "my,meta \"x\".txt"), report).status, ReportRead::read);
    const std::string end = ",\"my,meta \"\"x\"\".txt\",2,1000,10,3,0.100000\n";
    EXPECT_EQ(written_by([&](std::FILE* out) { return write_report_csv(out, report); }),
              "table,x,mean,var,sd,input_file,nruns,icycles,J,D,m\n"
              "rank,1,55.000000,50.000000,7.071068" + end +
              "rank,2,40.000000,NaN,NaN" + end +
              "individuals,5,1.000000,NaN,NaN" + end +
              "octave,1.000000,0.500000,0.000000,0.000000" + end);
}

TEST(ReportFile, CsvReportsAFailedWrite) {
    std::FILE* full = std::fopen("/dev/full", "w");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full here";
    ReportFile report;
    ASSERT_EQ(read_text(base_report, report).status, ReportRead::read);
    EXPECT_FALSE(write_report_csv(full, report));
    std::fclose(full);
}
