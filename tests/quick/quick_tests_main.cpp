#include "quick_setups.h"

#include <QtQuickTest>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

std::map<std::string, QuickSetup>& quickSetups()
{
    static std::map<std::string, QuickSetup> setups;
    return setups;
}

} // namespace

bool registerQuickSetup(const char* key, const char* program, std::function<std::unique_ptr<QObject>()> make)
{
    return quickSetups().emplace(key, QuickSetup{program, std::move(make)}).second;
}

const QuickSetup* findQuickSetup(const char* key)
{
    const auto found = quickSetups().find(key);
    return found == quickSetups().end() ? nullptr : &found->second;
}

// quick_tests --setup <key> -input <folder> [Qt Quick Test options]
int main(int argc, char** argv)
{
    const char* key = "plain";
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--setup") == 0 && i + 1 < argc) {
            key = argv[++i];
            continue;
        }
        args.push_back(argv[i]);
    }
    const QuickSetup* setup = findQuickSetup(key);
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
