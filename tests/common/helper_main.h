#pragma once

// The second programs that tests start (a probe, a peer, a stand-in service) are not programs of
// their own: each one's main is a function of its file, registered under the program's name with
// MIRAVET_HELPER_MAIN, and the test program that holds it runs that function instead of its tests
// when started under that name. The build gives every helper a hard link of that name to its
// test program (miravet_add_test_helper in cmake/Miravet.cmake), at the path its program had.
// Built anywhere else (MIRAVET_HELPER_MAINS undefined), MIRAVET_HELPER_MAIN defines main().

#include <cstring>
#include <vector>

namespace helper_main {

using Function = int (*)(int, char**);

struct Entry {
    const char* name;
    Function function;
};

inline std::vector<Entry>& registry()
{
    static std::vector<Entry> entries;
    return entries;
}

struct Registration {
    Registration(const char* name, Function function) { registry().push_back({name, function}); }
};

// The helper registered under the file name of `program` (argv[0]), or null.
inline Function find(const char* program)
{
    if (program == nullptr) {
        return nullptr;
    }
    const char* slash = std::strrchr(program, '/');
    const char* name = slash ? slash + 1 : program;
    for (const Entry& entry : registry()) {
        if (std::strcmp(entry.name, name) == 0) {
            return entry.function;
        }
    }
    return nullptr;
}

}  // namespace helper_main

#if defined(MIRAVET_HELPER_MAINS)
#define MIRAVET_HELPER_MAIN(name, function) \
    static const helper_main::Registration helperMainRegistration_##function(name, function)
#else
#define MIRAVET_HELPER_MAIN(name, function)                       \
    int main(int argc, char** argv) { return function(argc, argv); } \
    static_assert(true, name)
#endif
