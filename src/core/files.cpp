#include "core/files.h"

#include <sys/stat.h>

namespace neutralsim {

namespace {
bool same_identity(const struct stat& info, const std::string& other_name) {
    struct stat other_info;
    if (stat(other_name.c_str(), &other_info) != 0) return false;  // does not exist yet
    return info.st_dev == other_info.st_dev && info.st_ino == other_info.st_ino;
}
}  // namespace

bool is_same_file(std::FILE* file, const std::string& name, const std::string& other_name) {
    if (name == other_name) return true;
    struct stat info;
    if (fstat(fileno(file), &info) != 0) return false;
    return same_identity(info, other_name);
}

bool is_same_file(const std::string& name, const std::string& other_name) {
    if (name == other_name) return true;
    struct stat info;
    if (stat(name.c_str(), &info) != 0) return false;
    return same_identity(info, other_name);
}

}  // namespace neutralsim
