// The second program of the store-move test: moves a store like a start of the program does and
// kills itself (SIGKILL, nothing flushed or cleaned up) right after the given step.
//
//   store_move_probe <from> <to> <kill after step n> <copy: 0 or 1>

#include "../common/helper_main.h"

#include "database/store_folder.h"

#include <QCoreApplication>

#include <csignal>
#include <iostream>

static int storeMoveProbeMain(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::cerr << "usage: store_move_probe <from> <to> <kill after step n> <copy: 0 or 1>\n";
        return 2;
    }
    const int killAfter = args.at(3).toInt();
    int steps = 0;
    StoreFolderMove move(args.at(1), args.at(2));
    move.setAlwaysCopy(args.at(4) == QLatin1String("1"));
    move.setStepObserver([&steps, killAfter](const QString&) {
        if (++steps == killAfter) {
            std::raise(SIGKILL);
        }
    });
    try {
        move.run();
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}

MIRAVET_HELPER_MAIN("store_move_probe", storeMoveProbeMain);
