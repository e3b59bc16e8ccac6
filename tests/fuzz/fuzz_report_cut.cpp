// Fuzz target for the report reader's completeness check: the input describes a report
// (its parameters, the rows of its three tables, numbers of any kind, not-a-numbers
// included) and a point at which the file is cut. The whole report, as the writer gives
// it, must read back as written; every shorter prefix must be refused, except one that
// ends exactly after a row of the last table (or after its heading), which no structure
// tells from a report with fewer octaves: that one must read as the report with only
// the rows before the cut.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The input, taken a little at a time; zeros once it runs out.
class Bytes {
public:
    Bytes(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    uint32_t next(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) value = value << 8 | (at_ < size_ ? data_[at_++] : 0u);
        return value;
    }
    bool done() const { return at_ >= size_; }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A float from four bytes: any float, infinities and not-a-numbers of either sign too.
double any_number(Bytes& bytes) { return static_cast<double>(std::bit_cast<float>(bytes.next(4))); }

std::vector<TableRow> rows_of(Bytes& bytes, int count, bool whole, bool octaves) {
    std::vector<TableRow> rows;
    for (int i = 0; i < count; ++i) {
        TableRow row{};
        row.x = octaves ? std::ldexp(1.0, i) : whole ? static_cast<double>(bytes.next(2) % 50000 + 1) : 1.0;
        row.mean = any_number(bytes);
        row.var = any_number(bytes);
        row.sd = any_number(bytes);
        rows.push_back(row);
    }
    return rows;
}

std::string written(const CommsimParameters& parameters, const ReportTables& tables, const std::string& name) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    if (out == nullptr) std::abort();
    if (!write_report(out, parameters, tables, name.c_str())) broken("write failed");
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

ReportRead read_text(const std::string& text, ReportFile& report) {
    if (text.empty()) {
        report = ReportFile{};
        return {ReportRead::not_a_report, "empty"};
    }
    std::FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (in == nullptr) std::abort();
    const ReportRead read = read_report_file(in, report);
    std::fclose(in);
    return read;
}

bool same_number(double a, double b) {
    // The writer shows six decimals: compare the text, which is what a reader can see.
    char x[512], y[512];
    std::snprintf(x, sizeof x, "%f", a);
    std::snprintf(y, sizeof y, "%f", b);
    return std::strcmp(x, y) == 0;
}

bool same_rows(const std::vector<TableRow>& read, const std::vector<TableRow>& written, std::size_t count) {
    if (read.size() != count || written.size() < count) return false;
    for (std::size_t i = 0; i < count; ++i)
        if (!same_number(read[i].x, written[i].x) || !same_number(read[i].mean, written[i].mean) ||
            !same_number(read[i].var, written[i].var) || !same_number(read[i].sd, written[i].sd))
            return false;
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes bytes(data, size);
    CommsimParameters parameters{static_cast<int32_t>(bytes.next(4)), static_cast<int32_t>(bytes.next(4)),
                                 static_cast<int32_t>(bytes.next(3)), static_cast<int32_t>(bytes.next(2)),
                                 static_cast<float>(bytes.next(2)) / 65536.0f};
    std::string name = "meta";
    for (uint32_t n = bytes.next(1) % 8; n > 0; --n) name += "ab .-_x9"[bytes.next(1) % 8];
    ReportTables tables;
    tables.rank_rows = rows_of(bytes, static_cast<int>(bytes.next(1) % 8), true, false);
    tables.class_rows = rows_of(bytes, static_cast<int>(bytes.next(1) % 8), true, false);
    tables.octave_rows = rows_of(bytes, static_cast<int>(bytes.next(1) % (octave_classes + 1)), false, true);
    const uint32_t cut_at = bytes.next(2);

    const std::string whole = written(parameters, tables, name);
    ReportFile report;
    if (read_text(whole, report).status != ReportRead::read) broken("a whole report is refused");
    if (!same_rows(report.tables.octave_rows, tables.octave_rows, tables.octave_rows.size()))
        broken("a whole report reads other octaves");

    // Where the last table's rows may end: after its heading and after each of its rows.
    const std::size_t heading = whole.rfind("abund_cls Mean Var SD\n");
    if (heading == std::string::npos) broken("no octave heading");
    std::vector<std::size_t> row_ends{heading + std::strlen("abund_cls Mean Var SD\n")};
    for (std::size_t at = row_ends.back(); at < whole.size(); ++at)
        if (whole[at] == '\n') row_ends.push_back(at + 1);

    const std::size_t cut = cut_at % whole.size();  // a proper prefix, 0 to size - 1
    const std::string prefix = whole.substr(0, cut);
    const ReportRead read = read_text(prefix, report);
    std::size_t rows_before = 0;
    bool at_a_row_end = false;
    for (std::size_t i = 0; i < row_ends.size(); ++i)
        if (row_ends[i] == cut) {
            at_a_row_end = true;
            rows_before = i;
        }
    if (!at_a_row_end) {
        if (read.status == ReportRead::read) broken("a report cut inside a line is accepted");
        if (read.status == ReportRead::not_a_report && read.fault.find('\n') != std::string::npos)
            broken("a fault that is not one line");
        return 0;
    }
    if (read.status != ReportRead::read) broken("a report that ends after a row of its last table is refused");
    if (!same_rows(report.tables.octave_rows, tables.octave_rows, rows_before))
        broken("a report cut after a row of its last table reads other rows");
    return 0;
}
