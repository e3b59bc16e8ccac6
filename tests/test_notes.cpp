#include "models/notes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

using namespace neutralsim;

// The relaxation time against the value checked against the exact transient: J = 200,
// m = 0.01, one death a cycle, tau_2 = 6678 cycles.
TEST(Notes, RelaxationTimeIsTheCheckedValue) {
    EXPECT_NEAR(relaxation_cycles(200, 1, 0.01f), 6678.0, 0.5);
    // About J/(2 D m) when m J >> 1: here the two differ by (1 - m)/(m (J - 1)) = 1e-5 of
    // 10000 cycles.
    EXPECT_NEAR(relaxation_cycles(100000, 10, 0.5f), 100000.0 / (2 * 10 * 0.5), 0.11);
}

TEST(Notes, ManyRunsAreNotedPastTheAccurateSums) {
    struct Case {
        int32_t nruns;
        bool noted;
    } cases[] = {{-5, false}, {0, false}, {1, false}, {100000, false}, {100001, true}, {INT32_MAX, true}};
    for (const Case& c : cases) EXPECT_EQ(many_runs_note(c.nruns).has_value(), c.noted) << c.nruns;
    EXPECT_EQ(many_runs_note(200000),
              "note: the results of 200000 runs are added up in single precision, which loses "
              "accuracy past 100000 runs (at 10^7 runs a rank mean can be 11% off); use at most 100000 runs per file");
}

// A run is noted when its cycles are fewer than 5 relaxation times, rounded up.
TEST(Notes, ShortRunsAreNotedWithTheCyclesNeeded) {
    struct Case {
        int32_t nruns, icycles, J, D;
        float m;
        bool noted;
    } cases[] = {
        {1, 33389, 200, 1, 0.01f, true},   // 5 x 6677.8 = 33389.1: 33390 needed
        {1, 33390, 200, 1, 0.01f, false},
        {3, 0, 200, 1, 0.01f, true},       // no cycles at all
        {0, 10, 200, 1, 0.01f, false},     // nothing simulated
        {-1, 10, 200, 1, 0.01f, false},
        {3, 10, 200, 0, 0.01f, false},     // no deaths: nothing changes
        {3, 10, 200, -4, 0.01f, false},
        {3, 0, 1, 1, 1.0f, false},         // one individual: nothing to settle
        {3, 24, 20, 2, 2.0f, true},        // m above 1 acts as 1: tau = J/(2D) = 5
        {3, 25, 20, 2, 2.0f, false},
        {3, 474, 20, 2, -1.0f, true},      // m below 0 acts as 0: tau = J(J-1)/(2D) = 95
        {3, 475, 20, 2, -1.0f, false},
        {3, 2, 20, 20, 1.0f, true},        // all die, all immigrants: tau = 0.5
        {3, 3, 20, 20, 1.0f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(short_run_note(c.nruns, c.icycles, c.J, c.D, c.m).has_value(), c.noted)
            << c.nruns << " runs, " << c.icycles << " cycles, J " << c.J << ", D " << c.D << ", m " << c.m;
    EXPECT_EQ(short_run_note(2, 10, 20, 2, 0.1f),
              "note: 10 cycles are fewer than 5 relaxation times of this community (33.9 cycles "
              "each); its richness and rank curve settle after about 170 cycles");
}

// m outside [0, 1] acts as its nearer end; the note says which, and nothing inside the
// range (nor its ends) is noted.
TEST(Notes, ImmigrationOutsideItsRangeIsNotedAsItsNearerEnd) {
    struct Case {
        float m;
        std::optional<std::string> note;
    } cases[] = {
        {0.0f, std::nullopt},
        {0.1f, std::nullopt},
        {1.0f, std::nullopt},
        {2.0f, "note: m = 2 acts as 1: the probability of immigration is taken as 1 (every vacancy an immigrant); "
               "the report shows m as given"},
        {-0.5f, "note: m = -0.5 acts as 0: the probability of immigration is taken as 0 (no immigrants); the "
                "report shows m as given"},
    };
    for (const Case& c : cases) EXPECT_EQ(clamped_m_note(c.m), c.note) << c.m;
}
