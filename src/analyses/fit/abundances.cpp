#include "neutralsim/fit.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"
#include "neutralsim/errors.h"

namespace neutralsim {

namespace {
std::string entry_phrase(std::size_t position, const std::string& token, const char* fault) {
    return "entry " + std::to_string(position) + " " + quoted_for_message(token) + " " + fault;
}

// Said of one entry or of the whole community.
std::string beyond_limit() {
    return "more individuals than the fit handles (at most " + std::to_string(largest_fit_total) +
           " in all)";
}

// A whole number in digits: what parse_int32 accepts, optionally followed by a decimal
// point and zeros only (how "%f" prints a whole value).
std::optional<int32_t> whole_number(std::string_view token) {
    const std::size_t point = token.find('.');
    if (point != std::string_view::npos) {
        if (token.find_first_not_of('0', point + 1) != std::string_view::npos) return std::nullopt;
        token = token.substr(0, point);
    }
    return parse_int32(token);
}

// Only digits after an optional sign: a whole number too large for 32 bits.
bool is_long_digit_string(std::string_view token) {
    if (!token.empty() && (token[0] == '+' || token[0] == '-')) token.remove_prefix(1);
    return !token.empty() && token.find_first_not_of("0123456789") == std::string_view::npos;
}

// An entry as an abundance, or the phrase that refuses it.
int32_t abundance_of(const std::string& token, std::size_t position) {
    if (const std::optional<int32_t> value = whole_number(token)) {
        if (*value < 0) throw DataError(entry_phrase(position, token, "is negative"));
        return *value;
    }
    const std::optional<float> number = parse_finite_float(token);
    if (!number) throw DataError(entry_phrase(position, token, "is not a number"));
    if (*number < 0.0f) throw DataError(entry_phrase(position, token, "is negative"));
    if (is_long_digit_string(token))
        throw DataError(entry_phrase(position, token, ("is " + beyond_limit()).c_str()));
    throw DataError(entry_phrase(position, token, "is not a whole number written in digits"));
}

// Adds one abundance to the community; the total is checked as it grows.
void add_abundance(ObservedCommunity& community, int32_t abundance) {
    if (abundance == 0) return;  // a species absent from the plot
    community.individuals += abundance;
    if (community.individuals > largest_fit_total)
        throw DataError("holds " + beyond_limit());
    community.abundances.push_back(abundance);
}

// The next entry, read no further than any number can be (so that endless text is
// refused at once); false at the end of the file.
bool next_entry(std::FILE* in, std::string& token, std::size_t position) {
    const TokenRead read = read_token(in, token, longest_number);
    switch (read.status) {
        case TokenRead::found:
            return true;
        case TokenRead::end:
            return false;
        case TokenRead::too_long:
            throw DataError("entry " + std::to_string(position) + " " + quoted_for_message(token) +
                           beyond_any_number());
        case TokenRead::unreadable:
            break;
    }
    throw DataError(std::string("cannot be read: ") + std::strerror(read.error));
}

void require_species(const ObservedCommunity& community) {
    if (community.abundances.empty()) throw DataError("holds no species (no abundance above 0)");
}
}  // namespace

ObservedCommunity read_community(std::FILE* in) {
    std::string token;
    if (!next_entry(in, token, 1)) throw DataError("is empty; it must hold the abundances of the species");
    const int32_t first = abundance_of(token, 1);
    ObservedCommunity community;
    std::size_t entries = 1;
    while (next_entry(in, token, entries + 1)) {
        ++entries;
        add_abundance(community, abundance_of(token, entries));
    }
    community.counted = static_cast<std::size_t>(first) == entries - 1;
    if (!community.counted) {
        // The first entry is an abundance too: it goes first, as in the file.
        ObservedCommunity listed;
        add_abundance(listed, first);
        for (const int32_t abundance : community.abundances) add_abundance(listed, abundance);
        community = std::move(listed);
    }
    require_species(community);
    return community;
}

ObservedCommunity community_of(const std::vector<double>& values) {
    ObservedCommunity community;
    for (std::size_t k = 0; k < values.size(); ++k) {
        const double value = values[k];
        char shown[64];
        std::snprintf(shown, sizeof shown, "value %zu (%.17g)", k + 1, value);
        if (std::isnan(value)) throw DataError(std::string(shown) + " is not a number");
        if (value < 0.0) throw DataError(std::string(shown) + " is negative");
        if (value != std::floor(value)) throw DataError(std::string(shown) + " is not a whole number");
        if (value > static_cast<double>(largest_fit_total))
            throw DataError(std::string(shown) + " is " + beyond_limit());
        add_abundance(community, static_cast<int32_t>(value));
    }
    require_species(community);
    return community;
}

}  // namespace neutralsim
