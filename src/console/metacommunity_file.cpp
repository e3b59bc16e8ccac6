#include "console/metacommunity_file.h"

#include "console/failure.h"
#include "neutralsim/errors.h"

namespace neutralsim::console {

Metacommunity read_metacommunity_file(std::FILE* in, const char* name) {
    try {
        return read_metacommunity(in);
    } catch (const ResourceError& fault) {
        fail("metacommunity file %s: %s", name, fault.what());
    } catch (const DataError& fault) {
        fail("metacommunity file %s %s", name, fault.what());
    }
}

}  // namespace neutralsim::console
