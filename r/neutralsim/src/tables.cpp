#include "tables.h"

#include <algorithm>

cpp11::writable::doubles doubles_of(const std::vector<double>& values) {
    cpp11::writable::doubles out(static_cast<R_xlen_t>(values.size()));
    double* to = REAL(static_cast<SEXP>(out));
    std::copy(values.begin(), values.end(), to);
    return out;
}

cpp11::writable::list columns_of(const std::vector<TableRow>& rows) {
    using namespace cpp11::literals;
    std::vector<double> x, mean, var, sd;
    for (const TableRow& row : rows) {
        x.push_back(row.x);
        mean.push_back(row.mean);
        var.push_back(row.var);
        sd.push_back(row.sd);
    }
    return cpp11::writable::list(
        {"x"_nm = doubles_of(x), "mean"_nm = doubles_of(mean), "var"_nm = doubles_of(var), "sd"_nm = doubles_of(sd)});
}

std::vector<TableRow> rows_of(const cpp11::list& columns) {
    const cpp11::doubles x(columns["x"]), mean(columns["mean"]), var(columns["var"]), sd(columns["sd"]);
    std::vector<TableRow> rows;
    for (R_xlen_t i = 0; i < x.size(); ++i) rows.push_back({x[i], mean[i], var[i], sd[i]});
    return rows;
}
