#include "neutralsim/report.h"

#include <cerrno>
#include <cstring>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "models/commsim/parameters.h"
#include "models/commsim/report.h"
#include "neutralsim/errors.h"

namespace neutralsim {

namespace {
// The longest line of a report is its first: "input file ", a file name the system can
// open, a space, and a CR when the file has CR LF line ends.
constexpr std::size_t longest_line = 11 + longest_file_name + 2;

// What ends the reading early: a fault of the contents, or of the stream.
struct NotAReport {
    std::string fault;
};
struct Unreadable {
    int error;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && is_blank(line[at])) ++at;
        const std::size_t start = at;
        while (at < line.size() && !is_blank(line[at])) ++at;
        if (at > start) fields.push_back(line.substr(start, at - start));
    }
    return fields;
}

// A number as "%f" writes it; a not-a-number keeps the sign "%f" showed.
std::optional<double> report_number(std::string_view text) {
    const double not_a_number = std::numeric_limits<double>::quiet_NaN();
    if (text == "nan") return not_a_number;
    if (text == "-nan") return std::copysign(not_a_number, -1.0);
    double value = 0.0;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value);
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}

// Whether a number of a row has the shape "%f" gives it: digits, a point and six
// decimals (or nan, inf, with a sign). A report cut inside its last row would lose the
// row's line break anyway; this also names a row whose last number lost digits.
bool has_report_shape(std::string_view text) {
    if (!text.empty() && text[0] == '-') text.remove_prefix(1);
    if (text == "nan" || text == "inf") return true;
    const std::size_t point = text.find('.');
    if (point == 0 || point == std::string_view::npos || text.size() - point != 7) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != point && (text[i] < '0' || text[i] > '9')) return false;
    return true;
}

class ReportParser {
public:
    explicit ReportParser(std::FILE* in) : in_(in) {}

    void parse(ReportFile& report) {
        if (!next_line() || line_.rfind("input file ", 0) != 0)
            throw NotAReport{"it must start with \"input file\""};
        report.input_file = line_.substr(11);
        if (!report.input_file.empty() && report.input_file.back() == ' ') report.input_file.pop_back();
        if (const std::optional<std::string> fault = file_name_fault(report.input_file))
            fail_here("the file name on its first line " + *fault);
        report.nruns = whole_parameter("nruns=");
        report.icycles = whole_parameter("icycles=");
        report.J = whole_parameter("J=");
        report.D = whole_parameter("D=");
        report.m = single_parameter("M=");
        for (std::size_t t = 0; t < std::size(report_table_layouts); ++t)
            table_rows(report.tables, t) = table(report_table_layouts[t]);
        while (next_line())
            if (!fields_of(line_).empty()) fail_here("it has text after its last table");
    }

private:
    // The next line into line_, without its line end; false at the end of the file.
    bool next_line() {
        line_.clear();
        int c = std::getc(in_);
        if (c == EOF) {
            if (std::ferror(in_)) throw Unreadable{errno};
            at_end_ = true;
            return false;
        }
        ++line_number_;
        while (c != EOF && c != '\n') {
            line_.push_back(static_cast<char>(c));
            if (line_.size() > longest_line) throw too_long();
            c = std::getc(in_);
        }
        // getc gives EOF for a failed read too: only the error flag tells them apart.
        if (c == EOF && std::ferror(in_)) throw Unreadable{errno};
        // Every line of a report ends in a line break, the last one too: a last line
        // without one is what a file cut short ends with, wherever the cut fell (inside
        // a row, where the rest may look like numbers, included).
        if (c == EOF) {
            at_end_ = true;
            if (line_number_ > 1 || line_.rfind("input file ", 0) == 0)
                throw NotAReport{"it is cut short: its last line has no line break (line " +
                                 std::to_string(line_number_) + ": " + quoted_for_message(line_) + ")"};
        }
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        return true;
    }

    // A line past the longest of a report; a first line of another kind of file is named
    // as such, whatever its length.
    NotAReport too_long() const {
        if (line_number_ == 1 && line_.rfind("input file ", 0) != 0) return {"it must start with \"input file\""};
        return {"line " + std::to_string(line_number_) + " is longer than any line of a report (more than " +
                std::to_string(longest_line) + " characters)"};
    }

    // Ends the reading with `phrase` and where it happened.
    [[noreturn]] void fail_here(const std::string& phrase) const {
        if (at_end_) throw NotAReport{phrase + " (the file ends after line " + std::to_string(line_number_) + ")"};
        throw NotAReport{phrase + " (line " + std::to_string(line_number_) + ": " + quoted_for_message(line_) + ")"};
    }

    // The number of a parameter line "KEY NUMBER ", as text; fails unless the line is that.
    std::string_view parameter_text(const char* key) {
        if (next_line()) {
            const std::vector<std::string_view> fields = fields_of(line_);
            if (fields.size() == 2 && fields[0] == key) return fields[1];
        }
        fail_here(std::string("its header has no number after \"") + key + "\"");
    }

    int32_t whole_parameter(const char* key) {
        const std::optional<int32_t> value = parse_int32(parameter_text(key));
        if (!value) fail_here(std::string("its header has no number after \"") + key + "\"");
        return *value;
    }

    // m: the program writes a finite float, and only such a number can be written back.
    double single_parameter(const char* key) {
        const std::optional<double> value = report_number(parameter_text(key));
        if (!value || !std::isfinite(*value)) fail_here(std::string("its header has no number after \"") + key + "\"");
        if (std::fabs(*value) > std::numeric_limits<float>::max())
            fail_here(std::string("its header has a number after \"") + key + "\" beyond single precision");
        return *value;
    }

    std::vector<TableRow> table(const ReportTableLayout& layout) {
        const std::string heading = layout.heading;
        do {
            if (!next_line()) fail_here("it has no table headed \"" + heading + "\"");
        } while (fields_of(line_).empty());
        if (line_ != layout.title) fail_here("it has no table titled \"" + std::string(layout.title) + "\"");
        if (!next_line() || line_ != heading) fail_here("it has no table headed \"" + heading + "\"");
        std::vector<TableRow> rows;
        while (next_line() && !fields_of(line_).empty()) {
            if (rows.size() == layout.most_rows)
                fail_here("the table \"" + heading + "\" has more rows than a report holds (at most " +
                          std::to_string(layout.most_rows) + ")");
            rows.push_back(row(layout));
        }
        return rows;
    }

    TableRow row(const ReportTableLayout& layout) {
        const std::string heading = layout.heading;
        const std::vector<std::string_view> fields = fields_of(line_);
        if (fields.size() != 4) fail_here("a row of the table \"" + heading + "\" does not hold 4 numbers");
        double numbers[4];
        for (int k = 0; k < 4; ++k) {
            const std::optional<double> value = report_number(fields[k]);
            if (!value) fail_here("the table \"" + heading + "\" holds a word that is not a number");
            if (k > 0 || !layout.whole_first_column) {
                if (!has_report_shape(fields[k]))
                    fail_here("the table \"" + heading + "\" holds a number not written with six decimals, as a report "
                              "writes every number");
            }
            numbers[k] = *value;
        }
        if (layout.whole_first_column) {
            const std::optional<int32_t> x = parse_int32(fields[0]);
            if (!x || *x < 1) fail_here("the table \"" + heading + "\" has a first column that is not a whole number above 0");
        }
        return {numbers[0], numbers[1], numbers[2], numbers[3]};
    }

    std::FILE* in_;
    std::string line_;
    long line_number_ = 0;
    bool at_end_ = false;
};

// A field of the CSV: quoted, with its quotes doubled, when it holds a comma or a quote.
std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// A number of a row as the report shows it, NaN for a value that is not a number.
void write_csv_number(std::FILE* out, double value, bool whole) {
    if (std::isnan(value))
        std::fputs(",NaN", out);
    else if (whole)
        std::fprintf(out, ",%d", static_cast<int32_t>(value));
    else
        std::fprintf(out, ",%f", value);
}
}  // namespace

CommsimParameters ReportFile::parameters() const {
    return {nruns, icycles, J, D, static_cast<float>(m)};
}

ReportFile read_report(std::FILE* in) {
    ReportFile report;
    try {
        ReportParser(in).parse(report);
    } catch (const NotAReport& fault) {
        throw DataError(fault.fault);
    } catch (const Unreadable& failure) {
        const std::string reason = std::strerror(failure.error);
        throw FileError("cannot be read: " + reason, "", reason);
    }
    return report;
}

bool write_report_csv(std::FILE* out, const ReportFile& report) {
    char parameters[160];
    std::snprintf(parameters, sizeof parameters, ",%d,%d,%d,%d,%f\n", report.nruns, report.icycles, report.J,
                  report.D, report.m);
    std::string row_end(1, ',');  // the same columns end every row
    row_end += csv_field(report.input_file);
    row_end += parameters;
    std::fputs("table,x,mean,var,sd,input_file,nruns,icycles,J,D,m\n", out);
    const char* table_names[] = {"rank", "individuals", "octave"};
    for (std::size_t t = 0; t < std::size(report_table_layouts); ++t) {
        for (const TableRow& row : table_rows(report.tables, t)) {
            std::fputs(table_names[t], out);
            write_csv_number(out, row.x, report_table_layouts[t].whole_first_column);
            for (const double value : {row.mean, row.var, row.sd}) write_csv_number(out, value, false);
            std::fputs(row_end.c_str(), out);
        }
    }
    std::fflush(out);
    return !std::ferror(out);
}

}  // namespace neutralsim
