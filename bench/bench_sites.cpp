// The fit of several sites, timed: a sites x species CSV table given (vegan's BCI
// written by write.csv), or else 50 sites of 430 individuals drawn at theta = 48,
// m = 0.3. Best processor time of three for the fit without intervals, with the
// sandwich's 100 tables, and with one m for all sites.
//   bench_sites [TABLE.csv]
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "neutralsim/sites.h"

using namespace neutralsim;

int main(int argc, char** argv) {
    const SitesTable table =
        argc > 1 ? read_sites_csv(argv[1]).table
                 : simulate_sites({std::vector<int32_t>(50, 430), std::vector<double>(50, 0.3), 48.0, {}}, 1);
    struct Case {
        const char* name;
        SitesFitOptions options;
    };
    const Case cases[] = {{"m per site, estimates only", {SitesMigration::per_site, 0, 1}},
                          {"m per site, 100 tables for the intervals", {SitesMigration::per_site, 100, 1}},
                          {"one m for all sites", {SitesMigration::shared, 0, 1}}};
    std::printf("%zu sites, %zu species\n", table.site_count(), table.species_count());
    for (const Case& c : cases) {
        double best = 1e300;
        SitesFit fit;
        for (int round = 0; round < 3; ++round) {
            const std::clock_t start = std::clock();
            fit = fit_sites(table, c.options);
            best = std::min(best, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
        }
        std::printf("%-42s %7.3f s   theta = %.4g\n", c.name, best, fit.theta.estimate);
    }
    return 0;
}
