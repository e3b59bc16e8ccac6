// BIOM 2.1 (HDF5): the observation-major matrix (CSR by taxon: observation/matrix/
// {data, indices, indptr}) and the ids of observations and samples.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "neutralsim/errors.h"
#include "analyses/occupancy/files/table_readers.h"

#ifdef NEUTRALSIM_HAVE_HDF5
#include <hdf5.h>
#endif

namespace neutralsim {

#ifndef NEUTRALSIM_HAVE_HDF5

bool reads_biom_hdf5() { return false; }

TableFile occupancy_files::read_biom_hdf5(const std::string& path) {
    throw DataError(path + ": is a BIOM 2.1 (HDF5) file, and this build reads no HDF5; convert it to BIOM 1.0 "
                           "(JSON) or to delimited text",
                    path);
}

#else

bool reads_biom_hdf5() { return true; }

namespace {

// One HDF5 handle, closed by its own function.
class Handle {
public:
    Handle(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : id_(std::exchange(other.id_, -1)), close_(other.close_) {}
    Handle& operator=(Handle&&) = delete;
    ~Handle() {
        if (id_ >= 0) close_(id_);
    }
    hid_t get() const { return id_; }
    bool ok() const { return id_ >= 0; }

private:
    hid_t id_;
    herr_t (*close_)(hid_t);
};

// HDF5 prints its error stack by default; the library prints nothing, so the printing is
// off while a file is read and the caller's setting comes back after.
class QuietErrors {
public:
    QuietErrors() {
        H5Eget_auto2(H5E_DEFAULT, &function_, &data_);
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    }
    ~QuietErrors() { H5Eset_auto2(H5E_DEFAULT, function_, data_); }

private:
    H5E_auto2_t function_ = nullptr;
    void* data_ = nullptr;
};

class Reader {
public:
    explicit Reader(std::string path) : path_(std::move(path)), file_(H5Fopen(path_.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose) {
        if (!file_.ok()) throw FileError(path_ + ": cannot be opened as HDF5", path_);
    }

    DataError fault(const std::string& what) const { return DataError(path_ + ": " + what, path_); }

    Handle dataset(const char* name, hsize_t& length) const {
        // A missing parent group makes H5Lexists fail rather than answer no: both say the
        // file is not a BIOM table.
        if (H5Lexists(file_.get(), name, H5P_DEFAULT) <= 0)
            throw fault(std::string("has no dataset ") + name + " (not a BIOM 2.1 table)");
        Handle set(H5Dopen2(file_.get(), name, H5P_DEFAULT), H5Dclose);
        if (!set.ok()) throw fault(std::string("cannot open dataset ") + name);
        Handle space(H5Dget_space(set.get()), H5Sclose);
        if (!space.ok() || H5Sget_simple_extent_ndims(space.get()) != 1)
            throw fault(std::string("dataset ") + name + " is not one-dimensional");
        H5Sget_simple_extent_dims(space.get(), &length, nullptr);
        return set;
    }

    template <class T>
    std::vector<T> numbers(const char* name, hid_t memory_type) const {
        hsize_t length = 0;
        Handle set = dataset(name, length);
        Handle type(H5Dget_type(set.get()), H5Tclose);
        const H5T_class_t type_class = H5Tget_class(type.get());
        if (type_class != H5T_INTEGER && type_class != H5T_FLOAT)
            throw fault(std::string("dataset ") + name + " does not hold numbers");
        std::vector<T> values(length);
        if (length > 0 && H5Dread(set.get(), memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0)
            throw fault(std::string("dataset ") + name + " cannot be read");
        return values;
    }

    std::vector<std::string> strings(const char* name) const {
        hsize_t length = 0;
        Handle set = dataset(name, length);
        Handle type(H5Dget_type(set.get()), H5Tclose);
        if (H5Tget_class(type.get()) != H5T_STRING) throw fault(std::string("dataset ") + name + " does not hold text");
        std::vector<std::string> out;
        out.reserve(length);
        if (length == 0) return out;
        if (H5Tis_variable_str(type.get()) > 0) {
            Handle memory(H5Tcopy(H5T_C_S1), H5Tclose);
            H5Tset_size(memory.get(), H5T_VARIABLE);
            H5Tset_cset(memory.get(), H5Tget_cset(type.get()));
            std::vector<char*> text(length, nullptr);
            if (H5Dread(set.get(), memory.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, text.data()) < 0)
                throw fault(std::string("dataset ") + name + " cannot be read");
            for (char* t : text) out.emplace_back(t ? t : "");
            Handle space(H5Dget_space(set.get()), H5Sclose);
            H5Dvlen_reclaim(memory.get(), space.get(), H5P_DEFAULT, text.data());
        } else {
            const size_t width = H5Tget_size(type.get());
            Handle memory(H5Tcopy(H5T_C_S1), H5Tclose);
            H5Tset_size(memory.get(), width);
            H5Tset_strpad(memory.get(), H5T_STR_NULLPAD);
            std::vector<char> text(width * length);
            if (H5Dread(set.get(), memory.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, text.data()) < 0)
                throw fault(std::string("dataset ") + name + " cannot be read");
            for (hsize_t k = 0; k < length; ++k) {
                std::string s(text.data() + k * width, width);
                s.erase(s.find_last_not_of(std::string(" \0", 2)) + 1);
                out.push_back(std::move(s));
            }
        }
        return out;
    }

private:
    std::string path_;
    Handle file_;
};

}  // namespace

TableFile occupancy_files::read_biom_hdf5(const std::string& path) {
    QuietErrors quiet;
    Reader reader(path);
    TableFile result;
    result.format = "BIOM 2.1 (HDF5)";
    result.orientation = Orientation::taxa_by_samples;
    result.orientation_note = "orientation from the file: observations (taxa) x samples";
    CountTable& table = result.table;
    table.compression = Compression::by_taxon;
    table.taxa = reader.strings("observation/ids");
    table.samples = reader.strings("sample/ids");
    table.start = reader.numbers<int64_t>("observation/matrix/indptr", H5T_NATIVE_INT64);
    const std::vector<int64_t> indices = reader.numbers<int64_t>("observation/matrix/indices", H5T_NATIVE_INT64);
    table.count = reader.numbers<double>("observation/matrix/data", H5T_NATIVE_DOUBLE);
    if (indices.size() != table.count.size())
        throw reader.fault("has " + std::to_string(indices.size()) + " indices and " +
                           std::to_string(table.count.size()) + " values in observation/matrix");
    table.index.reserve(indices.size());
    for (const int64_t i : indices) {
        if (i < 0 || i >= static_cast<int64_t>(table.samples.size()))
            throw reader.fault("has sample index " + std::to_string(i) + " outside its " +
                               std::to_string(table.samples.size()) + " samples in observation/matrix/indices");
        table.index.push_back(static_cast<int32_t>(i));
    }
    try {
        check_count_table(table);
    } catch (const DataError& e) {
        throw reader.fault(e.what());
    }
    check_unique(table.taxa, "taxon", path);
    check_unique(table.samples, "sample", path);
    return result;
}

#endif

}  // namespace neutralsim
