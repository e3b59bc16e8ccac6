// The simulation report's tables: their layout, and their numbers from the run totals.
// Tables are separated by three empty lines. Values that are not a number are written
// by "%f" like any other.
//
// The estimates are worked out from the run totals, which are only read, and kept as
// tables, so that the same numbers can be written to a file or handed to a caller.
#pragma once

#include <cstddef>
#include <cstdio>
#include <vector>

#include "models/commsim/parameters.h"
#include "neutralsim/report.h"
#include "models/commsim/totals.h"

namespace neutralsim {

// The three tables as the report lays them out, in file order: the title line, the
// column heading, whether the first column is a whole number ("%d": ranks, numbers of
// individuals) or an octave's bound ("%f"), and the most rows a community of the
// largest size can give (one species at least per rank, one abundance per class, and
// the octave classes).
struct ReportTableLayout {
    const char* title;
    const char* heading;
    bool whole_first_column;
    std::size_t most_rows;
};

inline constexpr ReportTableLayout report_table_layouts[] = {
    {"The mean dominance-diversity curve", "Rank Mean Var SD", true, commsim_max_individuals},
    {"Number of species with n individuals", "number_of_ind Mean Var SD", true, commsim_max_individuals},
    {"Mean Preston distribution of relative abundance", "abund_cls Mean Var SD", false, octave_classes},
};

// The rows of the t-th table in file order (0: ranks, 1: classes, 2: octaves).
inline std::vector<TableRow>& table_rows(ReportTables& tables, std::size_t t) {
    return t == 0 ? tables.rank_rows : t == 1 ? tables.class_rows : tables.octave_rows;
}
inline const std::vector<TableRow>& table_rows(const ReportTables& tables, std::size_t t) {
    return t == 0 ? tables.rank_rows : t == 1 ? tables.class_rows : tables.octave_rows;
}

// The program's estimates, in the precision its report fixes.
ReportTables estimate_tables(const RunTotals<float>& totals);
// The same estimates from double sums, every step in double.
ReportTables estimate_tables(const RunTotals<double>& totals);

}  // namespace neutralsim
