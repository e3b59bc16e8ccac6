// The sites x species table and its readers: one set of checks for a CSV file and for
// numbers handed over (an R matrix), so that both refuse the same tables in the same
// words.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "neutralsim/errors.h"
#include "neutralsim/sites.h"

namespace neutralsim {

int64_t SitesTable::individuals(std::size_t site) const {
    int64_t total = 0;
    for (std::size_t s = 0; s < species.size(); ++s) total += count(site, s);
    return total;
}

std::vector<int32_t> SitesTable::abundances(std::size_t site) const {
    std::vector<int32_t> present;
    for (std::size_t s = 0; s < species.size(); ++s)
        if (count(site, s) > 0) present.push_back(count(site, s));
    return present;
}

namespace {

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

void check_names(const std::vector<std::string>& names, const char* what) {
    std::set<std::string> seen;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty())
            throw DataError(std::string(what) + " " + std::to_string(i + 1) + " has no name", std::to_string(i + 1));
        if (!seen.insert(names[i]).second)
            throw DataError(std::string(what) + " " + quoted(names[i]) + " appears twice", names[i]);
    }
}

// A count as a number: whole, finite, from 0 to the site limit.
int32_t checked_count(double value, const std::string& text, const std::string& site, const std::string& species) {
    const std::string where = "site " + quoted(site) + ", species " + quoted(species);
    if (std::isnan(value)) throw DataError(where + ": " + text + " is not a number", site, text);
    if (value < 0) throw DataError(where + ": " + text + " is negative", site, text);
    if (!std::isfinite(value) || value != std::floor(value))
        throw DataError(where + ": " + text + " is not a whole number", site, text);
    if (value > static_cast<double>(sites_max_site_individuals))
        throw ResourceError(where + ": " + text + " is more individuals than a site may hold (at most " +
                                std::to_string(sites_max_site_individuals) + ")",
                            site, text);
    return static_cast<int32_t>(value);
}

void check_size(std::size_t sites, std::size_t species) {
    if (species == 0) throw DataError("the table has no species column", "species");
    if (sites > 0 && static_cast<double>(sites) * static_cast<double>(species) > static_cast<double>(sites_max_cells))
        throw ResourceError("the table has " + std::to_string(sites) + " sites x " + std::to_string(species) +
                                " species, more cells than accepted (" + std::to_string(sites_max_cells) + ")",
                            "table");
}

// Drops the sites without individuals (with a note each), and refuses what is left
// when it is fewer than two sites or a site beyond the fit's limit.
SitesRead finish(SitesTable table) {
    SitesRead read;
    SitesTable& kept = read.table;
    kept.species = std::move(table.species);
    const std::size_t n = kept.species.size();
    for (std::size_t k = 0; k < table.sites.size(); ++k) {
        const int64_t total = [&] {
            int64_t t = 0;
            for (std::size_t s = 0; s < n; ++s) t += table.counts[k * n + s];
            return t;
        }();
        if (total == 0) {
            read.notes.push_back("site " + quoted(table.sites[k]) + " holds no individual and was left out");
            continue;
        }
        if (total > sites_max_site_individuals)
            throw ResourceError("site " + quoted(table.sites[k]) + " holds " + std::to_string(total) +
                                    " individuals, more than the fit handles (at most " +
                                    std::to_string(sites_max_site_individuals) + ")",
                                table.sites[k], std::to_string(total));
        kept.sites.push_back(std::move(table.sites[k]));
        kept.counts.insert(kept.counts.end(), table.counts.begin() + static_cast<std::ptrdiff_t>(k * n),
                           table.counts.begin() + static_cast<std::ptrdiff_t>((k + 1) * n));
    }
    if (kept.sites.size() < 2)
        throw DataError(kept.sites.empty() ? "the table holds no site with individuals"
                                           : "the table holds a single site with individuals (" +
                                                 quoted(kept.sites[0]) +
                                                 "); several sites are needed (fit one site as one community)",
                        "sites");
    return read;
}

// Splits CSV text into records of fields (RFC 4180 quoting; CR LF or LF line ends).
class CsvReader {
public:
    explicit CsvReader(std::string_view text) : text_(text) {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;  // a byte-order mark
    }
    bool done() const { return pos_ >= text_.size(); }
    int64_t line() const { return line_; }
    std::vector<std::string> record() {
        const int64_t first_line = line_;
        std::vector<std::string> fields;
        std::string field;
        bool quoted_field = false;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (quoted_field) {
                if (c == '"') {
                    if (pos_ < text_.size() && text_[pos_] == '"') {
                        field += '"';
                        ++pos_;
                    } else {
                        quoted_field = false;
                    }
                } else {
                    if (c == '\n') ++line_;
                    field += c;
                }
            } else if (c == '"' && field.empty()) {
                quoted_field = true;
            } else if (c == ',') {
                fields.push_back(std::move(field));
                field.clear();
            } else if (c == '\n' || c == '\r') {
                if (c == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
                ++line_;
                fields.push_back(std::move(field));
                return fields;
            } else {
                field += c;
            }
        }
        if (quoted_field) throw DataError("line " + std::to_string(first_line) + ": a quoted field is not closed", "table");
        fields.push_back(std::move(field));
        ++line_;
        return fields;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    int64_t line_ = 1;
};

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// A cell as a number, or not a number when it is not one written in full.
double cell_value(const std::string& text) {
    if (text.empty() || text.size() > 64) return std::nan("");
    const char c0 = text[0];
    if (!(std::isdigit(static_cast<unsigned char>(c0)) || c0 == '+' || c0 == '-' || c0 == '.')) return std::nan("");
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return std::nan("");
    return v;
}

}  // namespace

SitesRead parse_sites_csv(std::string_view text) {
    if (static_cast<int64_t>(text.size()) > sites_max_file_bytes)
        throw ResourceError("the table is larger than accepted (" + std::to_string(sites_max_file_bytes) + " bytes)",
                            "table");
    CsvReader reader(text);
    if (reader.done()) throw DataError("the table is empty; it needs a header row of species names", "table");
    std::vector<std::string> header = reader.record();
    for (auto& name : header) name = trimmed(name);
    if (header.size() < 2) throw DataError("the table has no species column", "species");
    std::vector<std::string> species(header.begin() + 1, header.end());
    check_names(species, "species");
    const std::size_t n = species.size();
    check_size(1, n);
    SitesTable table;
    table.species = std::move(species);
    while (!reader.done()) {
        const int64_t line = reader.line();
        std::vector<std::string> fields = reader.record();
        if (fields.size() == 1 && trimmed(fields[0]).empty()) continue;  // a blank line
        const std::string site = trimmed(fields[0]);
        if (fields.size() != n + 1)
            throw DataError("line " + std::to_string(line) + " (site " + quoted(site) + ") has " +
                                std::to_string(fields.size() - 1) + " counts for " + std::to_string(n) + " species",
                            site);
        check_size(table.sites.size() + 1, n);
        table.sites.push_back(site);
        if (site.empty()) check_names(table.sites, "site");
        for (std::size_t s = 0; s < n; ++s) {
            const std::string cell = trimmed(fields[s + 1]);
            table.counts.push_back(checked_count(cell_value(cell), quoted(cell), site, table.species[s]));
        }
    }
    check_names(table.sites, "site");
    return finish(std::move(table));
}

SitesRead read_sites_csv(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) throw FileError("cannot open " + path + ": " + std::strerror(errno), path, std::strerror(errno));
    std::string text;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        if (static_cast<int64_t>(text.size() + got) > sites_max_file_bytes)
            throw ResourceError(path + " is larger than accepted (" + std::to_string(sites_max_file_bytes) + " bytes)",
                                path);
        text.append(buffer, got);
    }
    if (std::ferror(file.get())) throw FileError("cannot read " + path + ": " + std::strerror(errno), path);
    return parse_sites_csv(text);
}

SitesRead sites_table(std::vector<std::string> sites, std::vector<std::string> species,
                      const std::vector<double>& counts_by_row) {
    check_size(sites.size(), species.size());
    if (counts_by_row.size() != sites.size() * species.size())
        throw DataError("the counts do not fill " + std::to_string(sites.size()) + " sites x " +
                            std::to_string(species.size()) + " species",
                        "counts");
    check_names(sites, "site");
    check_names(species, "species");
    SitesTable table;
    table.counts.reserve(counts_by_row.size());
    for (std::size_t k = 0; k < sites.size(); ++k)
        for (std::size_t s = 0; s < species.size(); ++s) {
            const double v = counts_by_row[k * species.size() + s];
            char text[64];
            std::snprintf(text, sizeof text, "%.15g", v);
            table.counts.push_back(checked_count(v, quoted(text), sites[k], species[s]));
        }
    table.sites = std::move(sites);
    table.species = std::move(species);
    return finish(std::move(table));
}

}  // namespace neutralsim
