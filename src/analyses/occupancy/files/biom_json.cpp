// BIOM 1.0 (JSON): rows (taxa) and columns (samples) by id, and the data as sparse
// [row, column, value] triples or dense rows. The file is parsed as a stream of events
// (nlohmann-json's SAX interface), so only the ids and the non-zero entries are kept,
// whatever order the members come in.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "neutralsim/errors.h"
#include "analyses/occupancy/files/table_readers.h"

#ifdef NEUTRALSIM_HAVE_JSON
#include <nlohmann/json.hpp>
#endif

namespace neutralsim {

#ifndef NEUTRALSIM_HAVE_JSON

bool reads_biom_json() { return false; }

TableFile occupancy_files::read_biom_json(std::FILE*, const std::string& path) {
    throw DataError(path + ": is a JSON file (BIOM 1.0), and this build reads no JSON; convert it to delimited text",
                    path);
}

#else

bool reads_biom_json() { return true; }

namespace {

using json = nlohmann::json;

// The parser's complaint as a phrase: its last part, after the library's prefixes.
std::string json_error(std::size_t position, const nlohmann::detail::exception& e) {
    std::string what = e.what();
    if (const size_t colon = what.rfind(": "); colon != std::string::npos) what = what.substr(colon + 2);
    return "is not valid JSON at byte " + std::to_string(position) + ": " + what;
}

// Where the parser is: the top-level member, the depth of nesting, and the position
// inside the data's inner arrays.
class BiomEvents : public nlohmann::json_sax<json> {
public:
    explicit BiomEvents(std::string path) : path_(std::move(path)) {}

    bool null() override { return value(0, false); }
    bool boolean(bool) override { return value(0, false); }
    bool number_integer(number_integer_t v) override { return value(static_cast<double>(v), true); }
    bool number_unsigned(number_unsigned_t v) override { return value(static_cast<double>(v), true); }
    bool number_float(number_float_t v, const string_t&) override { return value(v, true); }
    bool binary(binary_t&) override { return value(0, false); }
    bool string(string_t& v) override {
        if (depth_ == 1 && member_ == "matrix_type") matrix_type_ = v;
        if (depth_ == 1 && member_ == "type") type_ = v;
        if (depth_ == 3 && (member_ == "rows" || member_ == "columns") && inner_key_ == "id") {
            (member_ == "rows" ? rows_ : columns_).push_back(v);
            ++ids_in_object_;
        }
        if (member_ == "data") return fail("holds text \"" + v.substr(0, 40) + "\" in its data");
        return true;
    }
    bool start_object(std::size_t) override {
        ++depth_;
        if (depth_ == 1) seen_object_ = true;
        if (depth_ == 3) ids_in_object_ = 0;
        return true;
    }
    bool key(string_t& k) override {
        if (depth_ == 1) member_ = k;
        if (depth_ == 3) inner_key_ = k;
        return true;
    }
    bool end_object() override {
        if (depth_ == 3 && (member_ == "rows" || member_ == "columns") && ids_in_object_ != 1)
            return fail("has an entry of " + member_ + " without one text id");
        if (depth_ == 3) inner_key_.clear();
        --depth_;
        if (depth_ == 1) member_.clear();
        return true;
    }
    bool start_array(std::size_t) override {
        ++depth_;
        if (member_ == "data" && depth_ == 3) {
            position_ = 0;
            ++inner_arrays_;
        }
        if (member_ == "data" && depth_ > 3) return fail("nests arrays deeper than a table in its data");
        return true;
    }
    bool end_array() override {
        if (member_ == "data" && depth_ == 3) {
            if (dense_) {
                if (dense_width_ < 0) dense_width_ = position_;
                if (position_ != dense_width_)
                    return fail("has dense data rows of " + std::to_string(dense_width_) + " and " +
                                std::to_string(position_) + " values");
            } else if (position_ != 3) {
                return fail("has a sparse data entry of " + std::to_string(position_) +
                            " values (expected [row, column, value])");
            }
        }
        --depth_;
        if (depth_ == 1) member_.clear();
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
        message_ = json_error(position, e);
        return false;
    }

    // Before the data: whether it is dense, when the file says so first.
    void expect_dense(bool dense) { dense_ = dense; }

    std::string path_, message_;
    std::string member_, inner_key_, matrix_type_, type_;
    std::vector<std::string> rows_, columns_;
    std::vector<double> shape_;
    // Sparse: [row, column, value] per non-zero entry. Dense: the non-zero values with
    // their row and column.
    std::vector<CountEntry> entries_;
    int64_t inner_arrays_ = 0;
    int64_t dense_width_ = -1;
    bool seen_object_ = false;

private:
    bool fail(const std::string& what) {
        message_ = what;
        return false;
    }
    bool value(double v, bool number) {
        if (depth_ == 2 && member_ == "shape") {
            if (!number) return fail("has a shape that is not two numbers");
            shape_.push_back(v);
            return true;
        }
        if (member_ != "data") return true;
        if (depth_ != 3 || !number) return fail("has data that are not arrays of numbers");
        const int64_t row = inner_arrays_ - 1;
        if (dense_) {
            if (v != 0) entries_.push_back({static_cast<int32_t>(row), static_cast<int32_t>(position_), v});
        } else {
            if (position_ == 0) entries_.push_back({0, 0, 0});
            CountEntry& e = entries_.back();
            if (position_ < 2 && !(v >= 0 && v < 2147483648.0 && v == std::floor(v)))
                return fail("has data entry " + std::to_string(row + 1) + " with index " + std::to_string(v) +
                            " that is not a whole number >= 0");
            if (position_ == 0) e.taxon = static_cast<int32_t>(v);
            if (position_ == 1) e.sample = static_cast<int32_t>(v);
            if (position_ == 2) e.count = v;
        }
        ++position_;
        return true;
    }

    int depth_ = 0;
    int64_t position_ = 0;
    int ids_in_object_ = 0;
    bool dense_ = false;
};

// The value of "matrix_type", found by a first pass of events that stops at it: the
// data's shape depends on it, and it may come after the data.
class MatrixType : public nlohmann::json_sax<json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool string(string_t& v) override {
        if (depth_ == 1 && at_member_) {
            type = v;
            return false;  // found: stop here
        }
        return true;
    }
    bool start_object(std::size_t) override { return ++depth_, at_member_ = false, true; }
    bool key(string_t& k) override { return at_member_ = depth_ == 1 && k == "matrix_type", true; }
    bool end_object() override { return --depth_, at_member_ = false, true; }
    bool start_array(std::size_t) override { return ++depth_, at_member_ = false, true; }
    bool end_array() override { return --depth_, true; }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
        error = json_error(position, e);
        return false;
    }
    std::string type, error;

private:
    int depth_ = 0;
    bool at_member_ = false;
};

}  // namespace

TableFile occupancy_files::read_biom_json(std::FILE* file, const std::string& path) {
    auto fault = [&](const std::string& what) { return DataError(path + ": " + what, path); };
    MatrixType first;
    json::sax_parse(file, &first);
    if (first.type.empty() && !first.error.empty()) throw fault(first.error);
    if (first.type != "sparse" && first.type != "dense")
        throw fault(first.type.empty() ? "has no matrix_type (not a BIOM 1.0 table)"
                                       : "has matrix_type \"" + first.type.substr(0, 40) +
                                             "\" (expected sparse or dense)");
    std::rewind(file);
    BiomEvents events(path);
    events.expect_dense(first.type == "dense");
    if (!json::sax_parse(file, &events))
        throw fault(events.message_.empty() ? "cannot be parsed as JSON" : events.message_);
    if (events.rows_.empty()) throw fault("has no rows (not a BIOM 1.0 table, or one without taxa)");
    if (events.columns_.empty()) throw fault("has no columns (not a BIOM 1.0 table, or one without samples)");
    if (events.shape_.size() == 2 && (events.shape_[0] != static_cast<double>(events.rows_.size()) ||
                                      events.shape_[1] != static_cast<double>(events.columns_.size())))
        throw fault("has shape [" + std::to_string(static_cast<int64_t>(events.shape_[0])) + ", " +
                    std::to_string(static_cast<int64_t>(events.shape_[1])) + "] but " +
                    std::to_string(events.rows_.size()) + " rows and " + std::to_string(events.columns_.size()) +
                    " columns");
    if (first.type == "dense" && (events.inner_arrays_ != static_cast<int64_t>(events.rows_.size()) ||
                                  events.dense_width_ != static_cast<int64_t>(events.columns_.size())))
        throw fault("has dense data of " + std::to_string(events.inner_arrays_) + " rows of " +
                    std::to_string(std::max<int64_t>(events.dense_width_, 0)) + " values for " +
                    std::to_string(events.rows_.size()) + " rows and " + std::to_string(events.columns_.size()) +
                    " columns");
    TableFile result;
    result.format = "BIOM 1.0 (JSON)";
    result.orientation = Orientation::taxa_by_samples;
    result.orientation_note = "orientation from the file: rows (taxa) x columns (samples)";
    try {
        result.table = count_table_from_entries(std::move(events.rows_), std::move(events.columns_),
                                                std::move(events.entries_));
    } catch (const DataError& e) {
        throw fault(e.what());
    }
    check_unique(result.table.taxa, "taxon", path);
    check_unique(result.table.samples, "sample", path);
    return result;
}

#endif

}  // namespace neutralsim
