// Count tables from the files microbial ecologists exchange, read into the sparse form
// of neutralsim/occupancy.h: memory grows with the non-zero entries, not with taxa x
// samples (a delimited file is streamed line by line; its zeros are never stored).
//
//   delimited text  a header of sample (or taxon) names after a first cell, then one
//                   line per taxon (or sample) that starts with its name; tab- or
//                   comma-separated (the header line decides), cells may be quoted.
//                   Lines before the header that start with '#' and hold no separator
//                   are comments (QIIME's "# Constructed from biom file"); a last
//                   column named "taxonomy" or "Consensus Lineage" is left out.
//   BIOM 1.0        JSON, sparse or dense (when built with nlohmann-json)
//   BIOM 2.1        HDF5 (when built with HDF5)
//
// The format is told by the file's first bytes, not its name. Every fault throws: a file
// that cannot be opened or read FileError (subject: the file's name), a file whose
// content is not a count table DataError whose message names the file, the line and
// column (text) or the object (BIOM), and what is wrong.
#pragma once

#include <cstdint>
#include <string>

#include "neutralsim/occupancy.h"

namespace neutralsim {

// Which way a delimited table runs; BIOM files always hold taxa as rows.
enum class Orientation : uint8_t {
    detect,            // taxa are the longer dimension, as in amplicon tables
    taxa_by_samples,   // a line per taxon, a column per sample
    samples_by_taxa,   // a line per sample, a column per taxon
};

struct TableReadOptions {
    Orientation orientation = Orientation::detect;
};

struct TableFile {
    CountTable table;
    std::string format;        // "delimited text", "BIOM 1.0 (JSON)", "BIOM 2.1 (HDF5)"
    Orientation orientation;   // as read (never detect)
    std::string orientation_note;  // how the orientation was decided, one line
};

TableFile read_count_table(const std::string& path, const TableReadOptions& options = {});

// Whether this build reads the BIOM formats.
bool reads_biom_json();
bool reads_biom_hdf5();

const char* orientation_name(Orientation orientation);

}  // namespace neutralsim
