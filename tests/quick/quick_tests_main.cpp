#include "quick_setup.h"

#include "../common/network_threads.h"

#include <QtQuickTest>

#include <cstdio>
#include <cstring>
#include <vector>

// quick_tests --setup <key> -input <folder> [Qt Quick Test options]
int main(int argc, char** argv)
{
    const network_threads::EndTheirThreadsFirst networkThreads;
    const char* key = "plain";
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--setup") == 0 && i + 1 < argc) {
            key = argv[++i];
            continue;
        }
        args.push_back(argv[i]);
    }
    const QuickSetupEntry* setup = findQuickSetup(key);
    if (setup == nullptr) {
        std::fprintf(stderr, "quick_tests: no setup called \"%s\"\n", key);
        return 2;
    }
    const int count = int(args.size());
    args.push_back(nullptr);
    QTEST_SET_MAIN_SOURCE_PATH
    const std::unique_ptr<QObject> object = setup->make();
    return quick_test_main_with_setup(count, args.data(), setup->program, nullptr, object.get());
}
