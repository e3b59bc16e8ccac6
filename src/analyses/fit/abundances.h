// The observed community the fit starts from: the abundance of each species present.
//
// A community file holds whole numbers separated by any white space, in one of two
// layouts:
//   - the metacommunity file's layout: a count n, then n abundances;
//   - one abundance per entry, with no count.
// The first number is taken as a count exactly when it equals the number of entries
// after it; otherwise every number is an abundance. (A list whose first abundance
// happens to equal the number of other entries reads as a count file: put the count
// first to remove the doubt.) Zeros are species absent from the plot and are ignored.
// An abundance is written in digits, optionally with a sign or a decimal point followed
// by zeros only ("12", "+12", "12.000000").
//
// Refused, with a phrase that follows the data's name: an entry that is not a number, a
// negative or fractional one, no species at all, or more individuals in all than
// `largest_fit_total`.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace neutralsim {

// The largest community the fit handles. Etienne's coefficients cost time of order J^2
// (less where far-apart terms are negligible, more where one species holds most of the
// individuals): at this size a typical community takes about 5 seconds on one core, a
// single dominant species about 25.
inline constexpr int64_t largest_fit_total = 250000;

struct ObservedCommunity {
    std::vector<int32_t> abundances;  // each species present, in the order given, each >= 1
    int64_t individuals = 0;          // J, their sum
    bool counted = false;             // the file started with the count of its entries

    int64_t species() const { return static_cast<int64_t>(abundances.size()); }
};

// Reads a community file; throws DataError with a phrase such as
// "entry 4 \"2.5\" is not a whole number written in digits".
ObservedCommunity read_community(std::FILE* in);

// The same checks on abundances handed over as numbers (an R vector): each must be
// finite, >= 0 and whole. Messages name the position from 1: "value 3 (2.5) is not a
// whole number".
ObservedCommunity community_of(const std::vector<double>& values);

}  // namespace neutralsim
