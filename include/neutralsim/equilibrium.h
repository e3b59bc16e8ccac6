// Local communities drawn exactly at the equilibrium of the model with one death per
// cycle, without cycles: a community of J individuals receiving immigrants with
// probability m from a neutral metacommunity of diversity theta (Etienne's sampling
// formula), or from the species of a metacommunity in proportion to their weights (a
// Dirichlet-multinomial community). Each community costs O(J) draws; m = 1 gives
// independent immigrants (Ewens' formula with theta), m = 0 a single species.
//
//   EquilibriumDraws draws({.J = 2000, .m = 0.1, .theta = 50}, {.seed = 1});
//   std::vector<int32_t> curve = draws.next();   // abundances, largest first
//
// The same parameters and seed give the same communities. A fault throws an exception
// of neutralsim/errors.h (ParameterError naming "J", "m" or "theta"; DataError for bad
// weights).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace neutralsim {

// The largest community drawn.
inline constexpr int32_t equilibrium_largest_community = 1 << 24;

struct EquilibriumParameters {
    int32_t J = 1;        // individuals, 1..equilibrium_largest_community
    double m = 1.0;       // immigration probability, 0..1
    double theta = 0.0;   // diversity of a neutral metacommunity, finite and >= 0
    // The weights of a metacommunity's species; when given, immigrants come from them
    // and theta is not used.
    std::vector<float> weights;
};

struct EquilibriumOptions {
    int32_t seed = 0;  // as typed: s and -s give the same stream
};

class EquilibriumDraws {
public:
    explicit EquilibriumDraws(const EquilibriumParameters& parameters, const EquilibriumOptions& options = {});
    ~EquilibriumDraws();
    EquilibriumDraws(EquilibriumDraws&&) noexcept;
    EquilibriumDraws& operator=(EquilibriumDraws&&) noexcept;

    // The next community: the abundances of its species, largest first.
    std::vector<int32_t> next();
    // The immigration number I = m (J - 1)/(1 - m) of the model (infinite for m = 1).
    double immigration_number() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace neutralsim
