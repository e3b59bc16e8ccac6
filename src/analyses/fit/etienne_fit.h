// The joint maximum-likelihood fit of theta and m under Etienne's sampling formula, with
// 95% profile-likelihood intervals and the comparison with the Ewens fit (m = 1).
//
// How the search is guarded:
// - It works in x = log(theta) and u = log(I), I = m (J - 1)/(1 - m), where both range
//   over the whole line and the likelihood is smooth: theta > 0 and 0 < m < 1 hold by
//   construction. theta is searched within [1e-10, 1e15]; m = 1 is I = infinity, the
//   Ewens formula, evaluated exactly rather than approached.
// - The profile of u (theta at its best for each u) is first walked from m = 1 - 1e-12
//   down in steps of a factor e in I, until it has fallen well below the best point seen
//   (for two or more species it falls without end as I -> 0, like (S - 1) log I), so the
//   highest region is found before any local search; the best step is then refined by
//   Newton steps on the profile, whose slope and curvature follow from the joint
//   derivatives at the inner optimum.
// - An estimate that ends at a limit is reported as a boundary: m = 1 means the Ewens fit
//   is as good as any m < 1 (the estimate is then the Ewens theta); theta at 1e15 means
//   the likelihood still rises with theta (reported as infinite).
// - A profile interval that reaches a limit says so by its end: m from 0 or to 1, theta
//   from 0 or to infinity.
#pragma once

#include "neutralsim/fit.h"
#include "analyses/fit/etienne.h"
#include "analyses/fit/ewens.h"
#include "analyses/fit/optimise.h"

namespace neutralsim {

// The same on coefficients already prepared for this community.
EtienneFit fit_etienne(const ObservedCommunity& community, const EtienneCommunity& prepared,
                       const EtienneFitOptions& options = {});

}  // namespace neutralsim
