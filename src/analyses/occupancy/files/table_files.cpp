// The delimited-text reader of count tables, and the choice of reader by a file's first
// bytes (see include/neutralsim/occupancy_files.h).
#include "analyses/occupancy/files/table_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "neutralsim/errors.h"
#include "analyses/occupancy/files/table_readers.h"

namespace neutralsim {

const char* orientation_name(Orientation orientation) {
    switch (orientation) {
        case Orientation::taxa_by_samples: return "taxa x samples";
        case Orientation::samples_by_taxa: return "samples x taxa";
        case Orientation::detect: break;
    }
    return "detect";
}

namespace occupancy_files {

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text.substr(0, 60)) out += (static_cast<unsigned char>(c) < 32 ? '?' : c);
    if (text.size() > 60) out += "...";
    return out + "\"";
}

void check_unique(const std::vector<std::string>& names, const std::string& what, const std::string& path) {
    std::unordered_map<std::string_view, size_t> seen;
    seen.reserve(names.size());
    for (size_t k = 0; k < names.size(); ++k) {
        const auto [place, fresh] = seen.emplace(names[k], k);
        if (!fresh)
            throw DataError(path + ": " + what + " " + quoted(names[k]) + " appears twice (" + what + "s " +
                                std::to_string(place->second + 1) + " and " + std::to_string(k + 1) + ")",
                            path, names[k]);
    }
}

}  // namespace occupancy_files

namespace {

using occupancy_files::quoted;

// Lines of a file through one buffer, refilled by fread: a line is a view into the
// buffer, valid until the next call. The buffer grows to hold the longest line.
class LineReader {
public:
    // A line of a million taxa of five-digit counts is 6 MB; a line beyond this is no
    // table, and its buffer would grow with the file.
    static constexpr size_t longest_line = size_t{1} << 28;

    // `start`: bytes already read from the file, which the lines begin with.
    LineReader(std::FILE* file, std::string path, std::string_view start)
        : file_(file), path_(std::move(path)), buffer_(std::max<size_t>(1 << 20, start.size())) {
        std::memcpy(buffer_.data(), start.data(), start.size());
        filled_ = start.size();
    }

    bool next(std::string_view& line) {
        for (;;) {
            if (const void* end = std::memchr(buffer_.data() + begin_, '\n', filled_ - begin_)) {
                const size_t stop = static_cast<const char*>(end) - buffer_.data();
                line = std::string_view(buffer_.data() + begin_, stop - begin_);
                begin_ = stop + 1;
                return strip(line);
            }
            if (eof_) {
                if (begin_ == filled_) return false;
                line = std::string_view(buffer_.data() + begin_, filled_ - begin_);
                begin_ = filled_;
                return strip(line);
            }
            refill();
        }
    }

private:
    static bool strip(std::string_view& line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return true;
    }
    void refill() {
        std::memmove(buffer_.data(), buffer_.data() + begin_, filled_ - begin_);
        filled_ -= begin_;
        begin_ = 0;
        if (filled_ == buffer_.size()) {
            if (buffer_.size() >= longest_line)
                throw DataError(path_ + ": has a line longer than " + std::to_string(longest_line) +
                                    " bytes (not a count table, or one with a line break missing)",
                                path_);
            buffer_.resize(buffer_.size() * 2);
        }
        const size_t got = std::fread(buffer_.data() + filled_, 1, buffer_.size() - filled_, file_);
        if (got == 0) {
            if (std::ferror(file_)) throw FileError(path_ + ": cannot be read: " + std::strerror(errno), path_,
                                                    std::strerror(errno));
            eof_ = true;
        }
        filled_ += got;
    }

    std::FILE* file_;
    std::string path_;
    std::vector<char> buffer_;
    size_t begin_ = 0, filled_ = 0;
    bool eof_ = false;
};

// The cells of one line: plain, or quoted with "" for a quote inside.
class Cells {
public:
    Cells(std::string_view line, char separator) : line_(line), separator_(separator) {}
    bool done() const { return at_ > line_.size(); }
    // The next cell; `quoted_text` holds it when it needed unquoting. Returns false on a
    // quote left open or text after a closing quote.
    bool next(std::string_view& cell, std::string& unquoted) {
        if (at_ >= line_.size() || line_[at_] != '"') {
            size_t stop = line_.find(separator_, at_);
            if (stop == std::string_view::npos) stop = line_.size();
            cell = line_.substr(at_, stop - at_);
            at_ = stop + 1;
            return true;
        }
        unquoted.clear();
        size_t k = at_ + 1;
        for (;;) {
            if (k >= line_.size()) return false;
            if (line_[k] == '"') {
                if (k + 1 < line_.size() && line_[k + 1] == '"') {
                    unquoted += '"';
                    k += 2;
                    continue;
                }
                ++k;
                break;
            }
            unquoted += line_[k++];
        }
        if (k < line_.size() && line_[k] != separator_) return false;
        at_ = k + 1;
        cell = unquoted;
        return true;
    }

private:
    std::string_view line_;
    char separator_;
    size_t at_ = 0;
};

std::string trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

// A count: a whole number of reads >= 0, written as an integer or a decimal ("12",
// "12.0", "1.2e1"). Returns false when the cell is anything else.
bool parse_count(std::string_view cell, double& value) {
    while (!cell.empty() && cell.front() == ' ') cell.remove_prefix(1);
    while (!cell.empty() && cell.back() == ' ') cell.remove_suffix(1);
    if (cell.empty() || cell.size() > 40) return false;
    // Most cells are short integers: read them digit by digit.
    if (cell.size() <= 15 && std::all_of(cell.begin(), cell.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        int64_t v = 0;
        for (const char c : cell) v = v * 10 + (c - '0');
        value = static_cast<double>(v);
        return true;
    }
    const char* first = cell.data();
    if (*first == '+') ++first;
    const auto [end, error] = std::from_chars(first, cell.data() + cell.size(), value);
    return error == std::errc() && end == cell.data() + cell.size() && std::isfinite(value) && value >= 0 &&
           value == std::floor(value) && value <= 9007199254740992.0;
}

bool is_annotation_column(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "taxonomy" || lower == "consensus lineage" || lower == "consensuslineage";
}

TableFile read_delimited(std::FILE* file, const std::string& path, const TableReadOptions& options,
                         std::string_view head) {
    LineReader lines(file, path, head);
    std::string_view line;
    int64_t line_number = 0;
    auto fault = [&](const std::string& what, int64_t column, std::string_view value) {
        std::string where = path + ": line " + std::to_string(line_number);
        if (column > 0) where += ", column " + std::to_string(column);
        return DataError(where + ": " + what, path, std::string(value));
    };

    // The header: the first line that is not a comment.
    bool have_header = false;
    while (lines.next(line)) {
        ++line_number;
        if (line_number == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        if (line.empty()) continue;
        if (line.front() == '#' && line.find('\t') == std::string_view::npos && line.find(',') == std::string_view::npos)
            continue;
        have_header = true;
        break;
    }
    if (!have_header) throw DataError(path + ": holds no header line of names", path);
    const char separator = line.find('\t') != std::string_view::npos ? '\t' : ',';
    std::vector<std::string> columns;
    std::string unquoted;
    {
        Cells cells(line, separator);
        std::string_view cell;
        int64_t column = 0;
        while (!cells.done()) {
            ++column;
            if (!cells.next(cell, unquoted)) throw fault("a quoted name is not closed where its cell ends", column, {});
            if (column > 1) {
                std::string name = trimmed(cell);
                if (name.empty()) throw fault("the header has an empty name", column, {});
                columns.push_back(std::move(name));
            }
        }
    }
    const bool annotation = !columns.empty() && is_annotation_column(columns.back());
    if (annotation) columns.pop_back();
    if (columns.empty()) throw fault("the header names no column of counts after the first", 0, {});
    if (columns.size() > static_cast<size_t>(INT32_MAX)) throw fault("the header has too many columns", 0, {});
    const int64_t width = static_cast<int64_t>(columns.size()) + 1 + (annotation ? 1 : 0);

    // The lines: each row's non-zero counts, columns in order, so the rows are the
    // major dimension of the compressed table whichever way the table runs.
    std::vector<std::string> rows;
    std::vector<int64_t> start{0};
    std::vector<int32_t> index;
    std::vector<double> count;
    while (lines.next(line)) {
        ++line_number;
        if (line.empty()) continue;
        Cells cells(line, separator);
        std::string_view cell;
        if (!cells.next(cell, unquoted)) throw fault("a quoted name is not closed where its cell ends", 1, {});
        std::string name = trimmed(cell);
        if (name.empty()) throw fault("the name in the first column is empty", 1, {});
        int64_t column = 1;
        while (!cells.done()) {
            ++column;
            if (column > width)
                throw fault("has more cells than the header's " + std::to_string(width), column, {});
            if (!cells.next(cell, unquoted)) throw fault("a quoted cell is not closed where it ends", column, {});
            if (annotation && column == width) break;
            if (cell.size() == 1 && cell[0] == '0') continue;
            double value;
            if (!parse_count(cell, value))
                throw fault(quoted(cell) + " is not a whole number of reads >= 0 (" + quoted(name) + ", " +
                                quoted(columns[column - 2]) + ")",
                            column, cell);
            if (value == 0) continue;
            index.push_back(static_cast<int32_t>(column - 2));
            count.push_back(value);
        }
        // A line may end before its annotation cell.
        if (column < width - (annotation ? 1 : 0))
            throw fault("has " + std::to_string(column) + " cells, the header " + std::to_string(width), 0, {});
        rows.push_back(std::move(name));
        start.push_back(static_cast<int64_t>(index.size()));
        if (rows.size() > static_cast<size_t>(INT32_MAX)) throw fault("the table has too many lines", 0, {});
    }
    if (rows.empty()) throw DataError(path + ": holds a header but no line of counts", path);

    TableFile result;
    result.format = "delimited text";
    const auto nrows = static_cast<int64_t>(rows.size()), ncolumns = static_cast<int64_t>(columns.size());
    Orientation orientation = options.orientation;
    if (orientation == Orientation::detect) {
        orientation = nrows >= ncolumns ? Orientation::taxa_by_samples : Orientation::samples_by_taxa;
        result.orientation_note = "orientation detected: " + std::to_string(nrows) + " lines x " +
                                  std::to_string(ncolumns) + " columns, taxa taken as the longer dimension (" +
                                  (nrows >= ncolumns ? "lines" : "columns") + "); state it to override";
    } else {
        result.orientation_note = std::string("orientation as stated: ") + orientation_name(orientation);
    }
    result.orientation = orientation;
    CountTable& table = result.table;
    if (orientation == Orientation::taxa_by_samples) {
        table.compression = Compression::by_taxon;
        table.taxa = std::move(rows);
        table.samples = std::move(columns);
    } else {
        table.compression = Compression::by_sample;
        table.samples = std::move(rows);
        table.taxa = std::move(columns);
    }
    table.start = std::move(start);
    table.index = std::move(index);
    table.count = std::move(count);
    occupancy_files::check_unique(table.taxa, "taxon", path);
    occupancy_files::check_unique(table.samples, "sample", path);
    return result;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

TableFile read_count_table(const std::string& path, const TableReadOptions& options) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) throw FileError(path + ": cannot be opened: " + std::strerror(errno), path, std::strerror(errno));
    unsigned char head[8] = {};
    const size_t got = std::fread(head, 1, sizeof head, file.get());
    if (got == 0 && std::ferror(file.get()))
        throw FileError(path + ": cannot be read: " + std::strerror(errno), path, std::strerror(errno));
    static constexpr unsigned char hdf5_signature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
    if (got == 8 && std::memcmp(head, hdf5_signature, 8) == 0) {
        file.reset();
        return occupancy_files::read_biom_hdf5(path);
    }
    size_t first = got >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF ? 3 : 0;  // a byte-order mark
    while (first < got && (head[first] == ' ' || head[first] == '\t' || head[first] == '\r' || head[first] == '\n'))
        ++first;
    if (first < got && head[first] == '{') {
        // The JSON reader reads the file twice; a pipe cannot be read again.
        if (std::fseek(file.get(), 0, SEEK_SET) != 0)
            throw FileError(path + ": is BIOM 1.0 (JSON) in a pipe, which cannot be read twice; give it as a file",
                            path, std::strerror(errno));
        return occupancy_files::read_biom_json(file.get(), path);
    }
    if (got == 0) throw DataError(path + ": is empty", path);
    // Text is read once, from the bytes already taken on, so it may come from a pipe.
    return read_delimited(file.get(), path, options,
                          std::string_view(reinterpret_cast<const char*>(head), got));
}

}  // namespace neutralsim
