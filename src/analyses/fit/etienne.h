// Etienne's sampling formula (Etienne 2005, Ecology Letters 8: 253-260): the community as
// a sample of a local community of J individuals that receives immigrants with
// probability m from a neutral metacommunity of diversity theta. With the immigration
// number I = m (J - 1)/(1 - m),
//
//     P(D | theta, m) = J! / (prod_i n_i prod_k Phi_k!) * theta^S / (I)_J
//                       * sum_{A=S}^{J} K(D,A) I^A / (theta)_A
//
// where A is the number of immigrant ancestors and K(D,A) is the coefficient of x^A in
// prod_i P_{n_i}(x), P_n(x) = sum_{a=1}^{n} s(n,a) (a-1)!/(n-1)! x^a (s: unsigned Stirling
// numbers of the first kind). m = 1 is Ewens' formula.
//
// K(D, .) does not depend on theta or m: `prepare_etienne` computes it once per community
// (time of order n_max^2 for the polynomials and at most J^2 for their product, less where
// far-apart terms are negligible), and each evaluation after that costs O(J).
#pragma once

#include <cstdint>

#include "neutralsim/fit.h"
#include "analyses/fit/optimise.h"
#include "analyses/fit/scaled_series.h"

namespace neutralsim {

struct EtienneCommunity {
    int64_t individuals = 0;  // J
    int64_t species = 0;      // S
    double log_constant = 0.0;  // log J! - sum log n_i - sum log Phi_k!
    // Term k is K(D, S + k), k = 0 .. J - S. Each P_n has a factor x, so the product is
    // x^S times a polynomial of degree J - S whose coefficients are all above 0.
    ScaledSeries ancestors;
};

EtienneCommunity prepare_etienne(const ObservedCommunity& community);

// The coefficients s(n,a) (a-1)!/(n-1)! of P_n, a = 1..n, as terms 0..n-1, for n = 1..
// `largest`; only the rows whose n is in `wanted` (ascending) are returned, in that order.
std::vector<ScaledSeries> ancestor_polynomials(const std::vector<int32_t>& wanted);

// I = m (J - 1)/(1 - m), infinite at m = 1, and back.
double immigration_number(double m, int64_t individuals);
double immigration_probability(double I, int64_t individuals);

// log P(D | theta, m) for theta > 0 and 0 < m <= 1 (DataError otherwise).
double loglik_etienne(const EtienneCommunity& community, double theta, double m);

// DataError unless m is above 0 and at most 1.
void require_m(double m);

// The log-likelihood at theta = exp(x), I = exp(u) (u = +infinity: m = 1), with its
// first and second derivatives in x and u, all from one evaluation.
struct EtiennePoint {
    double value;
    double slope_x, slope_u;
    double curvature_xx, curvature_uu, curvature_xu;
};
EtiennePoint etienne_point(const EtienneCommunity& community, double x, double u);

}  // namespace neutralsim
