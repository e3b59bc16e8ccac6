// The neutral model of occupancy for microbial count tables (Sloan et al. 2006; Burns et
// al. 2016), fitted to tables of any size in memory proportional to their non-zero
// entries.
//
// A local community receives immigrants from one source: a taxon of mean relative
// abundance p has, across communities, a relative abundance x ~ Beta(N m p, N m (1 - p)),
// where N m is the immigration number I of the discrete model and m is per individual of
// a community of N individuals. A sample of N reads detects the taxon when x > 1/N, so it
// occurs in a fraction 1 - I_{1/N}(N m p, N m (1 - p)) of the samples.
//
// Promises:
// - N is the mean depth of the samples that hold reads, p a taxon's share of all the
//   reads (its mean count over N), and the table is used as given, not rarefied: these
//   are the definitions of the published model, so m is the number other tools report
//   for the same table (see fit_occupancy).
// - m minimises the sum of squares of observed minus predicted occupancy over the taxa
//   that hold reads (nonlinear least squares); its standard error is the least-squares
//   one, its interval the profile of the sum of squares (as R's confint on an nls fit).
// - r_squared = 1 - SSE/SST over those taxa (SST about the mean occupancy), beside the
//   squared correlation of observed and predicted occupancy.
// - The band is the Wilson score interval of a binomial proportion over the samples at
//   the predicted occupancy; a taxon is above, within or below it.
// - The binomial (1 - (1 - p)^N) and Poisson (1 - exp(-N p)) null models, which have no
//   free parameter, are fitted beside it; every AIC treats the residuals as Gaussian with
//   their maximum-likelihood variance.
// - A table the model cannot be fitted to (no reads, one sample, every taxon everywhere,
//   fewer than three taxa, a least-squares minimum at the end of the range of m) throws
//   DataError; no result holds NaN.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace neutralsim {

// Which dimension a CountTable's offsets run over.
enum class Compression : uint8_t { by_sample, by_taxon };

// A count table of taxa x samples in compressed sparse form: for each sample (or each
// taxon), the entries from start[k] to start[k + 1] give the other dimension's index and
// the count. Indices within one sample (taxon) strictly increase; counts are whole
// numbers >= 0 (an explicit zero is allowed and means absent).
struct CountTable {
    std::vector<std::string> taxa;
    std::vector<std::string> samples;
    Compression compression = Compression::by_sample;
    std::vector<int64_t> start;  // one more than the samples (by_sample) or taxa (by_taxon)
    std::vector<int32_t> index;  // taxon (by_sample) or sample (by_taxon) of each entry
    std::vector<double> count;   // the reads of each entry

    int64_t entries() const { return static_cast<int64_t>(count.size()); }
};

// Throws DataError naming the first fault (sizes, an index out of range or out of order,
// a count that is negative, not finite or not whole).
void check_count_table(const CountTable& table);

// Builds a CountTable from (taxon, sample, count) entries in any order, merging nothing:
// a repeated (taxon, sample) pair throws DataError naming both. The result is
// compressed by sample. Memory: the entries, twice, for the sort.
struct CountEntry {
    int32_t taxon;
    int32_t sample;
    double count;
};
CountTable count_table_from_entries(std::vector<std::string> taxa, std::vector<std::string> samples,
                                    std::vector<CountEntry> entries);

// 1 - I_{1/N}(N m p, N m (1 - p)): the expected occupancy of a taxon of mean relative
// abundance p (0 <= p <= 1) in samples of N reads (N > 1) under immigration m (> 0).
double occupancy_prediction(double N, double m, double p);

struct OccupancyOptions {
    double level = 0.95;  // of the band and of m's interval, in (0, 1)
};

enum class Partition : int8_t { below = -1, within = 0, above = 1 };

struct PartitionShare {
    int64_t taxa = 0;
    double reads_share = 0;  // of all reads
};

struct OccupancyFit {
    // The table as the fit used it.
    int64_t samples = 0;        // samples with reads (empty samples carry no information)
    int64_t empty_samples = 0;  // samples without reads, left out
    int64_t taxa = 0;           // taxa with reads
    int64_t absent_taxa = 0;    // taxa without reads, left out
    double reads = 0;           // all reads
    double N = 0;               // mean depth of the samples with reads
    double depth_min = 0, depth_max = 0;

    // The neutral model.
    double m = 0, m_se = 0;
    double level = 0.95;
    double m_lower = 0, m_upper = 0;  // profile interval; m_upper is +infinity when open
    double sse = 0, r_squared = 0, r_squared_correlation = 0, aic = 0;
    // The null models.
    double binomial_sse = 0, binomial_r_squared = 0, binomial_aic = 0;
    double poisson_sse = 0, poisson_r_squared = 0, poisson_aic = 0;

    PartitionShare below, within, above;

    // One entry per taxon with reads, in the table's taxon order.
    std::vector<int32_t> taxon;  // index into the table's taxa
    std::vector<double> taxon_reads, p, frequency, predicted, lower, upper;
    std::vector<Partition> partition;
};

OccupancyFit fit_occupancy(const CountTable& table, const OccupancyOptions& options = {});

}  // namespace neutralsim
