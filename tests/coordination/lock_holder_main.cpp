// A second instance of the program for the process tests. It takes an account's lock, or sets
// the foreground lease, in the given folder, says so on its standard output, and keeps it until
// it reads "release" on its standard input (or is killed).
//
//   coordination_lock_holder lock <lock folder> <account name> <refresh id>   → "held <file>"
//   coordination_lock_holder lease <lock folder>                             → "leased"

#include "../common/helper_main.h"

#include "services/refresh_coordination_store.h"
#include "services/refresh_coordinator.h"

#include <QCoreApplication>

#include <iostream>
#include <string>

namespace {

void waitForRelease()
{
    std::string line;
    while (std::getline(std::cin, line) && line != "release") {
    }
}

}  // namespace

static int coordinationLockHolderMain(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    try {
        if (args.size() == 4 && args[0] == QLatin1String("lock")) {
            RefreshCoordinationStore store(args[1]);
            const auto lock = store.tryAcquire(RefreshCoordinator::accountKey(args[2]), RefreshOrigin::foreground, args[3]);
            if (!lock) {
                std::cout << "busy" << std::endl;
                return 2;
            }
            std::cout << "held " << lock->toStdString() << std::endl;
            waitForRelease();
            store.releaseIfOwned(*lock, args[3]);
            std::cout << "released" << std::endl;
            return 0;
        }
        if (args.size() == 2 && args[0] == QLatin1String("lease")) {
            RefreshCoordinationStore store(args[1]);
            store.setForegroundActive(true);
            std::cout << "leased" << std::endl;
            waitForRelease();
            store.setForegroundActive(false);
            std::cout << "released" << std::endl;
            return 0;
        }
    } catch (const std::exception& e) {
        std::cout << "error " << e.what() << std::endl;
        return 1;
    }
    std::cerr << "usage: coordination_lock_holder lock <folder> <account> <refresh id> | lease <folder>\n";
    return 64;
}

MIRAVET_HELPER_MAIN("coordination_lock_holder", coordinationLockHolderMain);
