#include "console/output_file.h"

#include "console/failure.h"
#include "neutralsim/errors.h"

namespace neutralsim::console {

OutputFile open_output_file(const std::string& name) {
    try {
        return begin_output_file(name, true);
    } catch (const FileError& failure) {
        fail_opening(name.c_str(), failure.value());
    }
}

void commit_output_file(OutputFile& output, bool written) {
    try {
        finish_output_file(output, written);
    } catch (const FileError& failure) {
        fail("%s", failure.what());
    }
}

}  // namespace neutralsim::console
