// neutralfit's species-abundance output: the comparison of the neutral fits with the
// non-neutral species-abundance models (--compare) and the expected curves of the fitted
// model beside the observed ones (--expected FILE). Tool layer: a fault ends the program
// with one line naming the model or the file.
#pragma once

#include <string>
#include <vector>

#include "neutralsim/fit.h"
#include "analyses/fit/etienne_fit.h"
#include "neutralsim/sad.h"

namespace neutralsim::console {

// Every model fitted to the community (the neutral ones from `fit`); a model that cannot
// be fitted ends the program: "community file FILE: MODEL: reason".
std::vector<neutralsim::ModelFit> sad_comparison(const std::string& file, const ObservedCommunity& community,
                                                 const EtienneFit& fit);

// The comparison as text (a table after the fit) or as CSV:
//   model,df,loglik,aic,delta_aic,parameters   (parameters as name=value joined by ;)
void print_comparison_text(const std::vector<neutralsim::ModelFit>& fits);
void print_comparison_csv(const std::vector<neutralsim::ModelFit>& fits);

// Writes the expected curves of the Etienne fit (Ewens' when m = 1) beside the observed
// ones, whole or not at all:
//   curve,x,observed,expected,lower,upper
// curve "class": x = n, the species with n individuals (n = 1..J); "octave": x = the
// class's upper bound 2^k; "rank": x = the rank, the abundance at that rank, the mean over
// 999 communities of the exact equilibrium sampler (seed 1) and its 2.5% and 97.5%
// quantiles. lower and upper are NaN where there is no band.
void write_expected_curves(const std::string& name, const ObservedCommunity& community, const EtienneFit& fit);

}  // namespace neutralsim::console
