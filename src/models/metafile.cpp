#include "neutralsim/metacommunity.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "core/precision.h"
#include "core/text.h"
#include "neutralsim/errors.h"

namespace neutralsim {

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
// A fault of the metacommunity, as a phrase that follows its name; `entry` counts from 1.
[[noreturn]] void refuse(const std::string& phrase, long long entry = 0) {
    throw DataError(phrase, "", entry > 0 ? std::to_string(entry) : std::string());
}

// A finite value k (counted from 1) into the metacommunity, unless it is negative.
void add_value(Metacommunity& meta, long long k, float value, const std::string& token) {
    if (value < 0.0f) refuse(format("has value %lld %s, which is negative", k, quoted_for_message(token)), k);
    meta.values.push_back(value);
    meta.total = meta.total + value;  // every partial sum rounded to single
}

void check_total(const Metacommunity& meta) {
    if (!(meta.total > 0.0f)) refuse("has values that add up to 0; at least one must be above 0");
    if (!std::isfinite(meta.total))
        refuse("has values whose total is too large for single precision (above 3.4e38)");
}

// The values of a metacommunity file; `meta` holds those read so far.
void read_values(std::FILE* in, Metacommunity& meta) {
    std::string token;
    // Numbers are read only up to the longest that can matter, so that a file of
    // endless text (/dev/zero) is refused at once.
    TokenRead read = read_token(in, token, longest_number);
    if (read.status == TokenRead::unreadable) refuse(std::string("cannot be read: ") + std::strerror(read.error));
    if (read.status == TokenRead::end) refuse("is empty; it must start with the count of species");
    const std::optional<int32_t> count =
        read.status == TokenRead::found ? parse_int32(token) : std::nullopt;
    if (!count)
        refuse("does not start with a count of species: found " + quoted_for_message(token) +
               (read.status == TokenRead::too_long ? beyond_any_number() : std::string()));
    if (*count < 1) refuse(format("has a count of species of %lld; it must be at least 1", *count));
    for (int32_t k = 1; k <= *count; ++k) {
        read = read_token(in, token, longest_number);
        if (read.status == TokenRead::unreadable)
            refuse(format("cannot be read after value %lld: %s", k - 1, std::strerror(read.error)));
        if (read.status == TokenRead::end)
            refuse(format("holds %lld values but its count of species says %s", k - 1, std::to_string(*count)));
        if (read.status == TokenRead::too_long)
            refuse(format("has value %lld %s", k, quoted_for_message(token)) + beyond_any_number(), k);
        const std::optional<float> value = parse_finite_float(token);
        if (!value)
            refuse(format(is_number_text(token) ? "has value %lld %s, which is not finite"
                                                : "has value %lld %s, which is not a number",
                          k, quoted_for_message(token)),
                   k);
        add_value(meta, k, *value, token);
    }
    check_total(meta);
}
}  // namespace

Metacommunity read_metacommunity(std::FILE* in) {
    Metacommunity meta;
    try {
        read_values(in, meta);
    } catch (const std::bad_alloc&) {
        throw ResourceError("too many species to hold in memory", "metacommunity");
    }
    return meta;
}

Metacommunity check_metacommunity(const std::vector<float>& values) {
    Metacommunity meta;
    meta.values.reserve(values.size());
    try {
        if (values.empty()) refuse("has no values; it needs at least one species");
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto k = static_cast<long long>(i) + 1;
            if (!std::isfinite(values[i]))
                refuse(format("has value %lld %s, which is not finite", k, quoted_for_message(number_text(values[i]))),
                       k);
            add_value(meta, k, values[i], number_text(values[i]));
        }
        check_total(meta);
    } catch (const DataError& fault) {
        // Values from a caller have no file name to follow: the line names them.
        throw DataError("metacommunity " + std::string(fault.what()), "metacommunity", fault.value());
    }
    return meta;
}

}  // namespace neutralsim
