#include "analyses/community_input/community_input.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>

#include "core/text.h"
#include "neutralsim/errors.h"

namespace neutralsim {

const char* const expected_community_layouts =
    "expected whole numbers (the abundances, optionally after their count or a header line), a table with a "
    "count column (\"species,count\"), or a census (one species name per line, one line per individual)";

namespace {

// A line longer than this is no row of a community table; it is refused before it
// fills memory (a file of numbers on one line is read by the streaming reader instead).
constexpr std::size_t longest_line = 65536;

struct Line {
    std::size_t number;  // from 1, as an editor counts
    std::string text;    // trimmed
};

[[noreturn]] void refuse(const std::string& phrase, const std::string& value = {}) {
    throw DataError(phrase + "; " + expected_community_layouts, "", value);
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The non-blank lines of the stream, each trimmed; a byte-order mark (as spreadsheets
// write at the start of a CSV file) is dropped.
std::vector<Line> lines_of(std::FILE* in) {
    std::vector<Line> lines;
    std::string text;
    std::size_t number = 1;
    bool too_long = false;
    auto finish = [&] {
        if (too_long) refuse("line " + std::to_string(number) + " is longer than " + std::to_string(longest_line) +
                             " characters");
        std::string_view line = text;
        if (lines.empty() && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        line = trimmed(line);
        if (!line.empty()) lines.push_back({number, std::string(line)});
        text.clear();
        ++number;
    };
    for (int c = std::getc(in); c != EOF; c = std::getc(in)) {
        if (c == '\n') {
            finish();
        } else if (text.size() < longest_line) {
            text.push_back(static_cast<char>(c));
        } else {
            too_long = true;
            finish();
        }
    }
    if (std::ferror(in)) throw DataError(std::string("cannot be read: ") + std::strerror(errno), "");
    finish();
    return lines;
}

bool is_number(std::string_view field) { return parse_finite_double(trimmed(field)).has_value(); }

// The fields of a line separated by `delimiter` (blank: any run of white space). In a
// delimited line a field may be quoted ("Acer rubrum, L."), with "" for a quote; empty
// fields at the end of a line (a trailing comma) are dropped.
std::vector<std::string> fields_of(const std::string& line, char delimiter) {
    std::vector<std::string> fields;
    if (delimiter == ' ') {
        std::size_t k = 0;
        while (k < line.size()) {
            while (k < line.size() && std::isspace(static_cast<unsigned char>(line[k]))) ++k;
            const std::size_t start = k;
            while (k < line.size() && !std::isspace(static_cast<unsigned char>(line[k]))) ++k;
            if (k > start) fields.push_back(line.substr(start, k - start));
        }
        return fields;
    }
    std::string field;
    bool quoted = false;
    for (std::size_t k = 0; k < line.size(); ++k) {
        const char c = line[k];
        if (quoted) {
            if (c == '"' && k + 1 < line.size() && line[k + 1] == '"') {
                field.push_back('"');
                ++k;
            } else if (c == '"') {
                quoted = false;
            } else {
                field.push_back(c);
            }
        } else if (c == '"' && trimmed(field).empty()) {
            field.clear();
            quoted = true;
        } else if (c == delimiter) {
            fields.push_back(std::string(trimmed(field)));
            field.clear();
        } else {
            field.push_back(c);
        }
    }
    fields.push_back(std::string(trimmed(field)));
    while (!fields.empty() && fields.back().empty()) fields.pop_back();
    return fields;
}

// The delimiter of a table: a comma when any line holds one (a trailing comma may be
// all there is), else a semicolon or a tab when the first line holds one; blank
// otherwise.
char delimiter_of(const std::vector<Line>& lines) {
    for (const Line& line : lines)
        if (line.text.find(',') != std::string::npos) return ',';
    for (const char delimiter : {';', '\t'})
        if (lines[0].text.find(delimiter) != std::string::npos) return delimiter;
    return ' ';
}

bool is_count_name(const std::string& field) {
    static const char* const names[] = {"count",       "counts",    "abundance", "abundances", "n",
                                        "individuals", "frequency", "freq",      "number",     "total"};
    const std::string name = lowered(field);
    return std::any_of(std::begin(names), std::end(names), [&](const char* known) { return name == known; });
}

bool is_species_heading(const std::string& line) {
    static const char* const names[] = {"species", "species name", "taxon", "name", "scientific name", "sp", "code"};
    const std::string name = lowered(line);
    return std::any_of(std::begin(names), std::end(names), [&](const char* known) { return name == known; });
}

std::string quoted(const std::string& text) { return quoted_for_message(text); }

// Collects the counts, checking each and the total as it grows.
class Collector {
public:
    explicit Collector(int64_t largest_total) : largest_total_(largest_total) {}

    void add(const std::string& where, const std::string& field, const std::string* name) {
        const std::optional<double> value = parse_finite_double(field);
        if (!value) refuse(where + " " + quoted(field) + " is not a number", field);
        if (*value < 0) throw DataError(where + " " + quoted(field) + " is negative", "", field);
        if (*value != std::floor(*value)) throw DataError(where + " " + quoted(field) + " is not a whole number", "", field);
        if (*value > static_cast<double>(largest_total_)) throw DataError(where + " " + quoted(field) + " is " + beyond(), "", field);
        add_count(static_cast<int32_t>(*value), name);
    }

    void add_count(int32_t count, const std::string* name) {
        if (count == 0) return;
        input.community.individuals += count;
        if (input.community.individuals > largest_total_) throw DataError("holds " + beyond(), "");
        input.community.abundances.push_back(count);
        if (name) input.names.push_back(*name);
    }

    std::string beyond() const {
        return "more individuals than the fit handles (at most " + std::to_string(largest_total_) + " in all)";
    }

    CommunityInput input;

private:
    int64_t largest_total_;
};

CommunityInput finished(Collector& collector, std::string layout) {
    if (collector.input.community.abundances.empty()) throw DataError("holds no species (no abundance above 0)", "");
    collector.input.layout = std::move(layout);
    return std::move(collector.input);
}

std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// One field per line: a header and abundances, abundances with trailing commas, or a
// census. `names` are the whole lines (a census names may hold blanks).
CommunityInput single_column(const std::vector<Line>& lines, const std::vector<std::string>& values,
                             const CommunityInputOptions& options) {
    Collector collector(options.largest_total);
    std::size_t numbers = 0;
    for (std::size_t k = 1; k < values.size(); ++k) numbers += is_number(values[k]);
    const bool first_is_number = is_number(values[0]);
    if (values.size() == 1 && !first_is_number) refuse("holds only the line " + quoted(values[0]), values[0]);
    if (numbers == values.size() - 1 && (first_is_number || values.size() > 1)) {
        const std::size_t start = first_is_number ? 0 : 1;
        for (std::size_t k = start; k < values.size(); ++k)
            collector.add("line " + std::to_string(lines[k].number), values[k], nullptr);
        return finished(collector, start ? "a header line " + quoted(values[0]) + ", then " +
                                               plural(values.size() - 1, "abundance", "abundances") + ", one per line"
                                         : plural(values.size(), "abundance", "abundances") + ", one per line");
    }
    if (numbers == 0) {
        // A census: each line an individual of the species it names.
        const bool heading = values.size() > 1 && is_species_heading(lines[0].text);
        std::map<std::string, std::size_t> index;
        std::vector<int64_t> counts;
        std::vector<std::string> names;
        for (std::size_t k = heading ? 1 : 0; k < lines.size(); ++k) {
            const auto [at, added] = index.emplace(lines[k].text, names.size());
            if (added) {
                names.push_back(lines[k].text);
                counts.push_back(0);
            }
            if (++counts[at->second] > options.largest_total) throw DataError("holds " + collector.beyond(), "");
        }
        for (std::size_t s = 0; s < names.size(); ++s) collector.add_count(static_cast<int32_t>(counts[s]), &names[s]);
        const std::size_t individuals = lines.size() - (heading ? 1 : 0);
        return finished(collector, std::string("a census") +
                                       (heading ? " with a header line " + quoted(lines[0].text) : std::string()) +
                                       ", one individual per line: " +
                                       plural(individuals, "individual", "individuals") + " of " +
                                       plural(names.size(), "species", "species"));
    }
    // Numbers and names mixed: say where the first line of the other kind is.
    const bool mostly_numbers = 2 * numbers >= values.size() - 1;
    for (std::size_t k = 1; k < values.size(); ++k) {
        if (is_number(values[k]) != mostly_numbers) {
            refuse("line " + std::to_string(lines[k].number) + " " + quoted(values[k]) +
                       (mostly_numbers ? " is not a number" : " is a number among species names"),
                   values[k]);
        }
    }
    refuse("mixes numbers and names");
}

// The count column: by name or position as given, by a count's heading, or the only
// column of numbers. Sets `heading` when the first row is a header.
std::size_t count_column_of(const std::vector<std::vector<std::string>>& rows, const CommunityInputOptions& options,
                            bool& heading) {
    const std::vector<std::string>& first = rows[0];
    const std::string& chosen = options.count_column;
    if (!chosen.empty()) {
        if (chosen.find_first_not_of("0123456789") == std::string::npos) {
            const std::size_t position = std::stoul(chosen.size() > 9 ? std::string("0") : chosen);
            if (position < 1 || position > first.size())
                throw DataError("has no column " + chosen + " (its first line has " +
                                plural(first.size(), "column", "columns") + ")", "", chosen);
            heading = !is_number(first[position - 1]);
            return position - 1;
        }
        for (std::size_t c = 0; c < first.size(); ++c) {
            if (lowered(first[c]) == lowered(chosen)) {
                heading = true;
                return c;
            }
        }
        std::string headings;
        for (const std::string& field : first) headings += (headings.empty() ? "" : ", ") + quoted(field);
        throw DataError("has no column named " + quoted(chosen) + " (its first line: " + headings + ")", "", chosen);
    }
    for (std::size_t c = 0; c < first.size(); ++c) {
        if (is_count_name(first[c])) {
            heading = true;
            return c;
        }
    }
    // The columns of numbers below the first line; the first line is a header when it
    // has a name where they have numbers.
    std::vector<std::size_t> numeric;
    for (std::size_t c = 0; c < first.size(); ++c) {
        bool all = rows.size() > 1;
        for (std::size_t r = 1; r < rows.size() && all; ++r) all = c < rows[r].size() && is_number(rows[r][c]);
        if (all) numeric.push_back(c);
    }
    if (numeric.size() == 1) {
        heading = !is_number(first[numeric[0]]);
        return numeric[0];
    }
    if (numeric.empty()) refuse("has " + plural(first.size(), "column", "columns") + " but none of whole numbers to read as counts");
    std::string positions;
    for (const std::size_t c : numeric) positions += (positions.empty() ? "" : ", ") + std::to_string(c + 1);
    throw DataError("has several columns of numbers (" + positions +
                        "): head the one with the counts \"count\", or choose it by name or position", "");
}

// The column that names the species: the one headed so, else the first other than the
// counts that holds a name below the header, else the first other than the counts.
std::size_t name_column_of(const std::vector<std::vector<std::string>>& rows, std::size_t column, bool heading) {
    const std::vector<std::string>& first = rows[0];
    if (heading)
        for (std::size_t c = 0; c < first.size(); ++c)
            if (c != column && is_species_heading(first[c])) return c;
    for (std::size_t c = 0; c < first.size(); ++c) {
        if (c == column) continue;
        for (std::size_t r = heading ? 1 : 0; r < rows.size(); ++r)
            if (c < rows[r].size() && !is_number(rows[r][c])) return c;
    }
    return column == 0 ? 1 : 0;
}

// A table: one species per row.
CommunityInput table(const std::vector<Line>& lines, const std::vector<std::vector<std::string>>& rows,
                     const CommunityInputOptions& options) {
    bool heading = false;
    const std::size_t column = count_column_of(rows, options, heading);
    const std::size_t name_column = name_column_of(rows, column, heading);
    const bool named = name_column < rows[0].size();  // a table of one column names no species
    const std::string column_name = heading ? " (" + quoted(rows[0][column]) + ")" : "";
    Collector collector(options.largest_total);
    std::map<std::string, std::size_t> seen;
    for (std::size_t r = heading ? 1 : 0; r < rows.size(); ++r) {
        const std::string where = "line " + std::to_string(lines[r].number);
        if (rows[r].size() <= column)
            refuse(where + " has " + plural(rows[r].size(), "field", "fields") + ", no count in column " +
                   std::to_string(column + 1));
        const std::string name = name_column < rows[r].size() ? rows[r][name_column] : std::string();
        if (named && !name.empty()) {
            const auto [at, added] = seen.emplace(name, lines[r].number);
            if (!added)
                refuse(where + " names species " + quoted(name) + " again (first on line " +
                           std::to_string(at->second) + "); a table has one row per species",
                       name);
        }
        collector.add(where + ", column " + std::to_string(column + 1) + column_name + ",", rows[r][column],
                      named ? &name : nullptr);
    }
    const std::size_t species = rows.size() - (heading ? 1 : 0);
    return finished(collector, std::string("a table ") + (heading ? "with" : "without") + " a header line, " +
                                   plural(species, "row", "rows") + ", counts in column " +
                                   std::to_string(column + 1) + column_name);
}

// The layouts other than plain whole numbers, read line by line from the start.
CommunityInput read_lines(std::FILE* in, const CommunityInputOptions& options) {
    const std::vector<Line> lines = lines_of(in);
    if (lines.empty()) throw DataError("is empty; it must hold the abundances of the species", "");
    const char delimiter = delimiter_of(lines);
    std::vector<std::vector<std::string>> rows;
    std::size_t widest = 0;
    for (const Line& line : lines) {
        rows.push_back(fields_of(line.text, delimiter));
        widest = std::max(widest, rows.back().size());
    }
    if (widest == 1 && options.count_column.empty()) {
        std::vector<std::string> values;
        for (const auto& row : rows) values.push_back(row.empty() ? std::string() : row[0]);
        return single_column(lines, values, options);
    }
    if (delimiter == ' ' && options.count_column.empty()) {
        // Blank-separated: "NAME COUNT" rows (the name may hold blanks) when every row
        // but a header ends in a number; otherwise whole lines name species (a census).
        std::size_t ending_in_number = 0;
        for (std::size_t r = 1; r < rows.size(); ++r) ending_in_number += is_number(rows[r].back());
        if (ending_in_number == 0 && !is_number(rows[0].back())) {
            std::vector<std::string> values;
            for (const Line& line : lines) values.push_back(line.text);
            return single_column(lines, values, options);
        }
        std::vector<std::vector<std::string>> pairs;
        for (const auto& row : rows) {
            std::string name;
            for (std::size_t k = 0; k + 1 < row.size(); ++k) name += (k ? " " : "") + row[k];
            pairs.push_back(row.size() > 1 ? std::vector<std::string>{name, row.back()} : row);
        }
        return table(lines, pairs, options);
    }
    return table(lines, rows, options);
}

// The streaming reader's faults that another layout may explain: an entry that is no
// number (a name, a header, "12,"), or one longer than any number (a long table row).
bool is_not_a_number_fault(const DataError& error) {
    const std::string_view phrase = error.what();
    return phrase.find("\" is not a number") != std::string_view::npos ||
           phrase.find("longer than any number") != std::string_view::npos;
}

}  // namespace

CommunityInput read_community_input(std::FILE* in, const CommunityInputOptions& options) {
    const long start = std::ftell(in);
    if (options.count_column.empty()) {
        // Whole numbers are read as a stream (a file of them may be long); only text that
        // is not a number sends the reader to the other layouts, from the start.
        try {
            CommunityInput input;
            input.community = read_community(in);
            if (input.community.individuals > options.largest_total)
                throw DataError("holds more individuals than the fit handles (at most " +
                                    std::to_string(options.largest_total) + " in all)", "");
            input.layout = input.community.counted ? "a count of species, then their abundances"
                                                   : "abundances without a count";
            return input;
        } catch (const DataError& error) {
            if (!is_not_a_number_fault(error)) throw DataError(error.what(), "");
            std::clearerr(in);
            if (start < 0 || std::fseek(in, start, SEEK_SET) != 0) {
                // A stream read once (a pipe): the other layouts cannot be tried.
                const bool no_number = std::string_view(error.what()).find("\" is not a number") != std::string_view::npos;
                throw DataError(std::string(error.what()) + (no_number ? std::string("; ") + expected_community_layouts : ""), "");
            }
        }
    }
    return read_lines(in, options);
}

CommunityInput read_community_input_file(const std::string& name, const CommunityInputOptions& options) {
    std::FILE* in = std::fopen(name.c_str(), "r");
    if (in == nullptr) {
        const std::string reason = std::strerror(errno);
        throw FileError("error opening file " + name + ": " + reason, name, reason);
    }
    try {
        CommunityInput input = read_community_input(in, options);
        std::fclose(in);
        return input;
    } catch (const DataError& error) {
        // A read that failed (a folder, a device error) ends the entries early: say so
        // rather than what the entries read so far looked like.
        if (std::ferror(in)) {
            const std::string reason = std::strerror(errno);
            std::fclose(in);
            throw FileError("error reading file " + name + ": " + reason, name, reason);
        }
        std::fclose(in);
        throw DataError("community file " + name + " " + error.what(), name, error.value());
    }
}

}  // namespace neutralsim
