// The occupancy fit at the scale of large amplicon studies: a table of 1,000 samples x
// 550,000 taxa with a few hundred to a few thousand taxa per sample, written as
// delimited text (taxa x samples, zeros written out as users' tables hold them) and as
// BIOM 2.1, then read and fitted. Run each read under /usr/bin/time -v for the memory:
//
//   bench_occupancy write DIR [samples] [taxa] [m]   # DIR/table.tsv and DIR/table.biom
//   bench_occupancy fit FILE                      # seconds to read, to fit, in all
//
// The samples are local communities at the equilibrium of immigration from one
// metacommunity of Zipf weights (J = 20,000, m = 0.015: about 750 to 1,200 taxa per
// sample; m = 0.06: about 2,000 to 3,000), each sequenced to between 5,000 and 20,000
// reads.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "biom_hdf5_writer.h"
#include "neutralsim/occupancy.h"
#include "analyses/occupancy/files/table_files.h"
#include "occupancy_simulation.h"

using namespace neutralsim;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The table compressed by taxon: the layout of a text file with a line per taxon.
neutralsim::CountTable by_taxon(const neutralsim::CountTable& t) {
    neutralsim::CountTable out;
    out.taxa = t.taxa;
    out.samples = t.samples;
    out.compression = neutralsim::Compression::by_taxon;
    out.start.assign(t.taxa.size() + 1, 0);
    for (const int32_t i : t.index) ++out.start[i + 1];
    for (size_t k = 0; k < t.taxa.size(); ++k) out.start[k + 1] += out.start[k];
    out.index.resize(t.index.size());
    out.count.resize(t.count.size());
    std::vector<int64_t> fill(out.start.begin(), out.start.end() - 1);
    for (size_t s = 0; s + 1 < t.start.size(); ++s)
        for (int64_t e = t.start[s]; e < t.start[s + 1]; ++e) {
            const int64_t at = fill[t.index[e]]++;
            out.index[at] = static_cast<int32_t>(s);
            out.count[at] = t.count[e];
        }
    return out;
}

int write(const std::string& folder, int samples, int taxa, double m) {
    const auto start = std::chrono::steady_clock::now();
    constexpr int32_t J = 20000;
    const std::vector<float> weights = zipf_weights(taxa, 0.8);
    EquilibriumSampler sampler(equilibrium_with_weights(J, m, weights), 2024);
    ReadStream reads(99);
    neutralsim::CountTable table;
    for (int t = 0; t < taxa; ++t) table.taxa.push_back("ASV" + std::to_string(t + 1));
    table.start.push_back(0);
    std::vector<int32_t> individuals, sampled(weights.size(), 0), present;
    int64_t fewest = INT64_MAX, most = 0;
    for (int k = 0; k < samples; ++k) {
        table.samples.push_back("sample" + std::to_string(k + 1));
        individuals = sampler.next().species_of_individual;
        const auto depth = static_cast<int32_t>(5000 + reads.below(15001));
        present.clear();
        for (int32_t j = 0; j < depth; ++j) {
            const auto pick = j + static_cast<int32_t>(reads.below(static_cast<uint64_t>(J - j)));
            std::swap(individuals[j], individuals[pick]);
            if (sampled[individuals[j]]++ == 0) present.push_back(individuals[j]);
        }
        std::sort(present.begin(), present.end());
        for (const int32_t s : present) {
            table.index.push_back(s);
            table.count.push_back(sampled[s]);
            sampled[s] = 0;
        }
        table.start.push_back(static_cast<int64_t>(table.index.size()));
        fewest = std::min<int64_t>(fewest, static_cast<int64_t>(present.size()));
        most = std::max<int64_t>(most, static_cast<int64_t>(present.size()));
    }
    std::fprintf(stderr, "%d samples x %d taxa: %lld non-zero entries, %lld to %lld taxa per sample (%.1f s)\n",
                 samples, taxa, static_cast<long long>(table.entries()), static_cast<long long>(fewest),
                 static_cast<long long>(most), seconds_since(start));

    const neutralsim::CountTable rows = by_taxon(table);
    const std::string text = folder + "/table.tsv";
    std::FILE* out = std::fopen(text.c_str(), "w");
    if (!out) {
        std::perror(text.c_str());
        return 1;
    }
    std::string line = "#OTU ID";
    for (const std::string& s : rows.samples) line += "\t" + s;
    std::fprintf(out, "%s\n", line.c_str());
    std::vector<int64_t> dense(samples, 0);
    for (int t = 0; t < taxa; ++t) {
        line = rows.taxa[t];
        for (int64_t e = rows.start[t]; e < rows.start[t + 1]; ++e) dense[rows.index[e]] = static_cast<int64_t>(rows.count[e]);
        for (int s = 0; s < samples; ++s) {
            line += '\t';
            line += dense[s] == 0 ? std::string("0") : std::to_string(dense[s]);
            dense[s] = 0;
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), out);
    }
    if (std::fclose(out) != 0) {
        std::perror(text.c_str());
        return 1;
    }
    biom_writer::write_biom_hdf5(folder + "/table.biom", rows);
    std::fprintf(stderr, "written %s and %s/table.biom (%.1f s)\n", text.c_str(), folder.c_str(), seconds_since(start));
    return 0;
}

int fit(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    const neutralsim::TableFile file = neutralsim::read_count_table(path);
    const double read_seconds = seconds_since(start);
    const auto fit_start = std::chrono::steady_clock::now();
    const neutralsim::OccupancyFit fit = neutralsim::fit_occupancy(file.table);
    const double fit_seconds = seconds_since(fit_start);
    std::printf("%s (%s): %zu taxa x %zu samples, %lld non-zero; %lld taxa with reads\n", path.c_str(),
                file.format.c_str(), file.table.taxa.size(), file.table.samples.size(),
                static_cast<long long>(file.table.entries()), static_cast<long long>(fit.taxa));
    std::printf("m = %.6g (se %.3g, %.6g to %.6g), R^2 %.4f; above %lld, within %lld, below %lld\n", fit.m, fit.m_se,
                fit.m_lower, fit.m_upper, fit.r_squared, static_cast<long long>(fit.above.taxa),
                static_cast<long long>(fit.within.taxa), static_cast<long long>(fit.below.taxa));
    std::printf("read %.2f s, fit %.2f s, in all %.2f s\n", read_seconds, fit_seconds, seconds_since(start));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "write" && argc >= 3)
            return write(argv[2], argc > 3 ? std::atoi(argv[3]) : 1000, argc > 4 ? std::atoi(argv[4]) : 550000,
                         argc > 5 ? std::atof(argv[5]) : 0.015);
        if (mode == "fit" && argc == 3) return fit(argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_occupancy: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: bench_occupancy write DIR [samples] [taxa] [m] | bench_occupancy fit FILE\n");
    return 2;
}
