// Several sites from one metacommunity: the table readers, the multi-site sampler, the
// fit and the test across sites (the fast cases; the long statistical ones are in
// test_sites_slow.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>

#include "neutralsim/fit.h"
#include "analyses/fit/etienne_fit.h"
#include "neutralsim/errors.h"
#include "neutralsim/sites.h"

using namespace neutralsim;

namespace {

// Richness of the lineage urn: E[S] = sum over A of P(A) theta (psi(theta + A) - psi(theta)),
// P(A) the distribution of immigrant ancestors among J individuals with I.
double expected_richness(int J, double theta, double m) {
    const double I = m * (J - 1) / (1 - m);
    std::vector<double> p{1.0};  // P(A = a) after j individuals, a = 0..j
    for (int j = 0; j < J; ++j) {
        std::vector<double> next(p.size() + 1, 0.0);
        const double found = j == 0 || m == 1.0 ? 1.0 : I / (I + j);
        for (std::size_t a = 0; a < p.size(); ++a) next[a + 1] += p[a] * found, next[a] += p[a] * (1 - found);
        p.swap(next);
    }
    double e = 0.0, inner = 0.0;
    for (std::size_t a = 1; a < p.size(); ++a) {
        inner += theta / (theta + static_cast<double>(a - 1));
        e += p[a] * inner;
    }
    return e;
}

int64_t richness(const SitesTable& t, std::size_t site) { return static_cast<int64_t>(t.abundances(site).size()); }

}  // namespace

TEST(SitesTable, ReadsAFileWithQuotesCrlfAndDropsEmptySites) {
    const SitesRead read = parse_sites_csv(
        "\xEF\xBB\xBF"
        "site,\"Alseis blackiana\",Faramea,\"with, comma\"\r\n"
        "A,1,0,3\r\n"
        "\"B\",0,0,0\r\n"
        "C, 2 ,5.0,1e1\r\n"
        "\r\n");
    ASSERT_EQ(read.table.site_count(), 2u);
    EXPECT_EQ(read.table.sites[0], "A");
    EXPECT_EQ(read.table.sites[1], "C");
    EXPECT_EQ(read.table.species[2], "with, comma");
    EXPECT_EQ(read.table.counts, (std::vector<int32_t>{1, 0, 3, 2, 5, 10}));
    ASSERT_EQ(read.notes.size(), 1u);
    EXPECT_EQ(read.notes[0], "site \"B\" holds no individual and was left out");
    EXPECT_EQ(read.table.individuals(1), 17);
    EXPECT_EQ(read.table.abundances(0), (std::vector<int32_t>{1, 3}));
}

TEST(SitesTable, RefusesBadTablesNamingTheSiteOrSpecies) {
    struct Case {
        const char* text;
        const char* message;
        const char* subject;
    };
    const Case cases[] = {
        {"", "the table is empty; it needs a header row of species names", "table"},
        {"site\nA\nB\n", "the table has no species column", "species"},
        {"site,x,y\nA,1,2\nB,1,-2\n", "site \"B\", species \"y\": \"-2\" is negative", "B"},
        {"site,x,y\nA,1,2\nB,1,2.5\n", "site \"B\", species \"y\": \"2.5\" is not a whole number", "B"},
        {"site,x,y\nA,1,2\nB,one,2\n", "site \"B\", species \"x\": \"one\" is not a number", "B"},
        {"site,x,y\nA,1,NA\nB,1,2\n", "site \"A\", species \"y\": \"NA\" is not a number", "A"},
        {"site,x,y\nA,1,\nB,1,2\n", "site \"A\", species \"y\": \"\" is not a number", "A"},
        {"site,x,y\nA,1,inf\nB,1,2\n", "site \"A\", species \"y\": \"inf\" is not a number", "A"},
        {"site,x,y\nA,1,2\nA,3,4\n", "site \"A\" appears twice", "A"},
        {"site,x,x\nA,1,2\nB,3,4\n", "species \"x\" appears twice", "x"},
        {"site,x,y\nA,1,2\nB,3\n", "line 3 (site \"B\") has 1 counts for 2 species", "B"},
        {"site,x,y\nA,1,2\n,3,4\n", "site 2 has no name", "2"},
        {"site,x,y\nA,1,2\nB,0,0\n",
         "the table holds a single site with individuals (\"A\"); several sites are needed (fit one site as one "
         "community)",
         "sites"},
        {"site,x,y\nA,0,0\nB,0,0\n", "the table holds no site with individuals", "sites"},
        {"site,x\nA,\"1\n", "line 2: a quoted field is not closed", "table"},
    };
    for (const Case& c : cases) {
        try {
            parse_sites_csv(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const DataError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.text;
            EXPECT_EQ(e.subject(), c.subject) << c.text;
        }
    }
    EXPECT_THROW(parse_sites_csv("site,x\nA,250001\nB,1\n"), ResourceError);
    EXPECT_THROW(parse_sites_csv("site,x,y\nA,200000,50001\nB,1,1\n"), ResourceError);
    EXPECT_THROW(read_sites_csv("no/such/file.csv"), FileError);
}

TEST(SitesTable, NumbersHandedOverPassTheSameChecks) {
    const SitesRead read = sites_table({"a", "b", "c"}, {"x", "y"}, {1, 2, 0, 0, 3, 4});
    EXPECT_EQ(read.table.sites, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(read.notes.size(), 1u);
    EXPECT_THROW(sites_table({"a", "b"}, {"x"}, {1, 1.5}), DataError);
    EXPECT_THROW(sites_table({"a", "b"}, {"x"}, {1, std::nan("")}), DataError);
    EXPECT_THROW(sites_table({"a", "b"}, {"x"}, {1, -1}), DataError);
    EXPECT_THROW(sites_table({"a", "a"}, {"x"}, {1, 1}), DataError);
    EXPECT_THROW(sites_table({"a", "b"}, {"x"}, {1}), DataError);
    EXPECT_THROW(sites_table({"a", "b"}, {}, {}), DataError);
}

TEST(SitesSimulation, SitesHaveTheirSizesAndTheStreamRepeats) {
    const SitesModel model{{50, 200, 1}, {0.1, 1.0, 0.5}, 10.0, {}};
    const SitesTable a = simulate_sites(model, 7), b = simulate_sites(model, -7), c = simulate_sites(model, 8);
    EXPECT_EQ(a.counts, b.counts);
    EXPECT_NE(a.counts, c.counts);
    for (std::size_t s = 0; s < 3; ++s) EXPECT_EQ(a.individuals(s), model.J[s]);
    for (std::size_t s = 0; s < a.species_count(); ++s) {
        int64_t total = 0;
        for (std::size_t r = 0; r < 3; ++r) total += a.count(r, s);
        EXPECT_GT(total, 0) << "an empty species column";
    }
    // No immigration: one species per site; theta = 0: one species in all.
    const SitesTable closed = simulate_sites({{30, 30}, {0.0, 0.0}, 10.0, {}}, 1);
    EXPECT_EQ(richness(closed, 0), 1);
    EXPECT_EQ(richness(closed, 1), 1);
    EXPECT_EQ(simulate_sites({{30, 30}, {0.3, 1.0}, 0.0, {}}, 1).species_count(), 1u);
    // Weights: only species with weight appear, named by their index.
    const SitesTable weighted = simulate_sites({{100, 100}, {0.2, 1.0}, 0.0, std::vector<double>{0, 1, 0, 3}}, 1);
    EXPECT_EQ(weighted.species, (std::vector<std::string>{"sp2", "sp4"}));
}

TEST(SitesSimulation, RefusesBadModels) {
    EXPECT_THROW(simulate_sites({{}, {}, 1.0, {}}, 1), ParameterError);
    EXPECT_THROW(simulate_sites({{10, 10}, {0.1}, 1.0, {}}, 1), ParameterError);
    EXPECT_THROW(simulate_sites({{0, 10}, {0.1, 0.1}, 1.0, {}}, 1), ParameterError);
    EXPECT_THROW(simulate_sites({{10, 10}, {0.1, 1.5}, 1.0, {}}, 1), ParameterError);
    EXPECT_THROW(simulate_sites({{10, 10}, {0.1, std::nan("")}, 1.0, {}}, 1), ParameterError);
    EXPECT_THROW(simulate_sites({{10, 10}, {0.1, 0.1}, -1.0, {}}, 1), ParameterError);
    EXPECT_THROW(simulate_sites({{10, 10}, {0.1, 0.1}, 1.0, std::vector<double>{0, 0}}, 1), ParameterError);
    EXPECT_THROW(simulate_sites({std::vector<int32_t>(10, 1 << 24), std::vector<double>(10, 0.1), 1.0, {}}, 1),
                 ResourceError);
}

// Each site is Etienne's local community: its mean richness is the lineage urn's. With
// m = 1 every individual is a lineage, so the sites together are one Ewens sample of
// all their individuals: the richness of the pooled sites tests the shared urn.
TEST(SitesSimulation, RichnessPerSiteAndPooledMatchTheory) {
    const SitesModel model{{500, 100, 200}, {0.1, 1.0, 1.0}, 20.0, {}};
    SitesSimulator simulator(model, 3);
    const int draws = 2000;
    std::vector<double> sum(3, 0.0), sumsq(3, 0.0);
    double pooled = 0.0, pooled_sq = 0.0;
    for (int d = 0; d < draws; ++d) {
        const SitesTable t = simulator.next();
        for (std::size_t s = 0; s < 3; ++s) {
            const double r = static_cast<double>(richness(t, s));
            sum[s] += r, sumsq[s] += r * r;
        }
        // Species in site 2 or 3 (both m = 1): an Ewens sample of 300.
        int64_t in_either = 0;
        for (std::size_t s = 0; s < t.species_count(); ++s) in_either += t.count(1, s) + t.count(2, s) > 0;
        pooled += static_cast<double>(in_either), pooled_sq += static_cast<double>(in_either * in_either);
    }
    const auto check = [&](double total, double total_sq, double expected, const char* what) {
        const double mean = total / draws, se = std::sqrt((total_sq / draws - mean * mean) / draws);
        EXPECT_NEAR(mean, expected, 4 * se) << what;
    };
    EXPECT_NEAR(expected_richness(500, 20, 0.1), 40.4597472259663, 1e-9);
    check(sum[0], sumsq[0], expected_richness(500, 20, 0.1), "site 1");
    check(sum[1], sumsq[1], expected_richness(100, 20, 1.0), "site 2");
    check(pooled, pooled_sq, expected_richness(300, 20, 1.0), "sites 2 and 3 pooled");
}

TEST(SitesFit, OneSiteIsTheOneSampleFit) {
    const SitesTable drawn = simulate_sites({{400, 400}, {0.1, 0.1}, 50.0, {}}, 5);
    SitesTable one;
    one.sites = {drawn.sites[0]};
    one.species = drawn.species;
    one.counts.assign(drawn.counts.begin(), drawn.counts.begin() + static_cast<std::ptrdiff_t>(drawn.species_count()));
    SitesFitOptions options;
    options.sims = 0;
    const SitesFit fit = fit_sites(one, options);
    ObservedCommunity community;
    community.abundances = one.abundances(0);
    community.individuals = 400;
    const EtienneFit single = fit_etienne(community);
    EXPECT_NEAR(fit.theta.estimate, single.theta.value, 1e-5 * single.theta.value);
    EXPECT_NEAR(fit.sites[0].m.estimate, single.m.value, 1e-5 * single.m.value);
    EXPECT_NEAR(fit.loglik, single.loglik, 1e-8);
    EXPECT_EQ(fit.sites[0].S, single.species);
}

TEST(SitesFit, SharedMAndPerSiteMOnOneTable) {
    const SitesTable table = simulate_sites({std::vector<int32_t>(6, 400), std::vector<double>(6, 0.2), 50.0, {}}, 11);
    SitesFitOptions options;
    options.sims = 100;
    const SitesFit per_site = fit_sites(table, options);
    options.migration = SitesMigration::shared;
    const SitesFit shared = fit_sites(table, options);
    EXPECT_EQ(per_site.parameters, 7);
    EXPECT_EQ(shared.parameters, 2);
    // More parameters fit at least as well; the shared m lies within the per-site ones.
    EXPECT_GE(per_site.loglik, shared.loglik - 1e-8);
    double lo = 1, hi = 0;
    for (const SiteFit& s : per_site.sites) lo = std::min(lo, s.m.estimate), hi = std::max(hi, s.m.estimate);
    EXPECT_GE(shared.sites[0].m.estimate, lo);
    EXPECT_LE(shared.sites[0].m.estimate, hi);
    for (const SiteFit& s : shared.sites) EXPECT_EQ(s.m.estimate, shared.sites[0].m.estimate);
    for (const SitesFit* fit : {&per_site, &shared}) {
        EXPECT_LT(fit->theta.lower, fit->theta.estimate);
        EXPECT_GT(fit->theta.upper, fit->theta.estimate);
        double total = 0;
        for (const SiteFit& s : fit->sites) {
            EXPECT_LE(s.m.lower, s.m.estimate);
            EXPECT_GE(s.m.upper, s.m.estimate);
            total += s.loglik;
        }
        EXPECT_NEAR(total, fit->loglik, 1e-8);
    }
}

TEST(SitesFit, SitesWithoutImmigrationOrWithOneSpecies) {
    // A site holding one species has m at its lower end and tells nothing of theta.
    SitesRead read = sites_table({"a", "b", "c"}, {"x", "y", "z", "w"},
                                 {5, 3, 2, 1, 0, 0, 9, 0, 2, 2, 2, 2});
    SitesFitOptions options;
    options.sims = 50;
    const SitesFit fit = fit_sites(read.table, options);
    EXPECT_EQ(fit.sites[1].m.estimate, 0.0);
    EXPECT_TRUE(fit.sites[1].m.boundary);
    EXPECT_EQ(fit.sites[1].m.lower, 0.0);
    EXPECT_GT(fit.sites[1].m.upper, 0.0);
    // Two sites of one species each, not the same: two ancestors of two species, so
    // theta runs to infinity; one species in all is refused.
    EXPECT_TRUE(fit_sites(sites_table({"a", "b"}, {"x", "y"}, {5, 0, 0, 3}).table, options).theta.boundary);
    EXPECT_THROW(fit_sites(sites_table({"a", "b"}, {"x", "y"}, {5, 0, 3, 0}).table), DataError);
    EXPECT_THROW(fit_sites(read.table, SitesFitOptions{SitesMigration::per_site, -1, 1}), ParameterError);
    // The pooled table's size is bounded as the one-sample fit's is, before any work.
    const SitesRead large = sites_table({"a", "b"}, {"x", "y"}, {200000, 1, 50000, 1});
    EXPECT_THROW(fit_sites(large.table), ResourceError);
}

TEST(SitesStatistics, BrayCurtisAndOccupancy) {
    const SitesRead read = sites_table({"a", "b", "c"}, {"x", "y", "z"}, {2, 0, 1, 1, 1, 0, 0, 0, 4});
    // a-b: (1 + 1 + 1)/(3 + 2); a-c: (2 + 0 + 3)/(3 + 4); b-c: (1 + 1 + 4)/(2 + 4)
    EXPECT_NEAR(mean_bray_curtis(read.table), (3.0 / 5 + 5.0 / 7 + 1.0) / 3, 1e-15);
    EXPECT_EQ(occupancy_distribution(read.table), (std::vector<int32_t>{1, 2, 0}));
}

TEST(SitesTest, GivesPValuesAndAnEnvelope) {
    const SitesTable table = simulate_sites({std::vector<int32_t>(5, 100), std::vector<double>(5, 0.3), 15.0, {}}, 2);
    SitesTestOptions options;
    options.sims = 19;
    options.inner_sims = 19;
    const SitesTest test = sites_test(table, options);
    EXPECT_EQ(test.occupancy.size(), 5u);
    for (const OccupancyRow& row : test.occupancy) EXPECT_LE(row.lower, row.upper);
    for (const double p : {test.bray_curtis_p, test.occupancy_p, test.bray_curtis_p_plugin, test.occupancy_p_plugin}) {
        EXPECT_GT(p, 0.0);
        EXPECT_LE(p, 1.0);
    }
}
