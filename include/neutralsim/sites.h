// Several samples that share one metacommunity: the plots, subplots or sites of a
// survey, each a local community of J_k individuals receiving immigrants with
// probability m_k from one neutral metacommunity of diversity theta.
//
// What it promises:
// - SitesTable: a sites x species table of whole counts, read from a CSV file with a
//   header row (or built from numbers handed over, as an R matrix), refused with a
//   DataError naming the site or species when it cannot be used. A site without
//   individuals is dropped and named in the returned notes; fewer than two sites left
//   is refused.
// - simulate_sites: k local communities drawn exactly at the equilibrium of the model
//   with one death per cycle, without cycles; the immigrant lineages of every site take
//   their species from one shared urn over lineages (theta) or from the same
//   metacommunity weights, so that the sites share species as sites of one region do.
// - fit_sites: theta shared and m per site, or one m for all sites. The exact
//   likelihood of several samples from one metacommunity (Etienne 2007, here with an I
//   per site) couples the sites through the species their immigrant ancestors share.
//   With one m for all sites it is maximised exactly. With an m per site each
//   evaluation costs as much as the one-sample coefficients of the pooled table, too
//   much for a search in 51 dimensions, so the estimate solves estimating equations:
//   theta makes the slope of the exact likelihood in theta zero at the sites' I, and
//   each I_k makes the slope of its own site's exact likelihood (Etienne 2005) zero at
//   theta; the root with the highest exact likelihood is taken. Each equation has mean
//   zero at the truth, so the estimate is consistent; intervals come from the sandwich
//   covariance of the equations, its middle estimated from tables simulated at the
//   estimate. With one site the estimate is the one-sample fit.
// - sites_test: the mean pairwise Bray-Curtis dissimilarity and the distribution of
//   the number of sites a species occupies against the fitted null, by parametric
//   bootstrap with a refit on every simulated table (a double bootstrap: each table's
//   standardised distance from tables drawn at its own refit), so that the p-values
//   have their nominal size rather than the conservative size of a plug-in test.
// Every fault is a neutralsim::Error (errors.h); nothing prints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace neutralsim {

// A sites x species table of counts, rows are sites.
struct SitesTable {
    std::vector<std::string> sites;
    std::vector<std::string> species;
    std::vector<int32_t> counts;  // row by row: counts[site * species.size() + species]

    std::size_t site_count() const { return sites.size(); }
    std::size_t species_count() const { return species.size(); }
    int32_t count(std::size_t site, std::size_t s) const { return counts[site * species.size() + s]; }
    // The individuals of one site.
    int64_t individuals(std::size_t site) const;
    // The counts above 0 of one site, in column order.
    std::vector<int32_t> abundances(std::size_t site) const;
};

// The largest table accepted: cells (sites x species) and individuals in one site (the
// one-sample fit's limit), checked before anything of that size is allocated.
inline constexpr int64_t sites_max_cells = 20'000'000;
inline constexpr int64_t sites_max_site_individuals = 250'000;
// Individuals of all sites together in a fitted table (the likelihood of all sites
// costs what the one-sample fit of the pooled table costs).
inline constexpr int64_t sites_max_fit_individuals = 250'000;
// Individuals of all sites together in one simulated table.
inline constexpr int64_t sites_max_simulated_individuals = 1LL << 26;
inline constexpr int64_t sites_max_file_bytes = 512LL * 1024 * 1024;

struct SitesRead {
    SitesTable table;
    // One line per site dropped for holding no individual.
    std::vector<std::string> notes;
};

// A CSV text with a header row: the first column holds site names, the others one
// species each (the header names them); cells are whole non-negative counts, written
// in digits ("12", "12.0", "1e3" are whole; "", "NA", "2.5", "-1" are not). Fields may
// be quoted with double quotes; line ends may be CRLF. DataError (subject: the site or
// species concerned) for: no species column, a cell that is not a number, negative or
// not whole, a row with too many or too few cells, duplicate site or species names, an
// empty site name, fewer than two sites holding individuals; ResourceError beyond the
// limits above.
SitesRead parse_sites_csv(std::string_view text);
// The same on a file; FileError when it cannot be read.
SitesRead read_sites_csv(const std::string& path);
// The same checks on numbers handed over row by row (an R matrix or data frame).
SitesRead sites_table(std::vector<std::string> sites, std::vector<std::string> species,
                      const std::vector<double>& counts_by_row);

// Where several sites draw their immigrants from.
struct SitesModel {
    std::vector<int32_t> J;  // individuals of each site, 1 .. 2^24
    std::vector<double> m;   // immigration probability of each site, 0 .. 1
    double theta = 0.0;      // the metacommunity's diversity (when no weights)
    // Relative abundances of a metacommunity (a metacommunity file's values), used
    // instead of theta when given.
    std::optional<std::vector<double>> weights;
};

// Tables of sites drawn at equilibrium from one seed (as typed: s and -s give the same
// stream). Sites are named site1.., species sp1.. in order of first arrival (theta) or
// by their index in the weights; only species present somewhere are columns.
// ParameterError for J, m, theta, weights out of range or sites of unequal number.
class SitesSimulator {
public:
    SitesSimulator(SitesModel model, int32_t seed);
    ~SitesSimulator();
    SitesSimulator(SitesSimulator&&) noexcept;
    SitesTable next();

private:
    struct State;
    State* state_;
};
SitesTable simulate_sites(const SitesModel& model, int32_t seed);

enum class SitesMigration { per_site, shared };

struct SitesFitOptions {
    SitesMigration migration = SitesMigration::per_site;
    // Tables simulated at the estimate for the sandwich covariance (m per site); 0
    // gives the estimates alone (no standard errors or intervals). One m for all
    // sites takes its intervals from the exact likelihood and draws nothing.
    int32_t sims = 100;
    int32_t seed = 1;
};

// One estimate with its standard error and 95% interval.
struct SitesEstimate {
    double estimate = 0.0;
    double se = 0.0;      // not a number where it has no meaning (a boundary, sims = 0)
    double lower = 0.0;
    double upper = 0.0;
    bool boundary = false;  // at the end of its range (m = 1 or 0, theta infinite)
};

struct SiteFit {
    std::string site;
    int64_t J = 0, S = 0;
    SitesEstimate m;
    double I = 0.0;       // m (J - 1)/(1 - m)
    double loglik = 0.0;  // this site's Etienne log-likelihood at the estimates
};

struct SitesFit {
    SitesMigration migration = SitesMigration::per_site;
    SitesEstimate theta;
    std::vector<SiteFit> sites;  // in the table's order; with shared m all hold the same m
    double loglik = 0.0;         // the sum of the sites' own log-likelihoods at the estimates
    int32_t parameters = 0;      // 1 + sites (per site) or 2 (shared)
    int32_t sims = 0;            // tables behind the sandwich covariance
    int64_t individuals = 0, species = 0;  // of the whole table (species present somewhere)
};

// ParameterError for sims below 0; DataError when the table holds one species in all
// (theta cannot be estimated); ResourceError beyond sites_max_fit_individuals. It
// cannot be stopped once started: about a second for fifty sites of 430 individuals,
// a few with intervals.
SitesFit fit_sites(const SitesTable& table, const SitesFitOptions& options = {});

// The model a fit stands for, for the sizes of `table`.
SitesModel fitted_model(const SitesTable& table, const SitesFit& fit);

// Statistics of the shared structure of a table.
// Mean Bray-Curtis dissimilarity sum|x - y| / sum(x + y) over all pairs of sites.
double mean_bray_curtis(const SitesTable& table);
// occupancy[o - 1]: the number of species present in exactly o sites, o = 1..sites.
std::vector<int32_t> occupancy_distribution(const SitesTable& table);

struct SitesTestOptions {
    int32_t sims = 99;        // tables drawn at the fit of the observed table (outer)
    int32_t inner_sims = 99;  // tables drawn at the refit of each of those (inner)
    int32_t seed = 1;
    SitesMigration migration = SitesMigration::per_site;
};

struct OccupancyRow {
    int32_t sites;     // o
    int32_t observed;  // species in exactly o sites
    double lower, upper, mean;  // 2.5% and 97.5% quantiles and mean under the fitted null
};

struct SitesTest {
    SitesFit fit;  // the null (estimates only)
    int32_t sims = 0, inner_sims = 0;
    double bray_curtis = 0.0, bray_curtis_mean = 0.0;  // observed, and its null mean
    double bray_curtis_p = 1.0;       // two-sided, calibrated by the refits
    double occupancy_deviation = 0.0;  // sum over o of (log(1 + N_o) - null mean)^2
    double occupancy_p = 1.0;         // one-sided (large deviation), calibrated
    double bray_curtis_p_plugin = 1.0, occupancy_p_plugin = 1.0;  // before calibration
    std::vector<OccupancyRow> occupancy;
};

// ParameterError for sims or inner_sims below 1.
SitesTest sites_test(const SitesTable& table, const SitesTestOptions& options = {});

}  // namespace neutralsim
