// What the parts of the species-abundance module share, kept out of the public header.
#pragma once

#include <cstdint>
#include <vector>

#include "neutralsim/sad.h"

namespace neutralsim {

// ParameterError unless 1 <= J <= largest_J, theta finite and >= 0, 0 <= m <= 1.
void check_sad_parameters(const SadParameters& parameters, int64_t largest_J);
// m (J - 1)/(1 - m), infinite at m = 1.
double immigration_number_of(const SadParameters& parameters);
// The Preston octaves of species counted by abundance (entry n - 1: abundance n).
std::vector<Octave> octaves_of(const std::vector<double>& count_by_abundance);

}  // namespace neutralsim
