// The occupancy model: its prediction against R's pbeta, its fit against R's nls on the
// same table (the published procedure), the tables it refuses, the partition, and the
// readers of count-table files with the faults they name.
#include "neutralsim/occupancy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "neutralsim/errors.h"
#include "analyses/occupancy/files/table_files.h"

#ifdef NEUTRALSIM_TEST_HDF5
#include "biom_hdf5_writer.h"
#endif

using namespace neutralsim;

namespace {

// A table from dense rows of counts, one row per taxon.
CountTable dense_table(const std::vector<std::vector<double>>& rows, Compression compression = Compression::by_sample) {
    CountTable table;
    table.compression = compression;
    const size_t nsamples = rows.empty() ? 0 : rows[0].size();
    for (size_t t = 0; t < rows.size(); ++t) table.taxa.push_back(std::string("t").append(std::to_string(t + 1)));
    for (size_t s = 0; s < nsamples; ++s) table.samples.push_back(std::string("s").append(std::to_string(s + 1)));
    table.start.push_back(0);
    const bool by_sample = compression == Compression::by_sample;
    for (size_t k = 0; k < (by_sample ? nsamples : rows.size()); ++k) {
        for (size_t j = 0; j < (by_sample ? rows.size() : nsamples); ++j) {
            const double c = by_sample ? rows[j][k] : rows[k][j];
            if (c != 0) {
                table.index.push_back(static_cast<int32_t>(j));
                table.count.push_back(c);
            }
        }
        table.start.push_back(static_cast<int64_t>(table.index.size()));
    }
    return table;
}

// A small table with a spread of abundances and occupancies.
std::vector<std::vector<double>> spread_rows() {
    return {{50, 40, 60, 30, 45, 55}, {10, 0, 12, 5, 0, 9}, {3, 0, 0, 4, 1, 0}, {0, 1, 0, 0, 0, 2},
            {0, 0, 7, 0, 0, 0},       {20, 25, 0, 15, 30, 0}, {1, 1, 1, 0, 1, 0}};
}

std::string temp_path(const std::string& name) {
    return testing::TempDir() + "occupancy_" + std::to_string(getpid()) + "_" + name;
}

std::string write_file(const std::string& name, const std::string& content) {
    const std::string path = temp_path(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

template <class E, class F>
std::string message_of(F f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "(no exception)";
}

}  // namespace

// Values of R's pbeta(1/N, N m p, N m (1 - p), lower.tail = FALSE).
TEST(OccupancyPrediction, MatchesTheRegularisedIncompleteBetaOfR) {
    struct Case {
        double N, m, p, expected;
    };
    for (const Case c : {Case{1000, 0.1, 0.001, 0.1728267738100058}, Case{5000, 0.003, 2e-5, 0.0015793570586617079},
                         Case{20, 2, 0.3, 0.99999973205019277}}) {
        EXPECT_NEAR(occupancy_prediction(c.N, c.m, c.p), c.expected, 1e-13 * std::max(1.0, c.expected))
            << c.N << " " << c.m << " " << c.p;
    }
    EXPECT_EQ(occupancy_prediction(100, 0.5, 0), 0.0);
    EXPECT_EQ(occupancy_prediction(100, 0.5, 1), 1.0);
    EXPECT_THROW(occupancy_prediction(1, 0.5, 0.1), ParameterError);
    EXPECT_THROW(occupancy_prediction(100, 0, 0.1), ParameterError);
    EXPECT_THROW(occupancy_prediction(100, 0.5, 1.5), ParameterError);
}

// The fit against R's nls on the same table, with N the mean depth, p the mean count
// over N and the frequency of occurrence (tests/data/occupancy/nls_fixture.csv and the
// numbers below from make_nls_fixture.R: nls, summary, confint, and optimize for the
// minimum itself, which nls leaves at its tolerance of 1e-5).
TEST(OccupancyFit, AgreesWithNonlinearLeastSquaresOfR) {
    const TableFile file = read_count_table(std::string(NEUTRAL_SOURCE_DIR) + "/tests/data/occupancy/nls_fixture.csv");
    EXPECT_EQ(file.orientation, Orientation::taxa_by_samples);
    const OccupancyFit fit = fit_occupancy(file.table);
    EXPECT_EQ(fit.taxa, 79);
    EXPECT_EQ(fit.samples, 30);
    EXPECT_NEAR(fit.N, 967.93333333333328, 1e-9);
    EXPECT_NEAR(fit.m, 0.079353078987288023, 1e-7 * 0.0794);
    EXPECT_NEAR(fit.m, 0.079353910092660795, 2e-5 * 0.0794);  // nls
    EXPECT_NEAR(fit.sse, 2.7602165011418967, 1e-12);
    EXPECT_NEAR(fit.r_squared, 0.1718581756966675, 1e-8);
    EXPECT_NEAR(fit.r_squared_correlation, 0.81498944628819336, 1e-6);
    // nls differentiates numerically too: a few digits.
    EXPECT_NEAR(fit.m_se, 0.010963312715032, 1e-3 * 0.011);
    // confint's profile interpolates the profile by a spline: three digits.
    EXPECT_NEAR(fit.m_lower, 0.056355682999270927, 1e-3 * 0.056);
    EXPECT_NEAR(fit.m_upper, 0.11572646076542742, 1e-3 * 0.116);
    EXPECT_NEAR(fit.poisson_sse, 8.0026527536679026, 1e-9);
    // R's pbinom gives NaN at a depth that is not whole; ours is 1 - (1 - p)^N.
    EXPECT_TRUE(std::isfinite(fit.binomial_sse));
    EXPECT_GT(fit.binomial_sse, fit.sse);
    // Gaussian residuals with their maximum-likelihood variance: m and sigma against sigma.
    const double n = 79;
    EXPECT_NEAR(fit.aic - fit.poisson_aic, n * std::log(fit.sse / fit.poisson_sse) + 2, 1e-9);
}

TEST(OccupancyFit, GivesTheSameFitWhicheverWayTheTableIsCompressed) {
    const OccupancyFit a = fit_occupancy(dense_table(spread_rows(), Compression::by_sample));
    const OccupancyFit b = fit_occupancy(dense_table(spread_rows(), Compression::by_taxon));
    EXPECT_EQ(a.m, b.m);
    EXPECT_EQ(a.predicted, b.predicted);
    EXPECT_EQ(a.frequency, b.frequency);
}

TEST(OccupancyFit, PartitionsTheTaxaByTheBandAndSharesTheirReads) {
    const OccupancyFit fit = fit_occupancy(dense_table(spread_rows()));
    ASSERT_EQ(fit.taxa, 7);
    double reads = 0;
    for (size_t k = 0; k < fit.taxon.size(); ++k) {
        EXPECT_LE(fit.lower[k], fit.predicted[k]);
        EXPECT_GE(fit.upper[k], fit.predicted[k]);
        const Partition expected = fit.frequency[k] > fit.upper[k]   ? Partition::above
                                   : fit.frequency[k] < fit.lower[k] ? Partition::below
                                                                     : Partition::within;
        EXPECT_EQ(fit.partition[k], expected) << k;
        reads += fit.taxon_reads[k];
    }
    EXPECT_EQ(reads, fit.reads);
    EXPECT_EQ(fit.below.taxa + fit.within.taxa + fit.above.taxa, fit.taxa);
    EXPECT_NEAR(fit.below.reads_share + fit.within.reads_share + fit.above.reads_share, 1.0, 1e-12);
    // The Wilson score interval at 6 samples: for the predicted occupancy q,
    // (q + z^2/12 -+ z sqrt(q (1 - q)/6 + z^2/144)) / (1 + z^2/6).
    const double z = 1.959963984540054, q = fit.predicted[1];
    EXPECT_NEAR(fit.upper[1], (q + z * z / 12 + z * std::sqrt(q * (1 - q) / 6 + z * z / 144)) / (1 + z * z / 6), 1e-12);
    EXPECT_LE(fit.m_lower, fit.m);
    EXPECT_GE(fit.m_upper, fit.m);
}

TEST(OccupancyFit, LeavesOutEmptySamplesAndAbsentTaxa) {
    std::vector<std::vector<double>> rows = spread_rows();
    const OccupancyFit plain = fit_occupancy(dense_table(rows));
    for (auto& row : rows) row.push_back(0);      // a sample without reads
    rows.push_back(std::vector<double>(7, 0.0));  // a taxon without reads
    const OccupancyFit padded = fit_occupancy(dense_table(rows));
    EXPECT_EQ(padded.empty_samples, 1);
    EXPECT_EQ(padded.absent_taxa, 1);
    EXPECT_EQ(padded.m, plain.m);
    EXPECT_EQ(padded.r_squared, plain.r_squared);
}

// Tables the model cannot be fitted to: one clear line, never NaN.
TEST(OccupancyFit, RefusesDegenerateTables) {
    struct Case {
        const char* name;
        std::vector<std::vector<double>> rows;
        const char* message;
    };
    const Case cases[] = {
        {"all zeros", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, "holds no reads"},
        {"no taxa", {}, "holds no reads"},
        {"one sample", {{5}, {3}, {1}}, "one sample only"},
        {"one sample with reads", {{5, 0}, {3, 0}, {1, 0}}, "one sample only"},
        {"every taxon in every sample", {{5, 2, 9}, {3, 3, 1}, {1, 7, 2}}, "every taxon in every sample"},
        {"a taxon in every sample, alone", {{5, 2, 9}}, "at least three"},
        {"two taxa", {{5, 0, 9}, {0, 3, 1}}, "at least three"},
        {"equal occupancy", {{5, 0, 9}, {0, 3, 1}, {2, 0, 2}}, "same number of samples"},
        {"equal reads", {{2, 0, 1}, {0, 3, 0}, {1, 1, 1}, {3, 0, 0}}, "same number of reads"},
        {"a depth of one read", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}},
         "more than one"},
    };
    for (const Case& c : cases) {
        CountTable table = dense_table(c.rows);
        if (c.rows.empty()) table.samples = {"s1", "s2"}, table.start = {0, 0, 0};
        EXPECT_NE(message_of<DataError>([&] { fit_occupancy(table); }).find(c.message), std::string::npos)
            << c.name << ": " << message_of<DataError>([&] { fit_occupancy(table); });
    }
    EXPECT_THROW(fit_occupancy(dense_table(spread_rows()), OccupancyOptions{1.0}), ParameterError);
}

TEST(CountTable, RefusesMalformedTables) {
    struct Case {
        const char* name;
        void (*spoil)(CountTable&);
        const char* message;
    };
    const Case cases[] = {
        {"offsets short", [](CountTable& t) { t.start.pop_back(); }, "offsets"},
        {"index out of range", [](CountTable& t) { t.index[0] = 99; }, "out of range"},
        {"index repeated", [](CountTable& t) { t.index[1] = t.index[0]; }, "out of order or repeated"},
        {"fractional count", [](CountTable& t) { t.count[0] = 2.5; }, "whole number"},
        {"negative count", [](CountTable& t) { t.count[0] = -1; }, "whole number"},
        {"NaN count", [](CountTable& t) { t.count[0] = std::nan(""); }, "whole number"},
        {"counts and indices differ", [](CountTable& t) { t.count.push_back(1); }, "indices"},
    };
    for (const Case& c : cases) {
        CountTable table = dense_table(spread_rows());
        c.spoil(table);
        EXPECT_NE(message_of<DataError>([&] { check_count_table(table); }).find(c.message), std::string::npos)
            << c.name << ": " << message_of<DataError>([&] { check_count_table(table); });
    }
    EXPECT_NE(message_of<DataError>([] {
                  count_table_from_entries({"a", "b"}, {"x"}, {{0, 0, 1}, {1, 0, 2}, {0, 0, 3}});
              }).find("two entries for taxon \"a\" in sample \"x\""),
              std::string::npos);
}

// Good delimited files: each read as the same 3 taxa x 2 samples table.
TEST(CountTableFiles, ReadsDelimitedTablesAsTheyCome) {
    struct Case {
        const char* name;
        std::string content;
        Orientation orientation;
        Orientation expected;
    };
    const Case cases[] = {
        {"csv", ",A,B\nt1,1,0\nt2,0,2\nt3,3,4\n", Orientation::detect, Orientation::taxa_by_samples},
        {"tsv with a comment and taxonomy (empty, or missing on the last line)",
         "# Constructed from biom file\n#OTU ID\tA\tB\ttaxonomy\nt1\t1\t0\tk__B; p__X\nt2\t0\t2\t\nt3\t3\t4\n",
         Orientation::detect, Orientation::taxa_by_samples},
        {"quoted, CRLF, byte-order mark, decimals",
         "\xEF\xBB\xBF\"\",\"A\",\"B\"\r\n\"t1\",1.0,0\r\n\"t2\",0,2e0\r\n\"t3\",3,4\r\n\r\n", Orientation::detect,
         Orientation::taxa_by_samples},
        {"samples x taxa, detected", "sample,t1,t2,t3\nA,1,0,3\nB,0,2,4\n", Orientation::detect,
         Orientation::samples_by_taxa},
        {"samples x taxa, stated", "sample,t1,t2,t3\nA,1,0,3\nB,0,2,4\n", Orientation::samples_by_taxa,
         Orientation::samples_by_taxa},
    };
    for (const Case& c : cases) {
        const std::string path = write_file("good.txt", c.content);
        const TableFile file = read_count_table(path, {c.orientation});
        EXPECT_EQ(file.orientation, c.expected) << c.name;
        const CountTable& t = file.table;
        EXPECT_EQ(t.taxa, (std::vector<std::string>{"t1", "t2", "t3"})) << c.name;
        EXPECT_EQ(t.samples, (std::vector<std::string>{"A", "B"})) << c.name;
        // Dense again, taxa x samples.
        std::vector<std::vector<double>> dense(3, std::vector<double>(2, 0.0));
        const bool by_sample = t.compression == Compression::by_sample;
        for (size_t k = 0; k + 1 < t.start.size(); ++k)
            for (int64_t e = t.start[k]; e < t.start[k + 1]; ++e)
                (by_sample ? dense[t.index[e]][k] : dense[k][t.index[e]]) = t.count[e];
        EXPECT_EQ(dense, (std::vector<std::vector<double>>{{1, 0}, {0, 2}, {3, 4}})) << c.name;
        std::remove(path.c_str());
    }
    // Stated against the shape of the file: taken as stated.
    const std::string path = write_file("stated.csv", ",A,B\nt1,1,0\nt2,0,2\nt3,3,4\n");
    EXPECT_EQ(read_count_table(path, {Orientation::samples_by_taxa}).table.samples,
              (std::vector<std::string>{"t1", "t2", "t3"}));
    std::remove(path.c_str());
}

// Bad files: each refused with a line naming the file, the place and the fault.
TEST(CountTableFiles, RefusesBadFilesNamingThePlace) {
    struct Case {
        const char* name;
        std::string content;
        const char* message;
    };
    const Case cases[] = {
        {"empty", "", "is empty"},
        {"comments only", "# nothing\n", "no header line"},
        {"header only", ",A,B\n", "no line of counts"},
        {"no count columns", "taxon\nt1\n", "names no column"},
        {"text count", ",A,B\nt1,1,0\nt2,x,2\n", "line 3, column 2: \"x\" is not a whole number of reads >= 0 (\"t2\", \"A\")"},
        {"negative", ",A,B\nt1,1,-3\n", "line 2, column 3: \"-3\""},
        {"fraction", ",A,B\nt1,1,0.5\n", "line 2, column 3: \"0.5\""},
        {"empty cell", ",A,B\nt1,1,\n", "line 2, column 3: \"\""},
        {"NaN", ",A,B\nt1,NaN,1\n", "line 2, column 2"},
        {"short line", ",A,B\nt1,1\n", "line 2: has 2 cells, the header 3"},
        {"long line", ",A,B\nt1,1,2,3\n", "line 2, column 4: has more cells than the header's 3"},
        {"empty name", ",A,B\n,1,2\n", "line 2, column 1: the name in the first column is empty"},
        {"open quote", ",A,B\n\"t1,1,2\n", "line 2, column 1: a quoted name is not closed"},
        {"repeated sample", ",A,A\nt1,1,2\nt2,1,2\nt3,0,1\n", "sample \"A\" appears twice (samples 1 and 2)"},
        {"repeated taxon", ",A,B\nt1,1,2\nt1,1,2\nt3,0,1\n", "taxon \"t1\" appears twice"},
    };
    for (const Case& c : cases) {
        const std::string path = write_file("bad.csv", c.content);
        const std::string message = message_of<DataError>([&] { read_count_table(path); });
        EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << c.name << ": " << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
        std::remove(path.c_str());
    }
    const std::string missing = temp_path("missing.csv");
    EXPECT_EQ(message_of<FileError>([&] { read_count_table(missing); }),
              missing + ": cannot be opened: No such file or directory");
}

// The BIOM format's own example files, as R's biomformat package ships them (skipped
// when it is not installed).
namespace {
std::string biomformat_example(const std::string& name) {
    for (const char* folder : {"/usr/lib/R/site-library/biomformat/extdata/", "/usr/local/lib/R/site-library/biomformat/extdata/"}) {
        const std::string path = std::string(folder).append(name);
        if (std::ifstream(path)) return path;
    }
    return {};
}

// The rich example table: 5 taxa GG_OTU_1..5 x 6 samples Sample1..6.
const std::vector<std::vector<double>> rich_example = {
    {0, 0, 1, 0, 0, 0}, {5, 1, 0, 2, 3, 1}, {0, 0, 1, 4, 0, 2}, {2, 1, 1, 0, 0, 1}, {0, 1, 1, 0, 0, 0}};

std::vector<std::vector<double>> dense_of(const CountTable& t) {
    std::vector<std::vector<double>> dense(t.taxa.size(), std::vector<double>(t.samples.size(), 0.0));
    const bool by_sample = t.compression == Compression::by_sample;
    for (size_t k = 0; k + 1 < t.start.size(); ++k)
        for (int64_t e = t.start[k]; e < t.start[k + 1]; ++e)
            (by_sample ? dense[t.index[e]][k] : dense[k][t.index[e]]) = t.count[e];
    return dense;
}
}  // namespace

TEST(CountTableFiles, ReadsTheBiomExampleFiles) {
    struct Case {
        const char* file;
        bool (*supported)();
        std::vector<std::vector<double>> dense;
    };
    const Case cases[] = {
        {"rich_sparse_otu_table_hdf5.biom", reads_biom_hdf5, rich_example},
        {"rich_sparse_otu_table.biom", reads_biom_json, rich_example},
        {"min_dense_otu_table.biom", reads_biom_json,
         {{0, 0, 1, 0, 0, 0}, {5, 1, 0, 2, 3, 1}, {0, 0, 1, 4, 2, 0}, {2, 1, 1, 0, 0, 1}, {0, 1, 1, 0, 0, 0}}},
    };
    int read = 0;
    for (const Case& c : cases) {
        const std::string path = biomformat_example(c.file);
        if (path.empty() || !c.supported()) continue;
        const TableFile file = read_count_table(path);
        EXPECT_EQ(file.table.taxa, (std::vector<std::string>{"GG_OTU_1", "GG_OTU_2", "GG_OTU_3", "GG_OTU_4", "GG_OTU_5"}))
            << c.file;
        EXPECT_EQ(file.table.samples.size(), 6u) << c.file;
        EXPECT_EQ(file.table.samples.back(), "Sample6") << c.file;
        EXPECT_EQ(dense_of(file.table), c.dense) << c.file;
        ++read;
    }
    if (read == 0) GTEST_SKIP() << "neither the BIOM example files nor a BIOM reader here";
}

TEST(CountTableFiles, RefusesBadBiomFiles) {
    struct Case {
        const char* name;
        std::string content;
        const char* message;
    };
    const Case json_cases[] = {
        {"not JSON", "{\"rows\": [", "not valid JSON"},
        {"no matrix type", "{\"rows\": [{\"id\": \"a\"}], \"columns\": [{\"id\": \"x\"}], \"data\": []}", "no matrix_type"},
        {"triple of two", "{\"matrix_type\": \"sparse\", \"rows\": [{\"id\": \"a\"}], \"columns\": [{\"id\": \"x\"}], \"data\": [[0, 0]]}",
         "sparse data entry of 2 values"},
        {"index outside", "{\"matrix_type\": \"sparse\", \"shape\": [1, 1], \"rows\": [{\"id\": \"a\"}], \"columns\": [{\"id\": \"x\"}], \"data\": [[0, 3, 1]]}",
         "outside its 1 taxa and 1 samples"},
        {"shape differs", "{\"matrix_type\": \"sparse\", \"shape\": [2, 1], \"rows\": [{\"id\": \"a\"}], \"columns\": [{\"id\": \"x\"}], \"data\": []}",
         "has shape [2, 1] but 1 rows and 1 columns"},
        {"fractional count", "{\"matrix_type\": \"sparse\", \"rows\": [{\"id\": \"a\"}], \"columns\": [{\"id\": \"x\"}], \"data\": [[0, 0, 0.5]]}",
         "whole number"},
    };
    for (const Case& c : json_cases) {
        const std::string path = write_file("bad.biom", c.content);
        const std::string message = message_of<DataError>([&] { read_count_table(path); });
        EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << c.name << ": " << message;
        EXPECT_NE(message.find(reads_biom_json() ? c.message : "reads no JSON"), std::string::npos)
            << c.name << ": " << message;
        std::remove(path.c_str());
    }
    // The HDF5 signature and then nothing an HDF5 library can open.
    const std::string path = write_file("bad.h5", std::string("\x89HDF\r\n\x1a\n", 8) + "garbage");
    if (reads_biom_hdf5()) {
        EXPECT_EQ(message_of<FileError>([&] { read_count_table(path); }), path + ": cannot be opened as HDF5");
    } else {
        EXPECT_NE(message_of<DataError>([&] { read_count_table(path); }).find("reads no HDF5"), std::string::npos);
    }
    std::remove(path.c_str());
}

#ifdef NEUTRALSIM_TEST_HDF5
// A table written in the BIOM 2.1 layout here, read back entry for entry; and an HDF5
// file without the table's datasets.
TEST(CountTableFiles, ReadsBackAWrittenBiomHdf5Table) {
    const CountTable table = dense_table(spread_rows(), Compression::by_sample);
    const std::string path = temp_path("written.biom");
    biom_writer::write_biom_hdf5(path, table);
    const TableFile file = read_count_table(path);
    EXPECT_EQ(file.format, "BIOM 2.1 (HDF5)");
    EXPECT_EQ(file.table.taxa, table.taxa);
    EXPECT_EQ(file.table.samples, table.samples);
    EXPECT_EQ(dense_of(file.table), spread_rows());
    EXPECT_EQ(fit_occupancy(file.table).m, fit_occupancy(table).m);

    const hid_t h5 = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    H5Gclose(H5Gcreate2(h5, "observation", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    H5Fclose(h5);
    EXPECT_EQ(message_of<DataError>([&] { read_count_table(path); }),
              path + ": has no dataset observation/ids (not a BIOM 2.1 table)");
    std::remove(path.c_str());
}
#endif
