#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class StoreFolderMove;

// Start-up glue of the box store: readies the program's data folder (StoreFolder::ready: private
// to the user, a store an earlier build kept in the Documents folder carried over), then points the
// store's home folder at it, where every box file of the program lives. Called once before the
// database layer opens any box; throws StoreMoveError when the store cannot be carried over.
class QuarnX {
public:
    // How long readying the folder may take before the user is shown what is going on: moving
    // gigabytes of attachments between file systems takes seconds.
    static constexpr std::chrono::milliseconds kSlowAfter{1000};

    // `slow`, when given, runs on the calling thread once readying the folder has taken
    // kSlowAfter and is still going on; it is never called after initForApp completes.
    static QCoro::Task<> initForApp(std::function<void()> slow = {});
    // The folder initForApp hands to the store (no subfolder of the data folder).
    static QString storeFolder();

    // What initForApp does before it points the store at the folder: StoreFolder::ready with
    // `move` on a thread of its own, so that the calling thread stays free to draw, with `slow`
    // run on the calling thread through the installed timer source as above. Gives whether files
    // were moved; rethrows what the move threw.
    static QCoro::Task<bool> readyFolder(std::shared_ptr<StoreFolderMove> move, std::function<void()> slow);

    // An earlier build's store that the move left where it was (the data folder held a store
    // already) is told to the student, with where it is: nothing opens it.
    static void tellEarlierStoreLeft(const StoreFolderMove& move);
};
