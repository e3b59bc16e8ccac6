// Observed communities from files, by the one reader the neutralfit and neutraltest
// tools use: the same layouts, the same words when a file cannot be used.
#include <string>

#include <cpp11/doubles.hpp>
#include <cpp11/list.hpp>
#include <cpp11/strings.hpp>

#include "analyses/community_input/community_input.h"
#include "job_control.h"

// The abundances, the species' names (empty when the file has none) and the layout
// found. The library's faults (FileError with the system's reason, DataError naming the
// file and the line) go back through library_call.
[[cpp11::register]] cpp11::list engine_read_community(std::string path, std::string column) {
    using namespace cpp11::literals;
    return library_call([&] {
    neutralsim::CommunityInputOptions options;
    options.count_column = column;
    const neutralsim::CommunityInput input = neutralsim::read_community_input_file(path, options);
    cpp11::writable::doubles abundances(static_cast<R_xlen_t>(input.community.abundances.size()));
    for (std::size_t s = 0; s < input.community.abundances.size(); ++s)
        abundances[static_cast<R_xlen_t>(s)] = input.community.abundances[s];
    cpp11::writable::strings names(static_cast<R_xlen_t>(input.names.size()));
    for (std::size_t s = 0; s < input.names.size(); ++s) names[static_cast<R_xlen_t>(s)] = input.names[s];
    return SEXP(cpp11::writable::list({"abundances"_nm = abundances, "names"_nm = names,
                                       "layout"_nm = cpp11::writable::strings({input.layout})}));
    }, "not enough memory to read community file " + path);
}
