// Ewens' sampling formula: the community as a sample from a neutral metacommunity with
// no dispersal limitation (m = 1), the urn of `metagen`. For a pattern of J individuals
// in S species with Phi_k species of abundance k,
//
//     P(Phi | theta) = J! / (theta)_J * prod_k (theta/k)^Phi_k / Phi_k!
//
// In theta the log-likelihood is S log(theta) - log (theta)_J + constant, so S is
// sufficient and the estimate solves S = sum_{j<J} theta/(theta + j).
#pragma once

#include "neutralsim/fit.h"
#include "analyses/fit/optimise.h"

namespace neutralsim {

// log J! - sum_i log n_i - sum_k log Phi_k!: the part of both sampling formulas that
// depends only on the pattern (how many labelled communities share it, over prod n_i).
double log_sampling_constant(const ObservedCommunity& community);

// The log-likelihood of S species in J individuals at x = log(theta), given the pattern's
// log_sampling_constant: O(1). With its slope and curvature in x: O(J).
double ewens_value(int64_t species, int64_t individuals, double log_constant, double x);
Probe ewens_probe(int64_t species, int64_t individuals, double log_constant, double x);

// DataError unless theta is a finite number above 0.
void require_theta(double theta);

// DataError unless 0 < level < 1.
void require_level(double level);

// DataError unless the community has at least two species.
void require_two_species(const ObservedCommunity& community);

// The search range of log(theta) for every fit: theta from 1e-10 to 1e15.
inline constexpr double smallest_log_theta = -23.025850929940457;
inline constexpr double largest_log_theta = 34.538776394910684;

}  // namespace neutralsim
