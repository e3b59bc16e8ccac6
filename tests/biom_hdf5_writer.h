// A BIOM 2.1 (HDF5) writer for tests and benchmarks: the layout of the format (ids as
// variable-length text, the matrix by observation and by sample in compressed form, the
// shape and the version as attributes), so the reader is checked on files built here as
// well as on the format's own example files.
#pragma once

#include <hdf5.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "neutralsim/occupancy.h"

namespace neutralsim {

namespace biom_writer {

inline void check(herr_t status, const char* what) {
    if (status < 0) throw std::runtime_error(std::string("HDF5 writer: ") + what);
}

template <class T>
void write_numbers(hid_t group, const char* name, const std::vector<T>& values, hid_t file_type, hid_t memory_type) {
    const hsize_t length = values.size();
    const hid_t space = H5Screate_simple(1, &length, nullptr);
    const hid_t set = H5Dcreate2(group, name, file_type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    check(set, name);
    if (length > 0) check(H5Dwrite(set, memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), name);
    H5Dclose(set);
    H5Sclose(space);
}

inline void write_strings(hid_t group, const char* name, const std::vector<std::string>& values) {
    std::vector<const char*> pointers;
    for (const std::string& s : values) pointers.push_back(s.c_str());
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, H5T_VARIABLE);
    H5Tset_cset(type, H5T_CSET_UTF8);
    const hsize_t length = values.size();
    const hid_t space = H5Screate_simple(1, &length, nullptr);
    const hid_t set = H5Dcreate2(group, name, type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    check(set, name);
    if (length > 0) check(H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, pointers.data()), name);
    H5Dclose(set);
    H5Sclose(space);
    H5Tclose(type);
}

inline void write_matrix(hid_t file, const char* axis, const std::vector<int64_t>& start,
                         const std::vector<int32_t>& index, const std::vector<double>& count) {
    const hid_t group = H5Gcreate2(file, (std::string(axis) + "/matrix").c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    check(group, axis);
    std::vector<int32_t> pointers(start.begin(), start.end());
    write_numbers(group, "data", count, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE);
    write_numbers(group, "indices", index, H5T_STD_I32LE, H5T_NATIVE_INT32);
    write_numbers(group, "indptr", pointers, H5T_STD_I32LE, H5T_NATIVE_INT32);
    H5Gclose(group);
}

// Writes `table` (either compression) to `path`, replacing it.
inline void write_biom_hdf5(const std::string& path, const neutralsim::CountTable& table) {
    // Both compressions: the given one, and its transpose by counting.
    const bool by_taxon = table.compression == neutralsim::Compression::by_taxon;
    const size_t minor = by_taxon ? table.samples.size() : table.taxa.size();
    std::vector<int64_t> other_start(minor + 1, 0);
    for (const int32_t i : table.index) ++other_start[i + 1];
    for (size_t k = 0; k < minor; ++k) other_start[k + 1] += other_start[k];
    std::vector<int32_t> other_index(table.index.size());
    std::vector<double> other_count(table.count.size());
    std::vector<int64_t> fill(other_start.begin(), other_start.end() - 1);
    for (size_t k = 0; k + 1 < table.start.size(); ++k)
        for (int64_t e = table.start[k]; e < table.start[k + 1]; ++e) {
            const int64_t at = fill[table.index[e]]++;
            other_index[at] = static_cast<int32_t>(k);
            other_count[at] = table.count[e];
        }

    const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    check(file, "create");
    for (const char* name : {"observation", "sample"}) {
        const hid_t group = H5Gcreate2(file, name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        write_strings(group, "ids", std::string(name) == "observation" ? table.taxa : table.samples);
        H5Gclose(group);
    }
    if (by_taxon) {
        write_matrix(file, "observation", table.start, table.index, table.count);
        write_matrix(file, "sample", other_start, other_index, other_count);
    } else {
        write_matrix(file, "observation", other_start, other_index, other_count);
        write_matrix(file, "sample", table.start, table.index, table.count);
    }
    const hsize_t two = 2;
    const hid_t space = H5Screate_simple(1, &two, nullptr);
    const int64_t shape[2] = {static_cast<int64_t>(table.taxa.size()), static_cast<int64_t>(table.samples.size())};
    const hid_t shape_attribute = H5Acreate2(file, "shape", H5T_STD_I64LE, space, H5P_DEFAULT, H5P_DEFAULT);
    H5Awrite(shape_attribute, H5T_NATIVE_INT64, shape);
    H5Aclose(shape_attribute);
    const int32_t version[2] = {2, 1};
    const hid_t version_attribute = H5Acreate2(file, "format-version", H5T_STD_I32LE, space, H5P_DEFAULT, H5P_DEFAULT);
    H5Awrite(version_attribute, H5T_NATIVE_INT32, version);
    H5Aclose(version_attribute);
    H5Sclose(space);
    check(H5Fclose(file), "close");
}

}  // namespace biom_writer

}  // namespace neutralsim
