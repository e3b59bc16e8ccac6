#include "common/metafile.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "common/answers.h"
#include "common/failure.h"

bool write_metacommunity(std::FILE* out, int32_t count, const float* values) {
    bool ok = std::fprintf(out, "%d\n", count) >= 0;
    for (int32_t k = 0; k < count; ++k)
        ok = std::fprintf(out, "%f\n", static_cast<double>(values[k])) >= 0 && ok;
    return ok;
}

namespace {
std::string format(const char* pattern, long long number, const std::string& text = {}) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, pattern, number, text.c_str());
    return buffer;
}

// What follows a token that was cut because no number is that long.
// Is the token a number at all, finite or not (for a clearer message)?
bool is_number_text(const std::string& token) {
    if (token.empty() || token.find('\0') != std::string::npos) return false;
    char* end = nullptr;
    std::strtof(token.c_str(), &end);
    return end == token.c_str() + token.size() && !is_token_space(token[0]);
}
// A finite value k (counted from 1) into the metacommunity, unless it is negative.
bool add_value(Metacommunity& meta, long long k, float value, const std::string& token, std::string& error) {
    if (value < 0.0f) {
        error = format("has value %lld %s, which is negative", k, quoted_for_message(token));
        return false;
    }
    meta.values.push_back(value);
    meta.total = meta.total + value;  // every partial sum rounded to single
    return true;
}

bool total_is_usable(const Metacommunity& meta, std::string& error) {
    if (!(meta.total > 0.0f)) {
        error = "has values that add up to 0; at least one must be above 0";
        return false;
    }
    if (!std::isfinite(meta.total)) {
        error = "has values whose total is too large for single precision (above 3.4e38)";
        return false;
    }
    return true;
}
}  // namespace

bool read_metacommunity(std::FILE* in, Metacommunity& meta, std::string& error) {
    meta.values.clear();
    meta.total = 0.0f;
    std::string token;
    // Numbers are read only up to the longest that can matter, so that a file of
    // endless text (/dev/zero) is refused at once.
    TokenRead read = read_token(in, token, longest_number);
    if (read.status == TokenRead::unreadable) {
        error = std::string("cannot be read: ") + std::strerror(read.error);
        return false;
    }
    if (read.status == TokenRead::end) {
        error = "is empty; it must start with the count of species";
        return false;
    }
    const std::optional<int32_t> count =
        read.status == TokenRead::found ? parse_int32(token) : std::nullopt;
    if (!count) {
        error = "does not start with a count of species: found " + quoted_for_message(token);
        if (read.status == TokenRead::too_long) error += beyond_any_number();
        return false;
    }
    if (*count < 1) {
        error = format("has a count of species of %lld; it must be at least 1", *count);
        return false;
    }
    for (int32_t k = 1; k <= *count; ++k) {
        read = read_token(in, token, longest_number);
        if (read.status == TokenRead::unreadable) {
            error = format("cannot be read after value %lld: %s", k - 1, std::strerror(read.error));
            return false;
        }
        if (read.status == TokenRead::end) {
            error = format("holds %lld values but its count of species says %s", k - 1,
                           std::to_string(*count));
            return false;
        }
        if (read.status == TokenRead::too_long) {
            error = format("has value %lld %s", k, quoted_for_message(token)) + beyond_any_number();
            return false;
        }
        const std::optional<float> value = parse_finite_float(token);
        if (!value) {
            error = format(is_number_text(token) ? "has value %lld %s, which is not finite"
                                                 : "has value %lld %s, which is not a number",
                           k, quoted_for_message(token));
            return false;
        }
        if (!add_value(meta, k, *value, token, error)) return false;
    }
    return total_is_usable(meta, error);
}

Metacommunity read_metacommunity_file(std::FILE* in, const char* name) {
    Metacommunity meta;
    std::string fault;
    bool read_ok;
    try {
        read_ok = read_metacommunity(in, meta, fault);
    } catch (const std::bad_alloc&) {
        fail("metacommunity file %s: too many species to hold in memory", name);
    }
    if (!read_ok) fail("metacommunity file %s %s", name, fault.c_str());
    return meta;
}

bool check_metacommunity(std::vector<float> values, Metacommunity& meta, std::string& error) {
    meta.values.clear();
    meta.values.reserve(values.size());
    meta.total = 0.0f;
    if (values.empty()) {
        error = "has no values; it needs at least one species";
        return false;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto k = static_cast<long long>(i) + 1;
        if (!std::isfinite(values[i])) {
            error = format("has value %lld %s, which is not finite", k, quoted_for_message(number_text(values[i])));
            return false;
        }
        if (!add_value(meta, k, values[i], number_text(values[i]), error)) return false;
    }
    return total_is_usable(meta, error);
}
