#include "models/commsim/diversity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

using namespace neutralsim;

namespace {
std::vector<float> singletons(int n) { return std::vector<float>(static_cast<std::size_t>(n), 1.0f); }
}  // namespace

// Communities whose indices have closed forms: equal abundances give H = ln S and
// Simpson 1 - 1/S; absent species (0) count for nothing wherever they stand.
TEST(DiversityIndices, ClosedFormCommunities) {
    const struct {
        const char* community;
        std::vector<float> abundance;
        int32_t richness;
        double shannon, simpson, rank1_share;
    } cases[] = {
        {"one species", {5}, 1, 0.0, 0.0, 1.0},
        {"one species among absent ones", {0, 7, 0}, 1, 0.0, 0.0, 1.0},
        {"four equal species", {2, 2, 2, 2}, 4, std::log(4.0), 0.75, 0.25},
        {"1000 singletons", singletons(1000), 1000, std::log(1000.0), 1.0 - 1.0 / 1000, 0.001},
        {"3 and 1 with a gap", {3, 0, 1}, 2, -(0.75 * std::log(0.75) + 0.25 * std::log(0.25)), 1.0 - (0.5625 + 0.0625),
         0.75},
        {"commonest not first", {1, 6, 3}, 3, -(0.1 * std::log(0.1) + 0.6 * std::log(0.6) + 0.3 * std::log(0.3)),
         1.0 - (0.01 + 0.36 + 0.09), 0.6},
    };
    for (const auto& c : cases) {
        const DiversityIndices indices = diversity_indices(c.abundance);
        // Each index is a sum of one rounded term per species: its error grows with S.
        const auto within = [&](double value) { return 4 * c.richness * DBL_EPSILON * std::max(1.0, value); };
        EXPECT_EQ(indices.richness, c.richness) << c.community;
        EXPECT_NEAR(indices.shannon, c.shannon, within(c.shannon)) << c.community;
        EXPECT_NEAR(indices.simpson, c.simpson, within(c.simpson)) << c.community;
        EXPECT_NEAR(indices.rank1_share, c.rank1_share, within(c.rank1_share)) << c.community;
    }
}

// No individuals: no species and no shares, so the indices are not numbers rather
// than a made-up 0.
TEST(DiversityIndices, EmptyCommunityHasNoShares) {
    for (const std::vector<float>& abundance : {std::vector<float>{}, std::vector<float>{0, 0, 0}}) {
        const DiversityIndices indices = diversity_indices(abundance);
        EXPECT_EQ(indices.richness, 0);
        EXPECT_TRUE(std::isnan(indices.shannon));
        EXPECT_TRUE(std::isnan(indices.simpson));
        EXPECT_TRUE(std::isnan(indices.rank1_share));
    }
}
