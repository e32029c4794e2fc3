#include "common/helper_main.h"
#include "common/network_threads.h"

#include <cstdio>

// Main of "core_helpers", the program that holds the helpers needing the program's core code and
// Qt's non-graphical modules only (miravet_add_test_helper ... CORE). Tests start such helpers
// over and over (a device killed and started again at each step); without the test framework and
// Qt's graphical modules that the test program links, each start costs a fraction of its time.
int main(int argc, char** argv)
{
    const network_threads::EndTheirThreadsFirst networkThreads;
    if (const helper_main::Function helper = helper_main::find(argc > 0 ? argv[0] : nullptr)) {
        return helper(argc, argv);
    }
    std::fprintf(stderr, "%s: started under a name that is none of its helpers'\n", argc > 0 ? argv[0] : "core_helpers");
    return 2;
}
