// A second instance for the process tests: takes an account's lock in the given folder, says
// "held", and keeps the lock until it reads "release" on its standard input (or is killed).
//
//   coordination_lock_holder <lock folder> <account name> <refresh id>

#include "services/refresh_coordination_store.h"
#include "services/refresh_coordinator.h"

#include <QCoreApplication>

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::cerr << "usage: coordination_lock_holder <lock folder> <account name> <refresh id>\n";
        return 64;
    }
    RefreshCoordinationStore store(QString::fromLocal8Bit(argv[1]));
    const QString refreshId = QString::fromLocal8Bit(argv[3]);
    std::optional<QString> lock;
    try {
        lock = store.tryAcquire(RefreshCoordinator::accountKey(QString::fromLocal8Bit(argv[2])),
                                RefreshOrigin::foreground, refreshId);
    } catch (const std::exception& e) {
        std::cout << "error " << e.what() << std::endl;
        return 1;
    }
    if (!lock) {
        std::cout << "busy" << std::endl;
        return 2;
    }
    std::cout << "held " << lock->toStdString() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "release") {
            store.releaseIfOwned(*lock, refreshId);
            std::cout << "released" << std::endl;
            return 0;
        }
    }
    return 0;
}
