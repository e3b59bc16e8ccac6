// The readers behind read_count_table, one per format, and what they share.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "analyses/occupancy/files/table_files.h"

namespace neutralsim::occupancy_files {

TableFile read_biom_json(std::FILE* file, const std::string& path);
TableFile read_biom_hdf5(const std::string& path);

// A name for a message: quoted, control characters shown as '?', long names cut.
std::string quoted(std::string_view text);
// Throws DataError when a name appears twice.
void check_unique(const std::vector<std::string>& names, const std::string& what, const std::string& path);

}  // namespace neutralsim::occupancy_files
