// Whether two names reach the same file. A program that reads one file and writes
// another refuses an output that is its input under another name (a second path, a
// link): opening it for writing would truncate the input before it was used.
#pragma once

#include <cstdio>
#include <string>

namespace neutralsim {

// Whether other_name names the file open as `file` (opened under `name`): the same name,
// or the same device and inode. False when other_name does not exist yet.
bool is_same_file(std::FILE* file, const std::string& name, const std::string& other_name);

// The same for a file that is not open: false when either name does not exist.
bool is_same_file(const std::string& name, const std::string& other_name);

}  // namespace neutralsim
